// The host's commands as texts for the exchange, and the log lines that go
// with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/date_time.h"
#include "common/run_context.h"
#include "link/frame_send.h"

namespace pbx {

enum class CommandKind {
    kSetClass,       // host "63", sent as the class code itself
    kSetWakeUp,      // host "64", sent as "65"
    kCancelWakeUp,   // host "65", sent as "66"
    kUnknown,
};

// Exact comparison, no trimming or case folding.
CommandKind KindOfCode(const char* commandCode);

bool UsesWakeUpTime(CommandKind kind);

// Both hour and minute can be read (status 0, a value within the calendar).
bool HasValidWakeUpTime(const CommandRecord& record);

// Room for the longest wire text a frame carries, terminator included.
constexpr size_t kWireTextSize = static_cast<size_t>(kMaxFrameText) + 1;

// Builds the wire text of a known command with the given sequence number and
// the attempt's moment. Returns its length, or -1 (out empty) when it would
// not fit a frame.
// A wake-up command is built only after HasValidWakeUpTime.
int32_t BuildWireText(CommandKind kind, const CommandRecord& record, int32_t number, const DateTime& moment,
                      char (&out)[kWireTextSize]);

// BuildWireText with the run's next sequence number, which it takes only
// when the text fits: a refused command takes no number.
int32_t EncodeCommand(int32_t& sequenceNumber, CommandKind kind, const CommandRecord& record, const DateTime& moment,
                      char (&out)[kWireTextSize]);

// Log lines, all with the attempt's moment. The host's texts go in as given.
void LogEcho(const RunContext& run, const DateTime& moment, CommandKind kind, const CommandRecord& record);
void LogNotAcknowledged(const RunContext& run, const DateTime& moment, CommandKind kind);
void LogUnknownCommand(const RunContext& run, const DateTime& moment, const CommandRecord& record);
void LogCommandTooLong(const RunContext& run, const DateTime& moment, const CommandRecord& record);
void LogBadWakeUpTime(const RunContext& run, const DateTime& moment, const CommandRecord& record);

}  // namespace pbx
