/*
 * Builds the scripted sessions that the reliability runs play, along with the report bodies they
 * carry. Each session pairs what goes in (queued reports, commands, link answers) with the
 * milestones a faultless run must show in that order. CallRecordBody and WakeUpBody lay out
 * fixed-column payloads, so a change of width moves the later fields. The texts expected in log
 * milestones must match the logged bytes exactly.
 */
#include "sessions.h"

#include "common/texts.h"

namespace reliability {
namespace {

const std::string kHeader = "00000";  // the five body bytes the driver skips

QueuedReport Report(int id, const std::string& body, Delivery::Kind kind, const std::string& detail) {
    QueuedReport report;
    report.id = id;
    report.body = body;
    report.delivery = Delivery{kind, detail};
    return report;
}

std::string Line(const char* text) { return text; }

}  // namespace

// The fixed part fills payload bytes 0 to 32, the number 33 to 56, a blank 57, and the call type
// lands on byte 58. With the two code bytes and the five header bytes, the body is 66 bytes long.
std::string CallRecordBody(const std::string& dialled, char callType) {
    // 15 March 2024 14:05, from 101, 2 min 30 s, 3 pulses.
    std::string payload = "240315 1405 101  00230 0003      ";
    // The number may have at most 24 characters: the padding count is unsigned and would wrap for
    // a longer one.
    payload += dialled + std::string(24 - dialled.size(), ' ');
    payload += ' ';
    payload += callType;
    return "00" + kHeader + payload;
}

// The extension is not padded, so it must have four characters to keep the time at payload byte 80
// (12 + 4 + 64).
std::string WakeUpBody(const std::string& code, const std::string& extension) {
    std::string payload = "241231      " + extension + std::string(64, ' ') + "0630 N ";
    return code + kHeader + payload;
}

std::vector<Session> Sessions() {
    std::vector<Session> sessions;
    const std::string barred = Line(pbx::text::kLineBarred);
    const std::string allowed = Line(pbx::text::kLineAllowed);
    // The literal is split after \x9E because the following "a" is a hex digit and would be read
    // as part of the escape.
    const std::string unsupported = "Primljena je nepodr\x9E" "ana komanda (10)";

    Session idle;
    idle.name = "idle polls";
    // With nothing queued, the poll count is what keeps this run from ending at once.
    idle.minimumPolls = 3;
    sessions.push_back(idle);

    Session call;
    call.name = "report 00";
    call.reports = {Report(1, CallRecordBody(), Delivery::kCall, "021")};
    call.milestones = {"call 021"};
    sessions.push_back(call);

    Session cil2;
    cil2.name = "report 00, CIL2";
    cil2.exchangeType = "CIL2";
    // The 22nd character, "a", falls on payload byte 54, where CIL2 has its call type. The
    // delivered number is therefore the 21 digits before it.
    cil2.reports = {Report(1, CallRecordBody("012345678901234567890a"), Delivery::kCall, "012345678901234567890")};
    cil2.milestones = {"call 012345678901234567890"};
    sessions.push_back(cil2);

    for (const char* code : {"40", "41", "42"}) {
        Session wakeUp;
        wakeUp.name = std::string("report ") + code;
        wakeUp.reports = {Report(1, WakeUpBody(code), Delivery::kWakeUp, "1205")};
        wakeUp.milestones = {"wakeup 1205"};
        sessions.push_back(wakeUp);
    }

    Session lines;
    lines.name = "reports 43, 44";
    lines.reports = {Report(1, "43" + std::string(22, '0'), Delivery::kLine, barred),
                     Report(2, "44" + std::string(22, '0'), Delivery::kLine, allowed)};
    lines.milestones = {"log " + barred, "log " + allowed};
    sessions.push_back(lines);

    Session fifty;
    fifty.name = "report 50";
    fifty.reports = {Report(1, "50" + kHeader + std::string(80, '0'), Delivery::kNothing, "")};
    // This report is acknowledged but offers nothing to the host, so a second poll is required
    // before the run may end.
    fifty.minimumPolls = 2;
    sessions.push_back(fifty);

    Session other;
    other.name = "unsupported 10";
    other.reports = {Report(1, "10" + kHeader + std::string(73, '1'), Delivery::kLine, unsupported)};
    other.milestones = {"log " + unsupported};
    sessions.push_back(other);

    Session refused;
    refused.name = "refused frames";
    QueuedReport corrupt = Report(1, CallRecordBody("0987"), Delivery::kCall, "0987");
    corrupt.corruptFirst = true;
    QueuedReport unknown = Report(2, "99" + std::string(30, '9'), Delivery::kNothing, "");
    // A run is done only once the report queue is empty, so a report that is never accepted has to
    // leave it after a refusal.
    unknown.dropAfterRefusals = 1;
    // Cuts the 66-byte body to 58, which leaves 51 payload bytes.
    QueuedReport shortBody = Report(3, CallRecordBody().substr(0, 58), Delivery::kNothing, "");
    shortBody.dropAfterRefusals = 1;
    refused.reports = {corrupt, unknown, shortBody};
    refused.milestones = {"log " + Line(pbx::text::kBadBlockCheck), "call 0987",
                          "log Primljena je poruka s pogre\x9A" "nim kodom: 99", "log " + Line(pbx::text::kWrongLength)};
    sessions.push_back(refused);

    Session acknowledged;
    acknowledged.name = "commands acknowledged";
    acknowledged.commands = {{"64", "101", "", 6, 30}, {"63", "101", "31"}, {"65", "102", "", 7, 15}};
    acknowledged.milestones = {"log Poslano je: Bu\xF0" "enje za 101 u 06:30", "done",
                               "log Poslano je: Postavljanje klase 31 za telefon za 101", "done",
                               "log Poslano je: Poni\x9A" "tavanje bu\xF0" "enja za 102 ", "done"};
    sessions.push_back(acknowledged);

    Session unknownCommand;
    unknownCommand.name = "command refused (unknown)";
    unknownCommand.commands = {{"99", "101", ""}};
    // An unknown command still ends with "done", after its error.
    unknownCommand.milestones = {"log Nije poslano: Nepoznata komanda 99 za 101", "error 0003", "done"};
    sessions.push_back(unknownCommand);

    Session nak;
    nak.name = "command repeated";
    nak.retryInterval = 1;
    nak.commands = {{"64", "101", ""}};
    // The first frame is refused and the second accepted, which gives exactly one retry before
    // "done".
    nak.frameVerdicts = {false, true};
    nak.enqAnswers = {true, true};
    nak.milestones = {"log Postavljanje bu\xF0" "enja nije uspjelo (nije stigla potvrda)", "retry", "done"};
    sessions.push_back(nak);

    Session givenUp;
    givenUp.name = "command given up";
    givenUp.retryInterval = 0;
    givenUp.commands = {{"63", "101", "31"}};
    // No attempt can succeed, since every frame verdict is false and some enquiries fail as well.
    // Five retries are followed by error 0001 and "done".
    givenUp.enqAnswers = {true, false, true, true, false, true};
    givenUp.frameVerdicts = std::vector<bool>(6, false);
    givenUp.milestones = {"retry", "retry", "retry", "retry", "retry", "error 0001", "done"};
    sessions.push_back(givenUp);

    Session mixed;
    mixed.name = "reports while a command waits";
    mixed.retryInterval = 2;
    mixed.commands = {{"64", "103", "", 5, 45}};
    mixed.frameVerdicts = {false, true};
    mixed.reports = {Report(1, CallRecordBody("044"), Delivery::kCall, "044"),
                     Report(2, WakeUpBody("41", "0103"), Delivery::kWakeUp, "0103")};
    // The call comes through between the failed attempt and its retry, and the wake-up report only
    // after the command is done.
    mixed.milestones = {"call 044", "retry", "done", "wakeup 0103"};
    sessions.push_back(mixed);

    return sessions;
}

}  // namespace reliability
