/*
 * Turns a ledger into CSV text and, if asked, writes that text to a file. Reports and commands are
 * first converted to a common row of strings, with cells that do not apply left empty, and one
 * function then fixes the column order and joins the cells. Reports come before commands, both in
 * ledger order. Formatting does not touch the file system, so the text can be had without writing
 * a file.
 */
#include "ledger_csv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "protocol/report_fields.h"
#include "shared/civil_date.h"
#include "shared/csv_text.h"
#include "shared/printf_text.h"

namespace pbxsim {

// The names must stay in the order of the fields array in Line; nothing checks that the two agree.
const char kLedgerCsvHeader[] =
    "entry,id,sequence,kind,extension,number,start,duration,pulses,wake_up,status,class,call_type,to_host,fate";

namespace {

using pbxcsv::CsvText;
using pbxtext::Printf;

// The bytes between STX and ETX: the code, five of the exchange's own (a
// blank, its running number, a blank), then the payload.
constexpr size_t kPayloadAt = 7;

struct Row {
    std::string entry, id, sequence, kind, extension, number, start, duration, pulses, wakeUp, status, classCode,
        callType, toHost, fate;
};

std::string Line(const Row& r) {
    const std::string* fields[] = {&r.entry,  &r.id,     &r.sequence, &r.kind,   &r.extension,
                                   &r.number, &r.start,  &r.duration, &r.pulses, &r.wakeUp,
                                   &r.status, &r.classCode, &r.callType, &r.toHost, &r.fate};
    std::string line;
    // The comma is left out while the line is still empty, which relies on the first cell, entry,
    // having text.
    for (const std::string* f : fields) line += (line.empty() ? "" : ",") + CsvText(*f);
    return line + "\n";
}

const char* ReportFate(const ReportEntry& r) {
    switch (r.outcome) {
        case ReportOutcome::kAcknowledged: return "acknowledged";
        case ReportOutcome::kGivenUp: return "refused";
        case ReportOutcome::kQueued:
        case ReportOutcome::kAwaitingAnswer: break;
    }
    // For an unfinished report a dropped line outranks a refusal: with one of each it reads "cut
    // short".
    if (r.cutOff > 0) return "cut short";
    return r.refusals > 0 ? "refused" : "waiting";
}

// The call's start as the driver hands it on: the record's minute less the duration.
std::string CallStart(const pbxproto::DecodedCall& call) {
    if (!call.validTime) return std::string();
    const int64_t end = (pbxcivil::DaysFromCivil(call.year, call.month, call.day) * 1440 + call.hour * 60 +
                         call.minute) * 60;
    // This can cross midnight: a record at 00:05 lasting 600 seconds starts at 23:55 the day
    // before.
    const int64_t start = end - call.durationSeconds;
    // Rounds down for negative values too, so second stays within 0 to 86399. A start of -1 gives
    // day -1 and second 86399, where plain division would give day 0 and second -1.
    const int64_t day = start >= 0 ? start / 86400 : -((-start + 86399) / 86400);
    const int64_t second = start - day * 86400;
    const pbxcivil::CivilDate date = pbxcivil::CivilFromDays(day);
    return Printf("%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day, static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
}

Row ReportRow(const ReportEntry& r, bool cil2) {
    Row row;
    row.entry = "report";
    row.id = std::to_string(r.id);
    // The min keeps substr from throwing when the body is shorter than the two code bytes.
    row.sequence = pbxproto::TrimWhiteSpace(r.body.substr(std::min<size_t>(r.body.size(), 2), 5));
    row.kind = r.code;
    row.fate = ReportFate(r);
    row.toHost = "no";
    // A body of seven bytes or fewer gives an empty payload, which is still passed to the decoder.
    const std::string payload = r.body.size() > kPayloadAt ? r.body.substr(kPayloadAt) : std::string();
    if (r.code == "00") {
        const pbxproto::DecodedCall call = pbxproto::DecodeCall(payload, cil2);
        row.extension = pbxproto::TrimWhiteSpace(call.callingExtension);
        row.number = call.dialledNumber;
        row.start = CallStart(call);
        row.duration = std::to_string(call.durationSeconds);
        row.pulses = std::to_string(call.pulses);
        // A zero call type leaves the cell empty instead of putting a NUL byte in the text.
        if (call.callType != 0) row.callType = std::string(1, call.callType);
        row.toHost = call.reported ? "yes" : "no";
    } else if (r.code == "40" || r.code == "41" || r.code == "42") {
        const pbxproto::DecodedWakeUp w = pbxproto::DecodeWakeUp(payload);
        row.extension = pbxproto::TrimWhiteSpace(w.extension);
        row.wakeUp = Printf("%04d-%02d-%02d %02d:%02d", w.year, w.month, w.day, w.hour, w.minute);
        row.status = w.status;
        row.toHost = "yes";
    }
    return row;
}

Row CommandRow(const CommandEntry& c, int id) {
    Row row;
    row.entry = "command";
    row.id = std::to_string(id);
    row.sequence = std::to_string(c.sequence);
    row.kind = pbxproto::CommandKindName(c.kind);
    row.extension = c.extension;
    // A negative hour or minute leaves the cell empty. Unlike a report's wake-up, this one has no
    // date.
    if (c.wakeHour >= 0 && c.wakeMinute >= 0) row.wakeUp = Printf("%02d:%02d", c.wakeHour, c.wakeMinute);
    row.classCode = c.classCode;
    row.toHost = "no";
    row.fate = c.acknowledged ? "acknowledged" : c.cutShort ? "cut short" : "refused";
    return row;
}

}  // namespace

std::string FormatLedgerCsv(const Ledger& ledger, const std::string& exchangeType) {
    const bool cil2 = strcasecmp(exchangeType.c_str(), "CIL2") == 0;
    std::string out = std::string(kLedgerCsvHeader) + "\n";
    for (const ReportEntry& r : ledger.reports) out += Line(ReportRow(r, cil2));
    // Commands are numbered from 1 by position, so an id is unique only together with the entry
    // column.
    for (size_t i = 0; i < ledger.commands.size(); ++i)
        out += Line(CommandRow(ledger.commands[i], static_cast<int>(i + 1)));
    return out;
}

bool WriteLedgerCsv(const std::string& path, const Ledger& ledger, const std::string& exchangeType,
                    std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write the ledger " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = FormatLedgerCsv(ledger, exchangeType);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing comes first in the test so that the file is closed even after a short write.
    // Buffered data may also fail to reach the disk only at this point.
    if (std::fclose(file) != 0 || !written) {
        error = "cannot write the ledger " + path;
        return false;
    }
    return true;
}

}  // namespace pbxsim
