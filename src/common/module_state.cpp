/*
 * Keeps one shared ModuleState, which State hands out by reference and ResetState returns to its
 * defaults apart from the trace time.
 */
#include "common/module_state.h"

namespace pbx {
namespace {
ModuleState g_state;
}

ModuleState& State() { return g_state; }

void ResetState(const DateTime& now) {
    g_state = ModuleState{};
    g_state.lastTraceTime = now;
}

}  // namespace pbx
