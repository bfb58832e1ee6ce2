// Reads a command text as the exchange takes it: the class command
// "%2s %03d %02d%02d%02d %02d%02d %4s " and the wake-up set and cancel
// commands "65 ..." and "66 ..." with 64 blanks before the wake-up time.
#pragma once

#include <string>

#include "ledger.h"

namespace pbxsim {

// Fills kind and the fields; on a layout fault kind is kUnknown or the
// command's kind, and reason says what is wrong (empty when well-formed).
CommandEntry ParseCommand(const std::string& text);

}  // namespace pbxsim
