/*
 * Reads traced bytes one at a time with a state machine and hands each finished exchange to the
 * callback. OnByte picks the handler for the current state; Idle opens an event on the driver's
 * poll or ENQ, the later handlers fill the shared event_, and Emit tells it. A driver byte that
 * does not fit the open exchange closes it and goes back through Idle, so it can open the next
 * one. Finish has to follow the last byte, or an event still open is not told.
 */
#include "protocol/conversation.h"

#include "protocol/control_bytes.h"
#include "protocol/report_codes.h"

namespace pbxproto {
namespace {

// Kept of what the exchange sent after the NAK, for a replay.
constexpr size_t kExchangeBytesCapacity = 64 * 1024;

Answer Classify(uint8_t byte) { return byte == kAck ? Answer::kAck : byte == kNak ? Answer::kNak : Answer::kOther; }

}  // namespace

const char* AnswerName(Answer answer) {
    switch (answer) {
        case Answer::kNone: return "no answer";
        case Answer::kAck: return "ACK";
        case Answer::kNak: return "NAK";
        case Answer::kOther: return "another byte";
    }
    return "?";
}

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::kTaken: return "taken";
        case Verdict::kTakenUnchecked: return "taken without a block check (cut before ETX)";
        case Verdict::kNoFrame: return "no frame";
        case Verdict::kNoBlockCheck: return "no block check";
        case Verdict::kWrongBlockCheck: return "wrong block check";
        case Verdict::kOneByte: return "one byte only";
        case Verdict::kUnknownCode: return "unknown code";
        case Verdict::kTooShort: return "too short for its code";
    }
    return "?";
}

bool VerdictTakes(Verdict verdict) { return verdict == Verdict::kTaken || verdict == Verdict::kTakenUnchecked; }

Conversation::Conversation(std::function<void(const ConversationEvent&)> onEvent, int64_t gapSeconds)
    : onEvent_(std::move(onEvent)), gapSeconds_(gapSeconds) {}

void Conversation::OnProblem(int line, const std::string& what) {
    if (onProblem) onProblem(line, what);
}

void Conversation::Start(EventKind kind, const TracedByte& traced) {
    // Strays gathered before this exchange are told before it, which keeps the events in trace
    // order.
    FlushStray();
    // Assigned from an empty event, the strings keep their room for the next.
    static const ConversationEvent kEmpty;
    event_ = kEmpty;
    event_.kind = kind;
    event_.time = traced.time;
    event_.line = traced.line;
    // Cleared here as well as at STX, because Judge copies the text even when no frame came and
    // would otherwise show the previous report's body.
    report_.Start();
    command_.Start();
}

void Conversation::Emit() {
    // An ENQ that never got as far as STX keeps the default command, with no text parsed.
    if (event_.kind == EventKind::kCommand && event_.frameStarted) event_.command = ParseCommand(command_.text());
    reportPending_ = false;
    onEvent_(event_);
}

void Conversation::Stray(const TracedByte& traced) {
    // One stray event holds bytes of one direction only, so a change of direction closes the run.
    if (strayOpen_ && stray_.rx != traced.rx) FlushStray();
    if (!strayOpen_) {
        stray_ = ConversationEvent();
        stray_.kind = EventKind::kStray;
        stray_.time = traced.time;
        stray_.line = traced.line;
        stray_.rx = traced.rx;
        strayOpen_ = true;
    }
    // Bytes past the capacity are dropped, but the run stays one event.
    if (stray_.bytes.size() < kCommandCapacity) stray_.bytes += static_cast<char>(traced.byte);
}

void Conversation::FlushStray() {
    if (!strayOpen_) return;
    strayOpen_ = false;
    onEvent_(stray_);
}

// Fills the body, the expected check and the verdict from whatever has arrived, so it also works
// on a frame cut short. The first fault found wins: a short body with a wrong block check is told
// as kWrongBlockCheck. For code 31, whose least length is 24, 20 bytes with a right check give
// kTooShort, 24 give kTaken, and 24 without ETX give kTakenUnchecked. The body's cap of 1023 lies
// above every least length, so it cannot make a body too short.
void Conversation::Judge() {
    ConversationEvent& e = event_;
    e.body = report_.text();
    e.expectedBcc = report_.expectedCheck();
    const std::string code = e.body.substr(0, 2);
    auto lengthChecks = [&](Verdict good) {
        // Tested before the code is looked up, since a single byte would otherwise count as an
        // unknown code.
        if (e.body.size() == 1) return Verdict::kOneByte;
        const int least = MinimumBodyLength(code);
        if (least < 0) return Verdict::kUnknownCode;
        if (static_cast<int>(e.body.size()) < least) return Verdict::kTooShort;
        return good;
    };
    if (!e.stx || e.body.empty()) e.verdict = Verdict::kNoFrame;
    else if (!e.etx) e.verdict = lengthChecks(Verdict::kTakenUnchecked);
    else if (!e.bccCame) e.verdict = Verdict::kNoBlockCheck;
    else if (e.bcc != e.expectedBcc) e.verdict = Verdict::kWrongBlockCheck;
    else e.verdict = lengthChecks(Verdict::kTaken);
}

void Conversation::Idle(const TracedByte& traced) {
    state_ = State::kIdle;
    if (reportPending_) {
        // A report held open takes one more ACK and goes on waiting; the next byte of any kind
        // tells it. After ACK, ACK, 'T', the second ACK is counted, then 'T' emits the report and
        // opens a poll. This has to come before Start, which overwrites event_.
        if (!traced.rx && traced.byte == kAck && event_.secondAcks == 0) {
            ++event_.secondAcks;
            return;
        }
        Emit();
    }
    if (traced.rx) {
        Stray(traced);
    } else if (traced.byte == kPoll) {
        Start(EventKind::kPollAnswer, traced);
        state_ = State::kPollAnswer;
    } else if (traced.byte == kEnq) {
        Start(EventKind::kCommand, traced);
        state_ = State::kEnqAnswer;
    } else {
        Stray(traced);
    }
}

void Conversation::OnByte(const TracedByte& traced) {
    // Comes before the handler because the gap is judged by the state the previous byte left.
    NoteTime(traced);
    switch (state_) {
        case State::kIdle: return Idle(traced);
        case State::kPollAnswer: return PollAnswer(traced);
        case State::kAwaitNak: return AwaitNak(traced);
        case State::kBeforeStx: return BeforeStx(traced);
        case State::kInFrame: return InFrame(traced);
        case State::kAwaitBcc: return AwaitBcc(traced);
        case State::kAwaitVerdict: return traced.rx ? Stray(traced) : DriverAnswers(traced);
        case State::kEnqAnswer: return EnqAnswer(traced);
        case State::kCommandStx: return CommandStx(traced);
        case State::kCommandText: return CommandText(traced);
        case State::kCommandBcc: return CommandBcc(traced);
        case State::kCommandAnswer: return CommandAnswer(traced);
    }
}

void Conversation::NoteTime(const TracedByte& traced) {
    // Only the first byte of a trace line is measured against the byte before it.
    if (traced.lineStart && anyByte_) {
        const int64_t gap = traced.time - lastTime_;
        if (gap > longestGap_) {
            longestGap_ = gap;
            longestGapFrom_ = lastTime_;
        }
        // A pause inside an exchange counts towards the longest gap but makes no event. With
        // gapSeconds_ at 10, idle bytes at 100 and 110 give a gap event; a limit of 0 turns these
        // events off.
        if (gapSeconds_ > 0 && gap >= gapSeconds_ && state_ == State::kIdle) {
            // What came before the gap is told first. A second ACK arriving after it is then a
            // stray.
            if (reportPending_) Emit();
            FlushStray();
            ConversationEvent e;
            e.kind = EventKind::kGap;
            // The time is that of the last byte before the gap, while the line is that of the
            // first byte after it.
            e.time = lastTime_;
            e.line = traced.line;
            e.gapSeconds = gap;
            onEvent_(e);
        }
    }
    anyByte_ = true;
    lastTime_ = traced.time;
    continuation_ = TraceContinuation{true, traced.rx, traced.time};
}

void Conversation::PollAnswer(const TracedByte& traced) {
    const uint8_t b = traced.byte;
    ConversationEvent& e = event_;
    if (traced.rx) {
        if (b == kReportFollows) {
            // The poll's event becomes the report, so the report keeps the poll's time and line.
            e.kind = EventKind::kReport;
            state_ = State::kAwaitNak;
        } else {
            e.answerByte = b;
            Emit();
            state_ = State::kIdle;
        }
        return;
    }
    // A poll whose answer the trace does not hold (a cut file).
    TracedByte poll = traced;
    poll.byte = kPoll;
    poll.time = e.time;
    poll.line = e.line;
    state_ = State::kIdle;
    Stray(poll);
    Idle(traced);
}

void Conversation::AwaitNak(const TracedByte& traced) {
    if (traced.rx) {
        Stray(traced);
    } else if (traced.byte == kNak) {
        event_.invited = true;
        state_ = State::kBeforeStx;
    } else {
        // No STX has come, so the verdict is kNoFrame, and invited stays false.
        Judge();
        Emit();
        Idle(traced);
    }
}

void Conversation::BeforeStx(const TracedByte& traced) {
    if (!traced.rx) return DriverAnswers(traced);
    Received(traced.byte);
    if (traced.byte == kStx) {
        event_.stx = true;
        report_.Start();
        state_ = State::kInFrame;
    } else {
        event_.before += static_cast<char>(traced.byte);
    }
}

void Conversation::InFrame(const TracedByte& traced) {
    if (!traced.rx) return DriverAnswers(traced);
    Received(traced.byte);
    // Only ETX ends the text; other control bytes, even a second STX, are part of it.
    if (report_.Take(traced.byte) == FrameReader::Has::kEnd) {
        event_.etx = true;
        state_ = State::kAwaitBcc;
    }
}

void Conversation::AwaitBcc(const TracedByte& traced) {
    if (!traced.rx) return DriverAnswers(traced);
    Received(traced.byte);
    // Taken by position, whatever its value: a block check of 0x03 is not a second ETX.
    report_.Take(traced.byte);
    event_.bccCame = true;
    event_.bcc = report_.check();
    state_ = State::kAwaitVerdict;
}

// The driver's answer to a report frame ends its reception, however far it got.
void Conversation::DriverAnswers(const TracedByte& traced) {
    const uint8_t b = traced.byte;
    ConversationEvent& e = event_;
    // Judged before the answer is looked at, because the report's code in the body decides whether
    // a second ACK can follow.
    Judge();
    if (b == kAck || b == kNak) {
        e.driverAnswer = Classify(b);
        state_ = State::kIdle;
        // After an ACK, code 31 stays open for a second one, while code 00 is told at once. A NAK
        // never leaves the report open.
        if (b == kAck && GetsSecondAck(e.body.substr(0, 2))) reportPending_ = true;
        else Emit();
        return;
    }
    // The driver went on without ACK or NAK: its answer stays kNone and this byte may start the
    // next turn.
    Emit();
    Idle(traced);
}

void Conversation::Received(uint8_t byte) {
    if (event_.exchangeBytes.size() < kExchangeBytesCapacity) event_.exchangeBytes += static_cast<char>(byte);
}

void Conversation::EnqAnswer(const TracedByte& traced) {
    const uint8_t b = traced.byte;
    ConversationEvent& e = event_;
    if (traced.rx) {
        e.enqAnswer = Classify(b);
        e.answerByte = b;
        if (b == kAck) {
            state_ = State::kCommandStx;
        } else {
            Emit();
            state_ = State::kIdle;
        }
        return;
    }
    // A driver byte here means ENQ went unanswered; a repeated ENQ becomes a command event of its
    // own.
    Emit();
    Idle(traced);
}

void Conversation::CommandStx(const TracedByte& traced) {
    if (traced.rx) {
        Stray(traced);
    } else if (traced.byte == kStx) {
        event_.frameStarted = true;
        command_.Start();
        state_ = State::kCommandText;
    } else {
        Emit();
        Idle(traced);
    }
}

void Conversation::CommandText(const TracedByte& traced) {
    const uint8_t b = traced.byte;
    if (traced.rx) {
        // The frame stopped before ETX. The driver reads only after a
        // byte of its own: a poll or ENQ that its text seemed to hold.
        std::string& text = command_.text();
        uint8_t last = text.empty() ? 0 : static_cast<uint8_t>(text.back());
        if (last == kPoll || last == kEnq) {
            // Removed before Emit, which parses the text. If 'T' was the last byte kept, the
            // command ends without it, Idle replays it as a poll, and the exchange's byte becomes
            // that poll's answer.
            text.pop_back();
            Emit();
            TracedByte own = traced;
            own.rx = false;
            own.byte = last;
            own.lineStart = false;
            Idle(own);
            // NoteTime sees this byte twice, but the second time the gap is 0 and changes nothing.
            OnByte(traced);
            return;
        }
        Emit();
        Idle(traced);
        return;
    }
    if (traced.lineStart && (b == kPoll || b == kEnq)) {
        // Two seconds or more after the last frame byte: the next turn.
        Emit();
        Idle(traced);
        return;
    }
    // A 'T' or ENQ in the middle of a trace line is taken as text.
    if (command_.Take(b) == FrameReader::Has::kEnd) state_ = State::kCommandBcc;
}

void Conversation::CommandBcc(const TracedByte& traced) {
    // The exchange spoke where the block check was due, so frameComplete stays false.
    if (traced.rx) {
        Emit();
        Idle(traced);
        return;
    }
    command_.Take(traced.byte);
    event_.frameComplete = true;
    event_.sentBccRight = command_.checkRight();
    state_ = State::kCommandAnswer;
}

void Conversation::CommandAnswer(const TracedByte& traced) {
    if (traced.rx) {
        event_.commandAnswer = Classify(traced.byte);
        event_.answerByte = traced.byte;
        Emit();
        state_ = State::kIdle;
        return;
    }
    Emit();
    Idle(traced);
}

void Conversation::Finish() {
    switch (state_) {
        case State::kIdle: break;
        case State::kPollAnswer: {
            TracedByte poll;
            poll.byte = kPoll;
            poll.time = event_.time;
            poll.line = event_.line;
            // An unanswered poll is told as a stray, by the FlushStray below.
            Stray(poll);
            break;
        }
        case State::kAwaitNak:
        case State::kBeforeStx:
        case State::kInFrame:
        case State::kAwaitBcc:
        case State::kAwaitVerdict:
            Judge();
            Emit();
            break;
        default: Emit(); break;
    }
    state_ = State::kIdle;
    // Still pending only when the trace ended in the idle state; Emit clears the flag, so no
    // report is told twice.
    if (reportPending_) Emit();
    FlushStray();
}

}  // namespace pbxproto
