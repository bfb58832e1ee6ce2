// Where the command serves the model, and how it is asked to stop. One file
// per operating system: serve_posix.cpp (a pseudo-terminal or a TCP port),
// serve_win32.cpp (a TCP port over Winsock; Windows has no pseudo-terminals).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "exchange_side.h"
#include "sim_options.h"

namespace pbxsim {

using Note = std::function<void(const std::string&)>;

// Empty where --pty can be served; else why not, as told to the user.
std::string WhyNoPseudoTerminal();

// Ctrl-C sets stop, and so do SIGTERM on POSIX and Ctrl-Break on Windows.
void StopOnRequest(std::atomic<bool>& stop);

enum class ServeEnd {
    kStopped,     // served until stop
    kNotStarted,  // nothing was served: no ledger is due
    kFailed,      // served, then the line or the listener failed
};

// Serves the model where the options say until stop, one TCP connection at a
// time. announce gets "tcp: ADDRESS:PORT" or "pty: PATH" once serving, note
// each connection's start and end. Unless kStopped, error says why.
ServeEnd Serve(const ServeOptions& options, ExchangeSide& model, const std::atomic<bool>& stop,
               const Note& announce, const Note& note, std::string& error);

}  // namespace pbxsim
