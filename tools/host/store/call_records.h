// The call records as the host reads them: one row type, and every query of
// calls, by the time each is placed by (kCallTime in store_schema.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/reader.h"

namespace pbxhost {

struct CallRow {
    int64_t id = 0;  // the store's, once stored
    std::optional<std::string> receivedAt;  // when the driver took the record
    std::optional<std::string> callStart;   // none: the exchange sent a start that does not exist
    int64_t durationSeconds = 0;
    std::string callingExtension;
    std::string dialledNumber;
    int64_t pulses = 0;
    std::optional<int64_t> costMicros;      // none: charged without a pulse price
    std::optional<std::string> currency;    // the cost's; stored only with a cost
};

// The call's cost: its pulses at the price, raised by the markup (percent,
// in millionths: 15 % is 15000000), and the fee added to a call that has
// pulses. Without a price or a fee it has none. Exact to the millionth.
void ChargeCall(CallRow& call, const std::optional<int64_t>& pulsePriceMicros, const std::string& currency,
                const std::optional<int64_t>& callFeeMicros = std::nullopt, int64_t markupPercentMicros = 0);

// Calls by the day they belong to, both days included ("YYYY-MM-DD"), and
// by the extension they were made from. Only the conditions given apply.
struct CallFilter {
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> extension;
};

enum class CallOrder { kAsStarted, kNewestFirst };

// each is given the calls of filter in order, from offset on, limit of them
// at the most (no limit: all). It returns false with error set to stop.
using CallVisitor = std::function<bool(const CallRow& call, std::string& error)>;
bool ReadCalls(Reader& reader, const CallFilter& filter, CallOrder order, std::optional<int64_t> limit,
               int64_t offset, const CallVisitor& each, std::string& error);

// The sums of calls of one extension in one currency (none: the calls
// charged without a price).
struct CallSums {
    std::string extension;
    std::optional<std::string> currency;
    int64_t calls = 0;
    int64_t seconds = 0;
    int64_t pulses = 0;
    std::optional<int64_t> costMicros;
};

// By extension, then currency, each in order; and the calls by the hour of
// the day they are placed by. One reading of the period's calls gives both.
bool SumCallsByRoomAndHour(Reader& reader, const CallFilter& filter, std::vector<CallSums>& sums,
                           std::array<int64_t, 24>& perHour, std::string& error);
// Calls stored on day or after it ("YYYY-MM-DD"), by currency in order
// (extension empty).
bool SumCallsStoredSince(Reader& reader, const std::string& day, std::vector<CallSums>& sums, std::string& error);

// When the newest call record or wake-up report was stored; none when there
// is none. The desk's page takes the newest rows, the status the latest
// time; the two differ only where the clock was set back.
bool NewestReportStoredAt(Reader& reader, std::optional<std::string>& at, std::string& error);
bool LatestReportStoredAt(Reader& reader, std::optional<std::string>& at, std::string& error);

// Every call record stored.
bool CountCallRecords(Reader& reader, int64_t& count, std::string& error);

}  // namespace pbxhost
