// The outbound pass of each turn: fetching, attempting and finishing commands.
#pragma once

#include <cstdint>

#include "pbxlink/pbxlink.h"

namespace pbx {

enum CommandPassResult : int32_t {
    kPassStop = -1,
    kPassNothing = 0,
    kPassDealt = 1,
};

int32_t ProcessCommand(const DriverHost& host, CommandRecord& record);

}  // namespace pbx
