// A report the host refuses: the decoder asks ShouldStop, and ends the run
// only when that says stop. The same rule for both decoders.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "report_payloads.h"
#include "reports/call_record.h"
#include "reports/wake_up_status.h"
#include "support/fake_host.h"

namespace {

using reportstest::CallFields;
using reportstest::WakeUpFields;

// One decoder under test: the event its report leaves in the fake, how to make the host answer
// that report with a given result, and how to run it on a valid payload.
struct Decoder {
    const char* event;
    std::function<void(pbxtest::FakeHost&, int32_t)> refuseWith;
    std::function<int32_t(pbxtest::FakeHost&)> decode;
};

TEST(ReportRefusal, RefusalAsksShouldStop) {
    const Decoder decoders[] = {
        {"call",
         [](pbxtest::FakeHost& fake, int32_t result) {
             // The result is captured by value because this handler runs later, after refuseWith
             // has returned.
             fake.reportCallResult = [result](const pbxtest::ReportedCall&) { return result; };
         },
         [](pbxtest::FakeHost& fake) {
             // A named local, as the message only points into it and it must last through the
             // decoding.
             std::string payload = CallFields{}.Payload();
             return pbx::DecodeCallRecord(fake.Context(), reportstest::Message("00", payload), pbx::kHotelCil);
         }},
        {"wakeup",
         [](pbxtest::FakeHost& fake, int32_t result) {
             fake.reportWakeUpResult = [result](const pbxtest::ReportedWakeUp&) { return result; };
         },
         [](pbxtest::FakeHost& fake) {
             std::string payload = WakeUpFields{}.Payload();
             return pbx::DecodeWakeUpStatus(fake.Context(), reportstest::Message("41", payload));
         }},
    };
    struct Case {
        int32_t reportResult;
        int stopAfter;
        int32_t result;
        std::vector<std::string> tail;  // after the report, the log line before it left out
    };
    // The first row would stop if asked, so its empty tail proves that an accepted report asks
    // nothing. With {1, -1} the host refuses but the answer is "stop? 0", giving 0. The negative
    // results show that anything other than 0 counts as a refusal, not just 1.
    const Case cases[] = {
        {0, 0, 0, {}},
        {1, -1, 0, {"stop? 0"}},
        {1, 0, -1, {"stop? 1"}},
        {-1, 0, -1, {"stop? 1"}},
        {-5, 0, -1, {"stop? 1"}},
    };
    for (const Decoder& d : decoders) {
        for (const Case& c : cases) {
            // Fresh for every pair, so neither events nor the count of stop checks carry over.
            pbxtest::VirtualPlatform platform;
            pbxtest::FakeHost fake(&platform);
            d.refuseWith(fake, c.reportResult);
            fake.stopAfterChecks = c.stopAfter;
            EXPECT_EQ(d.decode(fake), c.result) << d.event << " " << c.reportResult;
            std::vector<std::string> expected{d.event};
            expected.insert(expected.end(), c.tail.begin(), c.tail.end());
            ASSERT_FALSE(fake.events.empty());
            // Skips the decoder's log line at the front; the assertion above keeps begin() + 1
            // within the list.
            EXPECT_EQ(std::vector<std::string>(fake.events.begin() + 1, fake.events.end()), expected)
                << d.event << " " << c.reportResult;
        }
    }
}

}  // namespace
