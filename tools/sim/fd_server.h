// Serves the model on a connected byte stream in real time.
#pragma once

#include <atomic>

#include "exchange_side.h"

namespace pbxsim {

enum class LineKind {
    kStream,          // a socket or the like: the peer's close ends the serving
    kPseudoTerminal,  // a master whose slave a host may close and open again
};

// Pumps bytes between fd (a pseudo-terminal master, a TCP socket, one end of
// a socketpair) and the model until stop is set or, on a stream, the peer
// closes; the model hears of the close. On a pseudo-terminal a hang-up (no
// slave open) is told to the model and the serving waits for the next open.
// Returns 0 then, -1 when reading or writing fails otherwise (errno tells
// why). The fd is left open.
int ServeFd(int fd, ExchangeSide& model, const std::atomic<bool>& stop, LineKind kind = LineKind::kStream);

}  // namespace pbxsim
