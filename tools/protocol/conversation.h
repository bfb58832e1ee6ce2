// The traced bytes read back as the protocol's conversation, from the
// driver's side: each poll and its answer, each report frame with the
// driver's checks and answer, each command with the exchange's answers,
// every byte that fits none of them, and the stretches with nothing traced.
// A poll answered "nothing to report", or not at all, leaves nothing in the
// trace, so an idle line and a silent exchange both show as such stretches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "protocol/command_fields.h"
#include "protocol/frame_reader.h"
#include "protocol/trace_reader.h"

namespace pbxproto {

enum class EventKind {
    kReport,      // 'T', 't', the driver's NAK, the frame, the driver's ACK or NAK
    kPollAnswer,  // 'T' answered with a byte that is neither 'T' nor 't'
    kCommand,     // ENQ, its answer, the command frame, its answer
    kStray,       // bytes that fit no exchange
    kGap,         // a stretch with nothing traced
};

// What the driver's checks make of a received report frame.
enum class Verdict {
    kTaken,
    kTakenUnchecked,  // cut before ETX but long enough: taken without a block check
    kNoFrame,         // no STX, or an empty body
    kNoBlockCheck,    // ETX came, the block check did not
    kWrongBlockCheck,
    kOneByte,
    kUnknownCode,
    kTooShort,        // shorter than its code's least length
};

// An answer byte: none came, ACK, NAK, or another byte.
enum class Answer { kNone, kAck, kNak, kOther };
const char* AnswerName(Answer answer);  // "no answer", "ACK", "NAK", "another byte"

struct ConversationEvent {
    EventKind kind = EventKind::kStray;
    int64_t time = 0;  // of its first byte, as TracedByte::time
    int line = 0;      // of its first byte

    // kReport
    bool invited = false;        // the driver sent the NAK that invites the frame
    std::string exchangeBytes;   // every byte the exchange sent after that NAK
    std::string before;          // bytes before STX
    bool stx = false;
    bool etx = false;
    bool bccCame = false;
    uint8_t bcc = 0;             // as received
    uint8_t expectedBcc = 0;     // over the body and ETX
    std::string body;            // as the driver stores it (at most 1023 bytes)
    Verdict verdict = Verdict::kNoFrame;
    Answer driverAnswer = Answer::kNone;
    int secondAcks = 0;          // ACKs after the frame's own one

    // kPollAnswer: answerByte; kCommand: the answer to ENQ and to the frame
    Answer enqAnswer = Answer::kNone;
    bool frameStarted = false;   // STX went out
    bool frameComplete = false;  // ETX and the block check went out
    bool sentBccRight = false;
    CommandFields command;       // the text between STX and ETX, read
    Answer commandAnswer = Answer::kNone;
    uint8_t answerByte = 0;      // the byte of a kOther answer, or of a poll's answer

    // kStray
    bool rx = false;
    std::string bytes;

    // kGap
    int64_t gapSeconds = 0;
};

const char* VerdictName(Verdict verdict);
bool VerdictTakes(Verdict verdict);  // the driver acknowledges such a frame

class Conversation : public TraceSink {
public:
    // Stretches of at least gapSeconds with nothing traced become kGap events.
    explicit Conversation(std::function<void(const ConversationEvent&)> onEvent, int64_t gapSeconds = 10);

    void OnByte(const TracedByte& traced) override;
    void OnProblem(int line, const std::string& what) override;
    // The end of the reading: what is still open is told as it stands.
    void Finish();

    // Problems of the files, for the caller to print; set before reading.
    std::function<void(int line, const std::string& what)> onProblem;

    // Where the last byte stood, to continue a file that starts mid-line.
    TraceContinuation Continuation() const { return continuation_; }
    int64_t LongestGap() const { return longestGap_; }
    int64_t LongestGapFrom() const { return longestGapFrom_; }

private:
    enum class State {
        kIdle,
        kPollAnswer,    // 'T' went out
        kAwaitNak,      // 't' came
        kBeforeStx,     // the NAK went out
        kInFrame,
        kAwaitBcc,
        kAwaitVerdict,  // the block check came; the driver's answer next
        kEnqAnswer,     // ENQ went out
        kCommandStx,    // ACK to ENQ came
        kCommandText,
        kCommandBcc,
        kCommandAnswer,
    };

    void Start(EventKind kind, const TracedByte& traced);
    void Emit();
    void Stray(const TracedByte& traced);
    void FlushStray();
    void Judge();
    void Idle(const TracedByte& traced);
    // One step for each state: what a byte means there.
    void NoteTime(const TracedByte& traced);
    void PollAnswer(const TracedByte& traced);
    void AwaitNak(const TracedByte& traced);
    void BeforeStx(const TracedByte& traced);
    void InFrame(const TracedByte& traced);
    void AwaitBcc(const TracedByte& traced);
    void DriverAnswers(const TracedByte& traced);
    void Received(uint8_t byte);
    void EnqAnswer(const TracedByte& traced);
    void CommandStx(const TracedByte& traced);
    void CommandText(const TracedByte& traced);
    void CommandBcc(const TracedByte& traced);
    void CommandAnswer(const TracedByte& traced);

    std::function<void(const ConversationEvent&)> onEvent_;
    int64_t gapSeconds_;
    State state_ = State::kIdle;
    ConversationEvent event_;
    FrameReader report_{kReportBodyCapacity};  // the report frame in progress
    FrameReader command_{kCommandCapacity};    // the command frame in progress
    bool reportPending_ = false;  // a judged report kept open for a second ACK
    ConversationEvent stray_;
    bool strayOpen_ = false;
    bool anyByte_ = false;
    int64_t lastTime_ = 0;
    int64_t longestGap_ = 0;
    int64_t longestGapFrom_ = 0;
    TraceContinuation continuation_;
};

}  // namespace pbxproto
