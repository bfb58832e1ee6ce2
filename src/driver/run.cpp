#include "driver/cycle.h"
#include "pbxlink/pbxlink.h"

extern "C" PBX_EXPORT int32_t PBX_CALL Run(DriverHost* host) {
    if (host == nullptr) return 0;
    return pbx::RunCycle(*host);
}
