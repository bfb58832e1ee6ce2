// One poll of the exchange and the reception of a report frame.
#pragma once

#include <cstdint>

#include "link/inbound_message.h"
#include "common/run_context.h"

namespace pbx {

enum PollResult : int32_t {
    kPollStop = -1,
    kPollAnswered = 0,
    kPollNoAnswer = 1,
    kPollFaulty = 2,
    kPollFatal = 3,
};

// Sets result on every path; returns a message only with kPollAnswered.
InboundMessage* PollExchange(const RunContext& run, PollResult& result);

}  // namespace pbx
