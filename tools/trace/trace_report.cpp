/*
 * Turns conversation events into a line each, a closing summary or CSV rows, depending on the mode
 * fixed at construction. StartFile comes before a file's events, OnEvent sends each event to its
 * formatter or counter, and Finish comes last, because it prints the totals and writes what is
 * still buffered. All text passes through Put, which hands it to the output in large pieces or
 * keeps it when there is none. Outside CSV mode the counters are kept even when no line is
 * printed, so the summary is the same with or without the conversation.
 */
#include "trace_report.h"


#include "protocol/control_bytes.h"
#include "protocol/report_codes.h"
#include "protocol/report_fields.h"
#include "shared/csv_text.h"
#include "shared/printf_text.h"
#include "shared/wall_time.h"

namespace pbxtrace {
namespace {

using pbxcsv::CsvCellText;
using pbxcsv::CsvText;
using pbxproto::Answer;
using pbxproto::AnswerName;
using pbxproto::ConversationEvent;
using pbxproto::EventKind;
using pbxproto::ReadableBytes;
using pbxproto::Verdict;

using pbxtext::Printf;

// An answer without a name of its own is shown as the byte itself, made readable.
std::string AnswerText(Answer answer, uint8_t byte) {
    return answer == Answer::kOther ? ReadableBytes(std::string(1, static_cast<char>(byte))) : AnswerName(answer);
}

// Joins the entries in key order, as in "00 3, 40 1"; an empty map gives an empty string, and the
// callers then leave out the parentheses.
std::string Counts(const std::map<std::string, int>& counts) {
    std::string out;
    for (const auto& entry : counts)
        out += (out.empty() ? "" : ", ") + entry.first + " " + std::to_string(entry.second);
    return out;
}

int Sum(const std::map<std::string, int>& counts) {
    int n = 0;
    for (const auto& entry : counts) n += entry.second;
    return n;
}

std::string DateText(int64_t dayNumber) {
    int year, month, day;
    pbxclock::CivilFromDays(dayNumber, year, month, day);
    return Printf("%04d-%02d-%02d", year, month, day);
}

}  // namespace

// The CSV header is put at once, so output without a single call still has its column names.
TraceReport::TraceReport(Mode mode, bool cil2, std::FILE* out) : mode_(mode), cil2_(cil2), out_(out) {
    if (mode_ == Mode::kCsv)
        Put("traced_at,call_start,calling_extension,dialled_number,duration_seconds,pulses,call_type,to_host\r\n");
}

// Collects text until 64 KiB are there and then writes it in one go. Without an output nothing is
// ever cleared and Text() returns the whole.
void TraceReport::Put(const std::string& line) {
    text_ += line;
    if (out_ && text_.size() >= 64 * 1024) {
        std::fwrite(text_.data(), 1, text_.size(), out_);
        text_.clear();
    }
}

std::string TraceReport::Clock(int64_t time) const {
    // The second modulo keeps the result in 0 to 86399 for times before 1970: -60 gives -60, then
    // 86340, which is 23:59:00.
    const int64_t second = ((time % 86400) + 86400) % 86400;
    return Printf("%02d:%02d:%02d", static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                  static_cast<int>(second % 60));
}

std::string TraceReport::Stamp(int64_t time) const {
    // Rounds down where plain division would round towards zero: for -1, (-1 - 86399) / 86400 is
    // -1, the day before 1970, and not 0.
    const int64_t day = time >= 0 ? time / 86400 : (time - 86399) / 86400;
    return dateKnown_ ? DateText(day) + " " + Clock(time) : Clock(time);
}

void TraceReport::StartFile(const std::string& name, int64_t dayNumber, bool dateKnown) {
    // Holds until the next file and decides whether Stamp puts a date before the time.
    dateKnown_ = dateKnown;
    if (mode_ == Mode::kConversation)
        Put("== " + name + (dateKnown ? " (" + DateText(dayNumber) + ")" : std::string()) + "\n");
}

void TraceReport::OnEvent(const ConversationEvent& e) {
    switch (e.kind) {
        case EventKind::kReport:
            ++pollsWithReport_;
            // CSV mode skips Report, so its counts by code and reason stay empty; Finish prints no
            // summary in that mode.
            if (mode_ == Mode::kCsv) CsvRow(e);
            else Report(e);
            return;
        case EventKind::kCommand: Command(e); return;
        case EventKind::kPollAnswer:
            ++pollsAnsweredOtherwise_;
            if (mode_ == Mode::kConversation)
                Put(Clock(e.time) + "  poll answered " + ReadableBytes(std::string(1, static_cast<char>(e.answerByte))) +
                    ": neither T nor t\n");
            return;
        case EventKind::kStray:
            // Counts bytes, not events: one stray run of five bytes adds 5.
            strayBytes_ += static_cast<int>(e.bytes.size());
            if (mode_ == Mode::kConversation)
                Put(Clock(e.time) + "  bytes fitting no frame: " + (e.rx ? "RX " : "TX ") + ReadableBytes(e.bytes) + "\n");
            return;
        case EventKind::kGap:
            if (mode_ == Mode::kConversation)
                Put(Clock(e.time) + "  nothing traced for " + std::to_string(e.gapSeconds) + " s\n");
            return;
    }
}

// Counts the report first, in both modes that reach it, then builds the line from left to right:
// contents, oddities of the frame, the driver's answer, and a mark if that answer does not match
// the verdict.
void TraceReport::Report(const ConversationEvent& e) {
    const std::string code = e.body.substr(0, 2);
    const bool takes = pbxproto::VerdictTakes(e.verdict);
    const bool expectAck = takes;
    // A frame is against the checks when ACK was given and the verdict does not take it, when it
    // takes it and ACK was not given, or when there was no answer at all. A NAK to a frame the
    // verdict rejects is therefore not counted.
    const bool against = (e.driverAnswer == Answer::kAck) != expectAck || e.driverAnswer == Answer::kNone;
    if (e.driverAnswer == Answer::kAck) ++taken_[ReadableBytes(code)];
    else ++refused_[e.driverAnswer == Answer::kNak ? pbxproto::VerdictName(e.verdict) : "not answered"];
    if (against) ++againstChecks_;
    secondAcks_ += e.secondAcks;

    if (mode_ != Mode::kConversation) {
        // The counts alone: no text is made.
        if (code == "00" && takes && e.driverAnswer == Answer::kAck) {
            // The payload starts after seven bytes. The size test matters because substr(7) throws
            // on a body shorter than that; such a body is decoded as an empty payload.
            const pbxproto::DecodedCall c = pbxproto::DecodeCall(e.body.size() > 7 ? e.body.substr(7) : "", cil2_);
            // Must sort calls in the same order as the conversation branch below, or the two modes
            // would give different summaries: reported first, then not accepted, then logged only.
            ++(c.reported ? callsToHost_ : !c.accepted ? callsDropped_ : callsLoggedOnly_);
        }
        return;
    }
    std::string what;
    // Without STX, or with nothing after it, there is no code to name, and the line says only that
    // a report was announced.
    if (e.stx && !e.body.empty()) {
        what = "report " + ReadableBytes(code);
        if (takes && e.driverAnswer == Answer::kAck) {
            const std::string payload = e.body.size() > 7 ? e.body.substr(7) : std::string();
            if (code == "00") {
                const pbxproto::DecodedCall c = pbxproto::DecodeCall(payload, cil2_);
                // The duration is split into hours, minutes and seconds: 3725 s is printed as
                // 1:02:05.
                what += Printf(" call %s -> %s, %02d.%02d.%04d %02d:%02d, %d:%02d:%02d, %d pulses, type %s",
                               ReadableBytes(pbxproto::TrimWhiteSpace(c.callingExtension)).c_str(),
                               ReadableBytes(c.dialledNumber).c_str(), c.day,
                               c.month, c.year, c.hour, c.minute, c.durationSeconds / 3600,
                               c.durationSeconds / 60 % 60, c.durationSeconds % 60,
                               c.pulses, c.callType ? ReadableBytes(std::string(1, c.callType)).c_str() : "none");
                if (c.reported) {
                    what += ", to the host";
                    ++callsToHost_;
                } else if (!c.accepted) {
                    what += ", dropped for its call type";
                    ++callsDropped_;
                } else {
                    what += ", logged only (no pulses, no duration)";
                    ++callsLoggedOnly_;
                }
            } else if (code == "40" || code == "41" || code == "42") {
                const pbxproto::DecodedWakeUp w = pbxproto::DecodeWakeUp(payload);
                what += Printf(" wake-up status \"%s\" for %02d.%02d.%04d %02d:%02d, status %s",
                               ReadableBytes(w.extension).c_str(), w.day, w.month, w.year, w.hour, w.minute,
                               w.status.empty() ? "none" : ReadableBytes(w.status).c_str());
            } else {
                what += std::string(" ") + pbxproto::ReportMeaning(code);
            }
        } else {
            // A frame not taken, or not acknowledged, is shown as raw readable bytes and its
            // fields are not decoded.
            what += ": " + ReadableBytes(e.body);
        }
    } else {
        what = "report announced";
    }
    if (!e.before.empty()) what += "; " + std::to_string(e.before.size()) + " bytes before STX: " + ReadableBytes(e.before);
    // Only the first case that fits is told. A frame that was not invited gets no word on its
    // block check or verdict, and one plainly taken adds nothing.
    if (!e.invited) what += "; the driver did not invite the frame";
    else if (e.verdict == Verdict::kWrongBlockCheck)
        what += Printf("; wrong block check <%02X>, should be <%02X>", e.bcc, e.expectedBcc);
    else if (e.verdict != Verdict::kTaken && e.verdict != Verdict::kTakenUnchecked)
        what += std::string(e.stx && !e.etx ? "; frame cut before ETX" : "") + "; " + pbxproto::VerdictName(e.verdict);
    else if (e.verdict == Verdict::kTakenUnchecked)
        what += std::string("; ") + pbxproto::VerdictName(e.verdict);
    what += std::string(" -> ") + AnswerName(e.driverAnswer);
    if (e.secondAcks > 0) what += ", second ACK";
    // The mark is left out for a frame that was not invited, though againstChecks_ has counted it,
    // so the summary may show more than the marked lines.
    if (against && e.invited)
        what += std::string("  (!) its checks give ") + (expectAck ? "ACK" : "NAK");
    Put(Clock(e.time) + "  " + what + "\n");
}

// Follows a command through its stages and stops at the first that failed: the answer to ENQ, the
// start of the frame, its completion, the final answer. The outcome is the key for the summary's
// count, and the text is the printed line.
void TraceReport::Command(const ConversationEvent& e) {
    std::string outcome;
    std::string what;
    if (e.enqAnswer != Answer::kAck) {
        outcome = e.enqAnswer == Answer::kNone ? "ENQ not answered" : "ENQ refused";
        what = "command: ENQ answered " + AnswerText(e.enqAnswer, e.answerByte) + ", no frame sent";
        if (e.enqAnswer == Answer::kNone) what = "command: ENQ not answered, no frame sent";
    } else if (!e.frameStarted) {
        outcome = "cut short";
        what = "command: no frame after the ACK to ENQ";
    } else {
        const pbxproto::CommandFields& c = e.command;
        // The number is padded to three digits, 7 as #007. The round trip test matches this line
        // and the " -> ACK" or " -> NAK" at its end by pattern, so a change of wording must be
        // made there too.
        what = Printf("command #%03d %s", c.sequence, pbxproto::CommandDescription(c).c_str());
        if (!e.frameComplete) {
            outcome = "cut short";
            what += ": frame cut short after " + std::to_string(c.text.size()) + " text bytes: " + ReadableBytes(c.text);
        } else {
            if (!e.sentBccRight) what += " (its block check is wrong)";
            if (!c.reason.empty()) what += " (" + c.reason + ")";
            what += " -> " + AnswerText(e.commandAnswer, e.answerByte);
            outcome = e.commandAnswer == Answer::kAck   ? "acknowledged"
                      : e.commandAnswer == Answer::kNak ? "refused"
                      : e.commandAnswer == Answer::kNone ? "not answered"
                                                          : "answered otherwise";
        }
    }
    // Counted in every mode; only the line depends on the mode.
    ++commands_[outcome];
    if (mode_ == Mode::kConversation) Put(Clock(e.time) + "  " + what + "\n");
}

void TraceReport::CsvRow(const ConversationEvent& e) {
    // Rows are chosen by the driver's ACK and code 00 alone, without asking the verdict as Report
    // does. Calls that do not go to the host get a row as well, with "no" in the last column.
    if (e.driverAnswer != Answer::kAck || e.body.compare(0, 2, "00") != 0) return;
    const pbxproto::DecodedCall c = pbxproto::DecodeCall(e.body.size() > 7 ? e.body.substr(7) : std::string(), cil2_);
    std::string start;
    if (c.validTime) {
        // The record's time is taken as the end of the call, so the duration is subtracted: 00:05
        // with 600 s gives 23:55 on the day before.
        const int64_t at = pbxclock::DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 -
                           c.durationSeconds;
        const int64_t day = at >= 0 ? at / 86400 : (at - 86399) / 86400;
        // Built from DateText and Clock instead of Stamp, because the record carries its own date
        // and needs none from the file name. With an invalid time the column stays empty.
        start = DateText(day) + " " + Clock(at);
    }
    // The exchange's fields as the host's CSV writes them: safe from formulas in a spreadsheet.
    Put(CsvText(Stamp(e.time)) + "," + (start.empty() ? std::string() : CsvText(start)) + "," +
        CsvCellText(pbxproto::TrimWhiteSpace(c.callingExtension)) + "," + CsvCellText(c.dialledNumber) + "," +
        std::to_string(c.durationSeconds) + "," + std::to_string(c.pulses) + "," +
        CsvCellText(c.callType ? std::string(1, c.callType) : std::string()) + "," + (c.reported ? "yes" : "no") +
        "\r\n");
}

void TraceReport::Finish(const pbxproto::Conversation& conversation, int files, int lines, int badLines,
                         int64_t bytes) {
    if (mode_ != Mode::kCsv) {
        // The round trip test finds several of these lines by their wording and reads the counts
        // in parentheses, as in "reports taken: 4 (00 3, 40 1)".
        std::string s = "=== summary ===\n";
        s += Printf("read: %d file%s, %d lines, %lld traced bytes", files, files == 1 ? "" : "s", lines,
                    static_cast<long long>(bytes));
        if (badLines > 0) s += Printf(" (%d lines not as the driver writes them)", badLines);
        s += "\n";
        s += Printf("polls that brought a report: %d, answered with another byte: %d\n", pollsWithReport_,
                    pollsAnsweredOtherwise_);
        s += Printf("reports taken: %d", Sum(taken_));
        if (!taken_.empty()) s += " (" + Counts(taken_) + ")";
        s += Printf("\nreport frames refused: %d", Sum(refused_));
        if (!refused_.empty()) s += " (" + Counts(refused_) + ")";
        s += Printf("\ncall records for the host: %d (dropped for their call type %d, logged only %d)\n",
                    callsToHost_, callsDropped_, callsLoggedOnly_);
        if (secondAcks_ > 0) s += Printf("second ACKs after confirmations and unsupported reports: %d\n", secondAcks_);
        s += Printf("commands: %d", Sum(commands_));
        if (!commands_.empty()) s += " (" + Counts(commands_) + ")";
        s += Printf("\nbytes fitting no frame: %d\n", strayBytes_);
        // Like the bad lines and second ACKs above, printed only when there is something to tell.
        if (againstChecks_ > 0) s += Printf("report frames the driver answered against its checks: %d\n", againstChecks_);
        if (conversation.LongestGap() > 0)
            s += Printf("longest stretch with nothing traced: %lld s, from %s\n",
                        static_cast<long long>(conversation.LongestGap()), Clock(conversation.LongestGapFrom()).c_str());
        Put(s);
    }
    // Writes the rest that never reached Put's threshold, in CSV mode too. Without an output the
    // text stays for Text().
    if (out_) {
        std::fwrite(text_.data(), 1, text_.size(), out_);
        std::fflush(out_);
        text_.clear();
    }
}

}  // namespace pbxtrace
