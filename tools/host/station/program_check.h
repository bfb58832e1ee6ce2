// Whether an alert's program can be run, told at the start rather than at
// the first outage.
#pragma once

#include <string>

namespace pbxhost {

// A name without a slash is looked up in PATH, as the alert runs it. False
// with a message naming the program when it is missing or not executable.
bool CheckProgramRuns(const std::string& program, std::string& error);

}  // namespace pbxhost
