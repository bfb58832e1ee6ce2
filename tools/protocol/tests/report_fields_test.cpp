// Report fields at the driver's offsets and by its conversion rules.
#include "protocol/report_fields.h"

#include <gtest/gtest.h>

using namespace pbxproto;

namespace {

// The call of the driver's own example: 15 March 2024 14:05, from 101, to
// 021, 0:02:30, 3 pulses, type a at offset 58 (54 with CIL2).
std::string CallPayload(bool cil2, char type = 'a') {
    std::string p = "240315 1405 101  00230 0003      021" + std::string(21, ' ');
    // The text so far is 57 bytes long; without the two added here, offset 58 would lie outside
    // the string.
    p.resize(59, ' ');
    p[cil2 ? 54 : 58] = type;
    return p;
}

TEST(ReportFields, CallRecordInEachLayout) {
    for (bool cil2 : {false, true}) {
        SCOPED_TRACE(cil2 ? "CIL2" : "other");
        const DecodedCall c = DecodeCall(CallPayload(cil2), cil2);
        EXPECT_EQ(c.year, 2024);
        EXPECT_EQ(c.month, 3);
        EXPECT_EQ(c.day, 15);
        EXPECT_EQ(c.hour, 14);
        EXPECT_EQ(c.minute, 5);
        EXPECT_TRUE(c.validTime);
        // The field is four wide and keeps its blank, unlike the dialled number below.
        EXPECT_EQ(c.callingExtension, "101 ");
        // From the digits 0, 02 and 30: 0 * 3600 + 2 * 60 + 30.
        EXPECT_EQ(c.durationSeconds, 150);
        EXPECT_EQ(c.pulses, 3);
        EXPECT_EQ(c.dialledNumber, "021");
        EXPECT_EQ(c.callType, 'a');
        EXPECT_TRUE(c.reported);
    }
    EXPECT_FALSE(DecodeCall(CallPayload(false, '7'), false).accepted) << "a type the driver drops";
    // 52 bytes end before offset 58, so the type stays 0.
    EXPECT_EQ(DecodeCall(CallPayload(false).substr(0, 52), false).callType, 0) << "no byte past the payload";
    std::string idle = CallPayload(false);
    // Both replacements keep the length, so the type stays at 58 and the call is still accepted;
    // only the zero pulses and duration stop the report.
    idle.replace(17, 5, "00000").replace(23, 4, "0000");
    EXPECT_FALSE(DecodeCall(idle, false).reported) << "no pulses and no duration: logged only";
}

TEST(ReportFields, WakeUpStatus) {
    // 16 characters and 64 blanks put "0630" at offset 80 and the status at 85. The 0600 at offset
    // 7 must not be taken for the wake-up time.
    std::string p = "241231 0600 1205" + std::string(64, ' ') + "0630 N";
    const DecodedWakeUp w = DecodeWakeUp(p);
    EXPECT_EQ(w.year, 2024);
    EXPECT_EQ(w.month, 12);
    EXPECT_EQ(w.day, 31);
    EXPECT_EQ(w.extension, "1205");
    EXPECT_EQ(w.hour, 6);
    EXPECT_EQ(w.minute, 30);
    EXPECT_EQ(w.status, "N");
    // The least "42" body is 92 bytes; less the 7 before the payload, 85 remain, which end just
    // before the status.
    EXPECT_EQ(DecodeWakeUp(p.substr(0, 85)).status, "") << "a \"42\" report too short for its status";
}

}  // namespace
