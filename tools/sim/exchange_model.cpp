#include "exchange_model.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "protocol/command_fields.h"
#include "report_bodies.h"
#include "script.h"

namespace pbxsim {
namespace {

using pbxproto::kAck;
using pbxproto::kEnq;
using pbxproto::kEtx;
using pbxproto::kNak;
using pbxproto::kPoll;
using pbxproto::kReportFollows;
using pbxproto::kStx;
// The answer to a poll when no report waits; kReportFollows is the other one.
constexpr uint8_t kNothing = 'T';


// The order must follow the values of FaultKind: FaultName uses the kind as an index and
// ParseFaultName casts the index back.
constexpr const char* kFaultNames[kFaultKinds] = {"no-answer", "noise",   "corrupt",     "bad-bcc",
                                                  "cut-short", "nak-enq", "nak-command", "silence"};

using pbxproto::ByteName;
using pbxproto::GetsSecondAck;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// A value outside the table gives "?" instead of reading past it.
const char* FaultName(FaultKind kind) {
    const int index = static_cast<int>(kind);
    return index >= 0 && index < kFaultKinds ? kFaultNames[index] : "?";
}

// The name must match exactly; kind is left as it was when none does.
bool ParseFaultName(const std::string& name, FaultKind& kind) {
    for (int i = 0; i < kFaultKinds; ++i)
        if (name == kFaultNames[i]) {
            kind = static_cast<FaultKind>(i);
            return true;
        }
    return false;
}

// Faults and call contents draw from separate generators, so playing more or fewer faults does not
// change the calls generated.
ExchangeModel::ExchangeModel(SimSettings settings)
    : settings_(std::move(settings)), faultRng_(settings_.faults.seed), contentRng_(settings_.seed) {
    std::vector<std::string> bodies = settings_.scriptBodies;
    if (!settings_.scriptFile.empty()) {
        std::string error;
        // A script that cannot be read leaves its message in setupError_; the bodies gathered so
        // far are still queued.
        if (!ReadScript(settings_.scriptFile, bodies, error)) setupError_ = error;
    }
    for (const std::string& body : bodies) QueueReportBody(body, "script");
}

// A clock set in wallClock_ replaces the machine's for report dates and wake-ups. Timeouts on the
// line run on the nowMs the callers pass instead.
pbxclock::WallTime ExchangeModel::Wall() const { return wallClock_ ? wallClock_() : pbxclock::SystemWallTime(); }

void ExchangeModel::Account(const std::string& line) {
    if (onAccount) onAccount(line);
}

void ExchangeModel::Violation(uint8_t byte, const std::string& what) {
    // Stamped with the time of the driver's last byte, counted from the first Tick, so
    // OnDriverByte must store that time before it judges the byte.
    ledger_.violations.push_back(ProtocolViolation{lastDriverByteMs_ - startMs_, byte, what});
    Account("protocol violation: " + ByteName(byte) + ": " + what);
}

// Decides whether a fault happens now and counts it if so. A fault with rate 0 or a used-up limit
// returns before the draw, so it does not shift the random sequence of the others. A negative
// limit means none; with a limit of 2 the third is not played.
bool ExchangeModel::Play(FaultKind kind) {
    const FaultRule& rule = settings_.faults[kind];
    const size_t index = static_cast<size_t>(kind);
    if (rule.rate <= 0.0) return false;
    if (rule.limit >= 0 && faultsPlayed_[index] >= rule.limit) return false;
    if (!faultRng_.Chance(rule.rate)) return false;
    ++faultsPlayed_[index];
    ++ledger_.faultsPlayed[index];
    return true;
}

void ExchangeModel::QueueReportBody(const std::string& body, const std::string& origin) {
    ReportEntry entry;
    entry.id = static_cast<int>(ledger_.reports.size()) + 1;
    entry.code = body.substr(0, 2);
    entry.body = body;
    entry.origin = origin;
    ledger_.reports.push_back(entry);
    // Holds the entry's index, not its address, since the ledger's vector may move as it grows.
    // The index is one less than the id.
    queue_.push_back(Pending{static_cast<int>(ledger_.reports.size()) - 1, body});
}

void ExchangeModel::QueueCode(const std::string& code) {
    const std::string extension = settings_.extensions.empty() ? std::string() : settings_.extensions.front();
    // The sequence number is shared with calls, class reports and wake-ups, so it rises across the
    // kinds of report generated here.
    QueueReportBody(FilledBody(code, Wall(), extension, ++exchangeSequence_), "request");
}

// Makes up a call record. The draws come in a fixed order, so adding or moving one changes the
// calls a given seed produces.
void ExchangeModel::QueueCall() {
    CallRecordFields call;
    call.end = Wall();
    call.extension = settings_.extensions.empty()
                         ? std::string("100")
                         : settings_.extensions[static_cast<size_t>(
                               contentRng_.Below(static_cast<int>(settings_.extensions.size())))];
    call.durationSeconds = 1 + contentRng_.Below(std::max(1, settings_.maxDurationSeconds));
    call.pulses = contentRng_.Below(settings_.maxPulses + 1);
    // A local or a long-distance number.
    const int digits = contentRng_.Below(2) == 0 ? 6 : 9;
    call.dialled = digits == 6 ? "" : "0";
    // Fills up to the chosen length: six digits with no prefix, or 0 and eight more.
    for (int i = call.dialled.size(); i < digits; ++i) call.dialled += static_cast<char>('0' + contentRng_.Below(10));
    call.callType = settings_.callTypes.empty()
                        ? 'a'
                        : settings_.callTypes[static_cast<size_t>(
                              contentRng_.Below(static_cast<int>(settings_.callTypes.size())))];
    const bool cil2 = strcasecmp(settings_.exchangeType.c_str(), "CIL2") == 0;
    ++callsGenerated_;
    QueueReportBody(CallRecordBody(call, cil2, ++exchangeSequence_), "call");
}

void ExchangeModel::Tick(int64_t nowMs) {
    if (!started_) {
        started_ = true;
        startMs_ = nowMs;
        for (int i = 0; i < settings_.callsAtStart; ++i)
            if (settings_.callLimit < 0 || callsGenerated_ < settings_.callLimit) QueueCall();
        nextCallMs_ = nowMs + settings_.callEveryMs;
    }
    if (settings_.callEveryMs > 0 && nowMs >= nextCallMs_) {
        if (settings_.callLimit < 0 || callsGenerated_ < settings_.callLimit) QueueCall();
        nextCallMs_ += settings_.callEveryMs;
        if (nextCallMs_ <= nowMs) nextCallMs_ = nowMs + settings_.callEveryMs;  // far behind: no burst
    }
    if (!wakeUps_.empty()) {
        const int64_t minute = pbxclock::MinuteNumber(Wall());
        for (size_t i = 0; i < wakeUps_.size();) {
            if (wakeUps_[i].dueMinute <= minute) {
                QueueWakeUpReport(wakeUps_[i]);
                wakeUps_.erase(wakeUps_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    if (state_ == State::kCommand && command_.Expired(nowMs))
        GiveUpCommand(command_.frame().started() ? "command frame cut short" : "no frame after ACK to ENQ");
}

void ExchangeModel::GiveUpCommand(const std::string& reason) {
    // What came of the text still tells which command it was.
    CommandEntry entry{pbxproto::ParseCommand(command_.frame().text())};
    entry.cutShort = true;
    entry.reason = reason;
    ledger_.commands.push_back(entry);
    Account("command given up: " + reason);
    command_.End();
    state_ = State::kIdle;
}

void ExchangeModel::OnLineDown(const std::string& why, int64_t nowMs) {
    Tick(nowMs);
    out_.clear();
    secondAcksDue_ = 0;
    switch (state_) {
        case State::kIdle: break;
        case State::kCommand: GiveUpCommand(why); break;
        case State::kAwaitNak:
        case State::kAwaitAnswer: {
            ReportEntry& entry = ledger_.reports[static_cast<size_t>(queue_.front().entry)];
            if (state_ == State::kAwaitAnswer) ++entry.cutOff;
            entry.outcome = ReportOutcome::kQueued;
            Account("report #" + std::to_string(entry.id) + " cut off (" + why + "), to be sent again");
            break;
        }
    }
    state_ = State::kIdle;
    Account("line down: " + why);
}

void ExchangeModel::OnDriverByte(uint8_t byte, int64_t nowMs) {
    Tick(nowMs);
    lastDriverByteMs_ = nowMs;
    switch (state_) {
        case State::kIdle:
            // A second ACK comes right after its report or not at all.
            if (byte != kAck) secondAcksDue_ = 0;
            if (byte == kPoll) {
                OnPoll(nowMs);
            } else if (byte == kEnq) {
                OnEnq(nowMs);
            } else if (byte == kAck && secondAcksDue_ > 0) {
                --secondAcksDue_;
                ++ledger_.secondAcks;
                Account("<- ACK (after the confirmation)");
            } else {
                Violation(byte, "expected a poll or ENQ");
            }
            return;
        case State::kAwaitNak:
            if (byte == kNak) {
                SendReportFrame();
                return;
            }
            Violation(byte, "expected NAK after 't'");
            if (byte == kPoll || byte == kEnq) {
                state_ = State::kIdle;
                byte == kPoll ? OnPoll(nowMs) : OnEnq(nowMs);
            }
            return;
        case State::kAwaitAnswer:
            if (byte == kAck || byte == kNak) {
                OnFrameAnswer(byte);
                return;
            }
            if (byte == kPoll || byte == kEnq) {
                Violation(byte, "the report frame was not answered");
                OnFrameAnswer(0);
                byte == kPoll ? OnPoll(nowMs) : OnEnq(nowMs);
                return;
            }
            Violation(byte, "expected ACK or NAK to the report frame");
            return;
        case State::kCommand:
            switch (command_.Take(byte, nowMs)) {
                case pbxproto::CommandReceiver::Has::kTaken: return;
                case pbxproto::CommandReceiver::Has::kFrame: OnCommandFrame(command_.frame().checkRight()); return;
                case pbxproto::CommandReceiver::Has::kStray: Violation(byte, "expected STX of a command frame"); return;
                case pbxproto::CommandReceiver::Has::kNextTurn:
                    // The driver could not send its frame, or all of it, and went on.
                    GiveUpCommand(command_.frame().started() ? "command frame cut short" : "no frame after ACK to ENQ");
                    byte == kPoll ? OnPoll(nowMs) : OnEnq(nowMs);
                    return;
            }
            return;
    }
}

// Gives one waiting byte per call; false means that nothing is to be sent now, and byte is left
// alone.
bool ExchangeModel::NextByteForDriver(uint8_t& byte, int64_t nowMs) {
    Tick(nowMs);
    if (out_.empty()) return false;
    byte = out_.front();
    out_.pop_front();
    return true;
}

void ExchangeModel::OnPoll(int64_t) {
    // What the driver did not read before polling again is stale.
    out_.clear();
    ++ledger_.polls;
    // A running silence comes before new faults, and faults before the queue, so a report is held
    // back by a fault but not lost.
    if (silenceLeft_ > 0) {
        --silenceLeft_;
        ++ledger_.pollsUnanswered;
        Account("<- T, silent (" + std::to_string(silenceLeft_) + " more)");
        return;
    }
    if (settings_.faults.silencePolls > 0 && Play(FaultKind::kSilence)) {
        // This poll is the first silent one: with 3 polls set, 2 remain after it.
        silenceLeft_ = settings_.faults.silencePolls - 1;
        ++ledger_.pollsUnanswered;
        Account("<- T, fault silence: no answer for " + std::to_string(settings_.faults.silencePolls) + " polls");
        return;
    }
    if (Play(FaultKind::kNoAnswer)) {
        ++ledger_.pollsUnanswered;
        Account("<- T, fault no-answer");
        return;
    }
    if (!queue_.empty()) {
        ++ledger_.pollsAnsweredReport;
        // Only announces the report; its frame waits for the driver's NAK.
        Emit(kReportFollows);
        state_ = State::kAwaitNak;
        const ReportEntry& entry = ledger_.reports[static_cast<size_t>(queue_.front().entry)];
        Account("<- T  -> t (report #" + std::to_string(entry.id) + ", code " + ReadableBytes(entry.code) + ")");
        return;
    }
    ++ledger_.pollsAnsweredNothing;
    Emit(kNothing);
    if (settings_.accountIdlePolls) Account("<- T  -> T");
}

void ExchangeModel::OnEnq(int64_t nowMs) {
    ++ledger_.enqs;
    if (Play(FaultKind::kNakEnq)) {
        ++ledger_.enqsRefused;
        Emit(kNak);
        Account("<- ENQ  -> NAK (fault nak-enq)");
        return;
    }
    Emit(kAck);
    state_ = State::kCommand;
    command_.Expect(nowMs);
    Account("<- ENQ  -> ACK");
}

// Builds the front report's frame from its stored body, so a resend starts undamaged. The faults
// are applied in a fixed order: noise, a changed byte, the block check, the cut.
void ExchangeModel::SendReportFrame() {
    const Pending& pending = queue_.front();
    ReportEntry& entry = ledger_.reports[static_cast<size_t>(pending.entry)];
    ++entry.sends;
    entry.outcome = ReportOutcome::kAwaitingAnswer;

    std::string frame = pending.body;
    frame += static_cast<char>(kEtx);
    // Computed over the body and ETX before any damage, so a byte changed later no longer agrees
    // with it.
    uint8_t bcc = 0;
    for (unsigned char c : frame) bcc ^= c;

    std::vector<std::string> played;
    std::string noise;
    if (Play(FaultKind::kNoise)) {
        const int count = 1 + faultRng_.Below(std::max(1, settings_.faults.maxNoiseBytes));
        for (int i = 0; i < count; ++i) {
            uint8_t b = static_cast<uint8_t>(faultRng_.Below(256));
            // An STX among the noise would pass for the start of the frame.
            if (b == kStx) b = '?';
            noise += static_cast<char>(b);
        }
        played.push_back(FaultName(FaultKind::kNoise));
    }
    bool damaged = false;
    // An empty body has no byte to change; tested first, so that no fault is drawn or counted for
    // it.
    if (!pending.body.empty() && Play(FaultKind::kCorruptByte)) {
        const size_t at = static_cast<size_t>(faultRng_.Below(static_cast<int>(pending.body.size())));
        uint8_t changed;
        do {
            // A mask of 0 would leave the byte as it was, hence the 1 +.
            changed = static_cast<uint8_t>(static_cast<uint8_t>(frame[at]) ^ (1 + faultRng_.Below(255)));
        } while (changed == kEtx);  // an early ETX would leave the rest of the frame on the line
        frame[at] = static_cast<char>(changed);
        played.push_back(FaultName(FaultKind::kCorruptByte));
        damaged = true;
    }
    if (Play(FaultKind::kWrongBcc)) {
        bcc = static_cast<uint8_t>(bcc ^ (1 + faultRng_.Below(255)));
        played.push_back(FaultName(FaultKind::kWrongBcc));
        damaged = true;
    }
    frame += static_cast<char>(bcc);
    if (Play(FaultKind::kCutShort)) {
        // Cut anywhere from right after STX to right before the BCC.
        const int longest = static_cast<int>(frame.size()) - 1;
        int keep = settings_.faults.cutAfterBytes >= 0 ? settings_.faults.cutAfterBytes : faultRng_.Below(longest + 1);
        if (keep > longest) keep = longest;
        frame.resize(static_cast<size_t>(keep));
        played.push_back(FaultName(FaultKind::kCutShort));
        damaged = true;
    }
    for (const std::string& f : played) entry.faults.push_back(f);
    // Noise before STX leaves the frame itself whole, so it does not count as damage and the
    // driver may acknowledge it.
    damagedFrame_ = damaged;

    for (unsigned char c : noise) Emit(c);
    Emit(kStx);
    for (unsigned char c : frame) Emit(c);
    state_ = State::kAwaitAnswer;

    std::string faults;
    for (const std::string& f : played) faults += " " + f;
    Account("<- NAK  -> " + ReadableBytes(noise + static_cast<char>(kStx) + frame) +
            (faults.empty() ? "" : "  (fault" + faults + ")"));
}

void ExchangeModel::OnFrameAnswer(uint8_t byte) {
    state_ = State::kIdle;
    // A copy, because pop_front below destroys the element while the entry is still being settled.
    const Pending pending = queue_.front();
    ReportEntry& entry = ledger_.reports[static_cast<size_t>(pending.entry)];
    const std::string id = "report #" + std::to_string(entry.id);
    if (byte == kAck) {
        entry.outcome = ReportOutcome::kAcknowledged;
        queue_.pop_front();
        // The report still counts as delivered, as the driver will not ask for it again; the
        // violation records the wrong ACK.
        if (damagedFrame_) {
            entry.damagedFrameAcknowledged = true;
            Violation(byte, "acknowledged a damaged frame of " + id);
        }
        if (GetsSecondAck(entry.code)) ++secondAcksDue_;
        Account("<- ACK: " + id + " delivered");
        return;
    }
    ++entry.refusals;
    // With maxResends at 3 the fourth send is the last. It counts sends, not refusals, so frames
    // cut off by a line going down use up tries too.
    if (entry.sends > settings_.maxResends) {
        entry.outcome = ReportOutcome::kGivenUp;
        queue_.pop_front();
        Account("<- " + std::string(byte == kNak ? "NAK" : "no answer") + ": " + id + " refused " +
                std::to_string(entry.refusals) + " times, given up");
        return;
    }
    // Stays at the front of queue_, so later reports cannot overtake it.
    entry.outcome = ReportOutcome::kQueued;
    Account("<- " + std::string(byte == kNak ? "NAK" : "no answer") + ": " + id + " refused, to be sent again");
}

void ExchangeModel::OnCommandFrame(bool blockCheckGood) {
    state_ = State::kIdle;
    command_.End();
    const std::string& text = command_.frame().text();
    CommandEntry entry{pbxproto::ParseCommand(text)};
    entry.blockCheckGood = blockCheckGood;
    if (!blockCheckGood) entry.reason = "wrong block check";
    bool faultPlayed = false;
    if (entry.reason.empty() && Play(FaultKind::kNakCommand)) {
        entry.reason = FaultName(FaultKind::kNakCommand);
        faultPlayed = true;
    }
    entry.acknowledged = entry.reason.empty();
    Emit(entry.acknowledged ? kAck : kNak);
    ledger_.commands.push_back(entry);
    const int index = static_cast<int>(ledger_.commands.size()) - 1;

    const std::string detail = pbxproto::CommandDescription(entry);
    Account("<- " + ReadableBytes("\x02" + text + "\x03") + "  -> " + (entry.acknowledged ? "ACK" : "NAK") +
            ": " + detail + (entry.reason.empty() ? "" : " (" + entry.reason + ")"));
    if (!entry.acknowledged) {
        (void)faultPlayed;
        return;
    }

    const pbxclock::WallTime now = Wall();
    switch (entry.kind) {
        case CommandKind::kClass:
            if (settings_.classReports) {
                const std::string code = Contains(settings_.barringClasses, entry.classCode) ? "43" : "44";
                QueueReportBody(FilledBody(code, now, entry.extension, ++exchangeSequence_), "class");
            }
            break;
        case CommandKind::kWakeUpSet: {
            WakeUpOrder order;
            order.extension = entry.extension;
            order.command = index;
            const int64_t nowMinute = pbxclock::MinuteNumber(now);
            int64_t due = nowMinute - (now.hour * 60 + now.minute) + entry.wakeHour * 60 + entry.wakeMinute;
            if (due <= nowMinute) due += 1440;  // the next time the clock shows it
            order.dueMinute = due;
            order.hour = entry.wakeHour;
            order.minute = entry.wakeMinute;
            if (settings_.wakeUpReportsAtOnce) QueueWakeUpReport(order);
            else wakeUps_.push_back(order);
            break;
        }
        case CommandKind::kWakeUpCancel: {
            const size_t before = wakeUps_.size();
            wakeUps_.erase(std::remove_if(wakeUps_.begin(), wakeUps_.end(),
                                          [&](const WakeUpOrder& o) {
                                              return o.extension == entry.extension && o.hour == entry.wakeHour &&
                                                     o.minute == entry.wakeMinute;
                                          }),
                           wakeUps_.end());
            if (wakeUps_.size() == before) Account("  (no wake-up of that time was set for " + entry.extension + ")");
            break;
        }
        case CommandKind::kUnknown: break;
    }
}

void ExchangeModel::QueueWakeUpReport(const WakeUpOrder& order) {
    WakeUpFields fields;
    const std::vector<std::string>& codes = settings_.wakeUpCodes;
    // The codes take turns from report to report: with two of them the third report uses the first
    // again.
    fields.code = codes.empty() ? "40" : codes[static_cast<size_t>(wakeUpCodeTurn_++) % codes.size()];
    // Taken from the due minute, not the clock, so a late Tick does not change the date reported.
    fields.date = pbxclock::FromMinuteNumber(order.dueMinute);
    fields.extension = order.extension;
    fields.hour = order.hour;
    fields.minute = order.minute;
    fields.status = settings_.wakeUpStatus;
    QueueReportBody(WakeUpBody(fields, ++exchangeSequence_), "wake-up");
}

std::string ExchangeModel::Summary() const { return FormatLedger(ledger_); }

}  // namespace pbxsim
