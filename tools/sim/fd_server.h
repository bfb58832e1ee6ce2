// Serves the model on a connected byte stream in real time.
#pragma once

#include <atomic>

#include "exchange_model.h"

namespace pbxsim {

// Pumps bytes between fd (a pseudo-terminal master, a TCP socket, one end of
// a socketpair) and the model until stop is set or the peer closes. Returns
// 0 then, -1 when reading or writing fails otherwise (errno tells why).
// The fd is left open.
int ServeFd(int fd, ExchangeModel& model, const std::atomic<bool>& stop);

}  // namespace pbxsim
