#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loaded_library.h"

namespace {

struct Calls {
    std::vector<std::string> names;
};

int32_t PBX_CALL GetExchangeType(void* context, char* buffer, int32_t size) {
    static_cast<Calls*>(context)->names.push_back("type " + std::to_string(size) + (buffer[0] == 0 ? " cleared" : ""));
    return 0;
}

int32_t PBX_CALL StopAtOnce(void* context) {
    static_cast<Calls*>(context)->names.push_back("stop?");
    return 1;
}

template <typename... Args>
int32_t PBX_CALL Unexpected(void* context, Args...) {
    static_cast<Calls*>(context)->names.push_back("unexpected");
    return 0;
}

TEST(LoadedDriver, HostThatStopsAtOnceGetsExchangeTypeOnceThenRunReturns) {
    blackbox::LoadedLibrary library;
    ASSERT_NE(library.run(), nullptr) << library.error();

    Calls calls;
    DriverHost host{};
    host.context = &calls;
    host.GetExchangeType = GetExchangeType;
    host.GetNextCommand = Unexpected<CommandRecord*>;
    host.CommandRetry = Unexpected<CommandRecord*>;
    host.CommandDone = Unexpected<CommandRecord*>;
    host.CommandError = Unexpected<const char*, CommandRecord*>;
    host.ReadByte = Unexpected<unsigned char*>;
    host.WriteBytes = Unexpected<const unsigned char*, int32_t>;
    host.ShouldStop = StopAtOnce;
    host.ReportCall = Unexpected<int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*, const char*, int32_t,
                                 int32_t, int32_t, const char*>;
    host.ReportWakeUp = Unexpected<const char*, const PbxDateTime*, const PbxDateTime*, const char*,
                                   const PbxDateTime*, const char*>;
    host.LogMessage = Unexpected<const PbxDateTime*, const char*>;
    host.SetLinkState = Unexpected<int32_t>;

    EXPECT_EQ(library.run()(&host), 0);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"type 255 cleared", "stop?"}));

    // Each Run starts afresh.
    calls.names.clear();
    EXPECT_EQ(library.run()(&host), 0);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"type 255 cleared", "stop?"}));
}

}  // namespace
