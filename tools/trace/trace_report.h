// What pbxlink-trace prints of the conversation: a line for each event, the
// summary at the end, or the call records as CSV.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "protocol/conversation.h"

namespace pbxtrace {

class TraceReport {
public:
    enum class Mode { kConversation, kSummaryOnly, kCsv };

    // out receives the text as it grows (nullptr: kept in Text()).
    TraceReport(Mode mode, bool cil2, std::FILE* out);

    // Before each file's events: its name and day (days since 1 January 1970,
    // as in its name PKT_YYYYMMDD.TXT; dateKnown false when the name has none).
    void StartFile(const std::string& name, int64_t dayNumber, bool dateKnown);
    void OnEvent(const pbxproto::ConversationEvent& event);
    // Adds the summary (not in CSV mode) and writes out what is left.
    void Finish(const pbxproto::Conversation& conversation, int files, int lines, int badLines, int64_t bytes);

    const std::string& Text() const { return text_; }

private:
    void Put(const std::string& line);
    std::string Clock(int64_t time) const;
    std::string Stamp(int64_t time) const;  // date and time, for CSV
    void Report(const pbxproto::ConversationEvent& e);
    void Command(const pbxproto::ConversationEvent& e);
    void CsvRow(const pbxproto::ConversationEvent& e);

    Mode mode_;
    bool cil2_;
    std::FILE* out_;
    std::string text_;
    bool dateKnown_ = false;

    // The summary's counts.
    std::map<std::string, int> taken_;    // by code
    std::map<std::string, int> refused_;  // by reason
    std::map<std::string, int> commands_; // by outcome
    int pollsWithReport_ = 0;
    int pollsAnsweredOtherwise_ = 0;
    int callsToHost_ = 0;
    int callsDropped_ = 0;
    int callsLoggedOnly_ = 0;
    int strayBytes_ = 0;
    int againstChecks_ = 0;
    int secondAcks_ = 0;
};

}  // namespace pbxtrace
