// What the front desk shows, read from the host's database on a read-only
// connection of its own, so that a long page never holds up a commit. The
// queries are the store's; here they are put together for the pages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/csv_export.h"
#include "store/call_records.h"
#include "store/log_lines.h"
#include "store/reader.h"
#include "store/wake_up_rows.h"

namespace pbxhost {

// A sum of money in one currency.
struct Money {
    std::string currency;
    int64_t micros = 0;
};

struct RoomTotal {
    std::string extension;
    int64_t calls = 0;
    int64_t seconds = 0;
    int64_t pulses = 0;
    std::vector<Money> cost;  // one per currency
};

struct CallsView {
    int64_t total = 0;  // calls in the period, of which calls holds the newest
    int64_t pulses = 0;
    std::vector<Money> cost;  // one per currency
    std::vector<CallRow> calls;
    std::vector<RoomTotal> rooms;    // by extension
    std::array<int64_t, 24> perHour{};  // by the hour the call started
};

using DeskWakeUp = StoredWakeUp;

// A wake-up that rings within the panel's window, and the exchange's answer
// once it came.
struct TonightWakeUp {
    std::string at;         // "YYYY-MM-DD HH:MM:00"
    std::string extension;
    std::string time;       // "HH:MM", as ordered
    int64_t orderId = 0;
    std::optional<std::string> status;  // the report's, once there is one
};

class DeskReader {
public:
    static std::unique_ptr<DeskReader> Open(const std::string& database, std::string& error);
    DeskReader(const DeskReader&) = delete;
    DeskReader& operator=(const DeskReader&) = delete;

    // Calls of the period (by the day they started, as the export counts
    // them), newest first from offset; totals cover the whole period.
    bool Calls(const ExportFilter& filter, int limit, int offset, CallsView& view, std::string& error);
    // When the newest report was stored; none when there is none.
    bool LastReport(std::optional<std::string>& at, std::string& error);
    // The exchange's newest wake-up reports; of one extension when given.
    bool WakeUps(int limit, std::vector<DeskWakeUp>& reports, std::string& error,
                 const std::optional<std::string>& extension = std::nullopt);
    // Wake-ups ordered and not cancelled (nor given up) that ring from
    // twelve hours before now to a day after it, by time.
    bool Tonight(const std::string& now, std::vector<TonightWakeUp>& list, std::string& error);
    // The newest log lines, newest first; those holding filter when it is
    // not empty.
    bool Log(const std::string& filter, int limit, std::vector<LogLine>& lines, std::string& error);

    // The connection, for the station's reads (orders, status, bills, export).
    Reader& reader() { return *reader_; }

private:
    explicit DeskReader(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
    std::unique_ptr<Reader> reader_;
};

}  // namespace pbxhost
