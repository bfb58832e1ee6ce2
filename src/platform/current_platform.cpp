#include "platform/platform.h"

namespace pbx {
namespace {
// Per thread, so that runs at once on threads of their own can each have a
// platform of their own.
thread_local Platform* t_override = nullptr;
}  // namespace

Platform& CurrentPlatform() { return t_override ? *t_override : SystemPlatform(); }

void SetPlatform(Platform* platform) { t_override = platform; }

}  // namespace pbx
