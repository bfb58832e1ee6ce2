/*
 * Passes bytes straight between driver and model, each stamped with the virtual time; only a read
 * that finds nothing moves the clock.
 */
#include "reliability/model_link.h"

namespace storagesweep {

bool ModelLink::ReadByte(uint8_t& byte, int timeoutMs) {
    if (onRead) onRead();
    if (model_.NextByteForDriver(byte, platform_.NowMs())) return true;
    platform_.Advance(timeoutMs);
    return false;
}

bool ModelLink::Write(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) model_.OnDriverByte(bytes[i], platform_.NowMs());
    return true;
}

}  // namespace storagesweep
