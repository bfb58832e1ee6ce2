#include "platform/platform.h"

namespace pbx {
namespace {
Platform* g_override = nullptr;
}

Platform& CurrentPlatform() { return g_override ? *g_override : SystemPlatform(); }

void SetPlatform(Platform* platform) { g_override = platform; }

}  // namespace pbx
