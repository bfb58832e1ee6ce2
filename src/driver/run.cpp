#include "common/run_state.h"
#include "driver/cycle.h"
#include "driver/host_record.h"
#include "pbxlink/pbxlink.h"
#include "platform/platform.h"

extern "C" PBX_EXPORT int32_t PBX_CALL Run(DriverHost* host) {
    // A record with a callback missing would crash the host at its first use,
    // possibly hours in: it is refused before anything is called.
    if (host == nullptr || !pbx::HasEveryCallback(*host)) return 0;
    pbx::RunState state;
    return pbx::RunCycle(*host, pbx::CurrentPlatform(), state);
}
