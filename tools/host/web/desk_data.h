// What the front desk shows, read from the host's database on a read-only
// connection of its own, so that a long page never holds up a commit. The
// queries are the store's; here they are put together for the pages.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/csv_export.h"
#include "store/call_records.h"
#include "store/log_lines.h"
#include "station/order_queue.h"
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

// What became of a wake-up order once it was taken: the exchange's answer,
// or a later order that took it back.
struct WakeUpFate {
    std::string at;             // when it rings, "YYYY-MM-DD HH:MM:00"; empty: not known
    std::string cancelledBy;    // the state of a later cancel of its room and time; empty: none
    bool replaced = false;      // ordered again for the same room and moment
    std::optional<std::string> status;  // the exchange's report, once there is one
    bool Open() const { return cancelledBy.empty() && !replaced && !status; }
};

// The fate of each wake order among orders (in any order), by its id.
std::map<int64_t, WakeUpFate> WakeUpFates(const std::vector<OrderRow>& orders, const std::vector<DeskWakeUp>& reports);

// A wake-up that rings within the panel's window, and what became of it.
struct TonightWakeUp {
    std::string at;         // "YYYY-MM-DD HH:MM:00"
    std::string extension;
    std::string time;       // "HH:MM", as ordered
    int64_t orderId = 0;
    std::string state;      // the order's: queued, sending, done
    WakeUpFate fate;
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
    // Wake-ups ordered (and not given up nor ordered again) that ring from
    // twelve hours before now to a day after it, by time; a cancelled one
    // stays, marked so.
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
