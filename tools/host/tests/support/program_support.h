// The program started as a process, as an operator starts it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/host_test_support.h"

namespace pbxhost::testing {

// The host's arguments for a test exchange on this port: short waits, so that
// a test sees reconnects and timeouts at once.
std::vector<std::string> HostOn(int port, const std::string& db);

// Starts the program with its output in files; stdin is the given file.
// program: another copy of pbxlink-host (the default: the one built).
pid_t StartProgram(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                   const std::string& err, const std::string& program = PBXLINK_HOST_PROGRAM);

// The wait status; the program is killed (and the test fails) when it does
// not end in time.
int WaitProgram(pid_t pid, int seconds);

// Runs the program to its end with stdin empty; its exit status (-1 when
// it did not exit).
int RunProgram(const std::vector<std::string>& args, const ScratchDir& dir, std::string& out, std::string& err);

// Waits until check() holds, up to seconds; false when it never did.
bool WaitUntil(int seconds, const std::function<bool()>& check);

}  // namespace pbxhost::testing
