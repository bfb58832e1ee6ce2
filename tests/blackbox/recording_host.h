// A host that records the name of every callback it gets and answers each
// as a host with nothing to do would; ShouldStop says stop at once.
#pragma once

#include <string>
#include <vector>

#include "pbxlink/pbxlink.h"

namespace blackbox {

struct RecordingHost {
    std::vector<std::string> names;

    int32_t Note(const char* name, int32_t result = 0) {
        names.push_back(name);
        return result;
    }

    int32_t GetExchangeType(char* buffer, int32_t size) {
        names.push_back("type " + std::to_string(size) + (buffer[0] == 0 ? " cleared" : ""));
        return 0;
    }
    int32_t GetNextCommand(CommandRecord*) { return Note("next", -1); }
    int32_t CommandRetry(CommandRecord*) { return Note("retry"); }
    int32_t CommandDone(CommandRecord*) { return Note("done"); }
    int32_t CommandError(const char*, CommandRecord*) { return Note("error"); }
    int32_t ReadByte(unsigned char*) { return Note("read", 1); }
    int32_t WriteBytes(const unsigned char*, int32_t) { return Note("write"); }
    int32_t ShouldStop() { return Note("stop?", 1); }
    int32_t ReportCall(int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*, const char*, int32_t, int32_t,
                       int32_t, const char*) {
        return Note("call");
    }
    int32_t ReportWakeUp(const char*, const PbxDateTime*, const PbxDateTime*, const char*, const PbxDateTime*,
                         const char*) {
        return Note("wakeup");
    }
    int32_t LogMessage(const PbxDateTime*, const char*) { return Note("log"); }
    int32_t SetLinkState(int32_t) { return Note("state"); }
};

}  // namespace blackbox
