/*
 * Picks acknowledged reports out of a ledger and renders the whole ledger as text. FormatLedger
 * goes from polls through reports, commands and played faults to protocol violations, copying the
 * running counters but working out report and command totals from the entries themselves. Both
 * functions only read the ledger, so they can be called while reports are still waiting.
 */
#include "ledger.h"

#include <cstdio>

#include "faults.h"
#include "shared/printf_text.h"

namespace pbxsim {

// The header writes the array size as a plain 8, so this ties it to kFaultKinds. Without it, a
// larger kFaultKinds would let the loop in FormatLedger read past the array.
static_assert(sizeof(Ledger::faultsPlayed) / sizeof(int) == kFaultKinds, "one count per fault kind");

// An empty code matches every acknowledged report. The pointers lead into the reports vector, so
// they go stale once an added entry makes it reallocate, or when the ledger is destroyed.
std::vector<const ReportEntry*> Ledger::Acknowledged(const std::string& code) const {
    std::vector<const ReportEntry*> result;
    for (const ReportEntry& entry : reports)
        if (entry.outcome == ReportOutcome::kAcknowledged && (code.empty() || entry.code == code))
            result.push_back(&entry);
    return result;
}

using pbxtext::Printf;

const char* OutcomeName(ReportOutcome outcome) {
    switch (outcome) {
        case ReportOutcome::kQueued: return "waiting";
        case ReportOutcome::kAwaitingAnswer: return "sent, no answer yet";
        case ReportOutcome::kAcknowledged: return "acknowledged";
        case ReportOutcome::kGivenUp: return "given up";
    }
    // Reached only by a value outside the enum; having no default lets compilers warn when a new
    // outcome lacks a case.
    return "?";
}

std::string FormatLedger(const Ledger& ledger) {
    std::string out = "=== exchange ledger ===\n";
    out += Printf("polls: %d (nothing to report %d, report announced %d, left unanswered %d)\n", ledger.polls,
                  ledger.pollsAnsweredNothing, ledger.pollsAnsweredReport, ledger.pollsUnanswered);

    int acknowledged = 0, givenUp = 0, waiting = 0;
    // Waiting takes in both kQueued and kAwaitingAnswer, so the three counts add up to the number
    // of reports.
    for (const ReportEntry& r : ledger.reports) {
        if (r.outcome == ReportOutcome::kAcknowledged) ++acknowledged;
        else if (r.outcome == ReportOutcome::kGivenUp) ++givenUp;
        else ++waiting;
    }
    out += Printf("reports: %d (acknowledged %d, given up %d, not delivered yet %d)\n",
                  static_cast<int>(ledger.reports.size()), acknowledged, givenUp, waiting);
    for (const ReportEntry& r : ledger.reports) {
        std::string faults;
        for (const std::string& f : r.faults) faults += (faults.empty() ? "" : ", ") + f;
        const std::string cutOff = r.cutOff > 0 ? ", cut off " + std::to_string(r.cutOff) : "";
        out += Printf("  #%d %s %-8s sent %d, refused %d%s: %s%s%s%s\n", r.id, ReadableBytes(r.code).c_str(),
                      r.origin.c_str(), r.sends, r.refusals, cutOff.c_str(), OutcomeName(r.outcome),
                      faults.empty() ? "" : " (faults: ", faults.c_str(), faults.empty() ? "" : ")");
        if (r.damagedFrameAcknowledged) out += "     the driver acknowledged a damaged frame\n";
    }
    if (ledger.secondAcks > 0) out += Printf("second ACKs after confirmations and unsupported reports: %d\n", ledger.secondAcks);

    int commandsAcked = 0, commandsCut = 0;
    for (const CommandEntry& c : ledger.commands) {
        if (c.acknowledged) ++commandsAcked;
        if (c.cutShort) ++commandsCut;
    }
    out += Printf("ENQ: %d (refused %d)\n", ledger.enqs, ledger.enqsRefused);
    // Refused is the remainder: 5 commands with 3 acknowledged and 1 cut short give 1. This holds
    // only while no entry has both flags set.
    out += Printf("commands: %d (acknowledged %d, refused %d, cut short %d)\n", static_cast<int>(ledger.commands.size()),
                  commandsAcked, static_cast<int>(ledger.commands.size()) - commandsAcked - commandsCut, commandsCut);
    for (size_t i = 0; i < ledger.commands.size(); ++i) {
        const CommandEntry& c = ledger.commands[i];
        // A command given up unanswered got no NAK on the wire.
        const char* answer = c.acknowledged ? "ACK" : c.cutShort ? "cut short" : "NAK";
        // Commands carry no id, so the printed number is the index plus one.
        out += Printf("  #%d %s, number %d: %s%s%s%s\n", static_cast<int>(i + 1), pbxproto::CommandDescription(c).c_str(),
                      c.sequence, answer, c.reason.empty() ? "" : " (", c.reason.c_str(), c.reason.empty() ? "" : ")");
    }

    std::string faults;
    // The casts rely on FaultKind values running from 0 without gaps.
    for (int k = 0; k < kFaultKinds; ++k)
        if (ledger.faultsPlayed[static_cast<size_t>(k)] > 0)
            faults += (faults.empty() ? "" : ", ") + std::string(FaultName(static_cast<FaultKind>(k))) + " " +
                      std::to_string(ledger.faultsPlayed[static_cast<size_t>(k)]);
    out += "faults played: " + (faults.empty() ? std::string("none") : faults) + "\n";

    out += Printf("protocol violations: %d\n", static_cast<int>(ledger.violations.size()));
    // The cast to long long matches %lld where int64_t is a plain long.
    for (const ProtocolViolation& v : ledger.violations)
        out += Printf("  at %lld ms: byte %s: %s\n", static_cast<long long>(v.atMs),
                      ReadableBytes(std::string(1, static_cast<char>(v.byte))).c_str(), v.what.c_str());
    return out;
}

}  // namespace pbxsim
