// The two ways the command serves the model: a pseudo-terminal, or a TCP
// port taking one connection at a time.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "exchange_side.h"

namespace pbxsim {

// Opens a pseudo-terminal in raw mode and closes its slave again: the mode
// stays with the terminal, and the master sees when a host closes it.
bool OpenPseudoTerminal(int& master, std::string& path, std::string& error);

// A listening socket on address:port (0: any free port); port is set to the one bound.
bool ListenTcp(const std::string& address, int& port, int& listener, std::string& error);

// Serves connections on listener one after another until stop; onConnection
// and onClose tell of each. Returns 0, or -1 when accepting fails.
int ServeTcp(int listener, ExchangeSide& model, const std::atomic<bool>& stop,
             const std::function<void(const std::string&)>& note);

}  // namespace pbxsim
