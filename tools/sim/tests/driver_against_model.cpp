/*
 * Joins the real driver to the exchange model on one virtual clock, so minutes of line time pass
 * without real waiting. Bytes the driver writes go on to the model; a read takes the model's next
 * byte or, if there is none, moves the clock on by the read time-out. Commands wait in a queue and
 * are handed over through the host's callback. RunUntil sets the stop condition before it starts
 * the driver, and a call the host received can then be compared with the record the model sent.
 */
#include "driver_against_model.h"

#include <gtest/gtest.h>

#include "support/host_wiring.h"
#include "virtual_wall_clock.h"

namespace simtest {

ModelHost::ModelHost(pbxtest::VirtualPlatform& platform, pbxsim::ExchangeModel& model, const int64_t& readTimeoutMs)
    : FakeHost(&platform), platform_(platform), model_(model), readTimeoutMs_(readTimeoutMs) {
    pbxtest::WireHost(host, *this);
}

int32_t ModelHost::ReadByte(unsigned char* byte) {
    uint8_t next;
    if (model_.NextByteForDriver(next, platform_.NowMs())) {
        // The base class serves its reads from this list, so one entry, a byte or kNoByte, is
        // added just before it is asked.
        reads.push_back(next);
    } else {
        platform_.Advance(readTimeoutMs_);
        reads.push_back(pbxtest::kNoByte);
    }
    return FakeHost::ReadByte(byte);
}

int32_t ModelHost::WriteBytes(const unsigned char* bytes, int32_t count) {
    const int32_t result = FakeHost::WriteBytes(bytes, count);
    // A write the fake host fails never reaches the model, as if the bytes had been lost.
    if (result == 0)
        for (int32_t i = 0; i < count; ++i) model_.OnDriverByte(bytes[i], platform_.NowMs());
    return result;
}

DriverAgainstModel::DriverAgainstModel(pbxsim::SimSettings settings) : model(std::move(settings)) {
    platform.SetClock(2024, 3, 15, 6, 25, 0);
    host.exchangeType = model.settings().exchangeType;
    UseVirtualClock(model, platform);
    host.getNextCommand = [this](CommandRecord& record) { return PlaceCommand(record); };
}

int32_t DriverAgainstModel::PlaceCommand(CommandRecord& record) {
    if (record.pending) return 0;  // a repeat: the same command again
    if (commands.empty()) return -1;
    // The record gets pointers into placed_, not copies, so the strings must live on while the
    // driver repeats the command. They change only when the next one is placed.
    placed_ = commands.front();
    commands.pop_front();
    record.pending = 1;
    record.commandCode = placed_.code.c_str();
    record.extension = placed_.extension.c_str();
    record.classCode = placed_.classCode.c_str();
    record.wakeUpTime = pbx::MakeDateTime(2024, 3, 15, placed_.hour, placed_.minute, 0);
    record.attemptCount = 0;
    return 0;
}

void DriverAgainstModel::RunUntil(const std::function<bool()>& done, int64_t limitMs) {
    startMs_ = platform.NowMs();
    host.shouldStop = [this, done, limitMs] { return (done() || ElapsedMs() > limitMs) ? 1 : 0; };
    host.Run();
}

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void ExpectCallMatches(const pbxsim::ReportEntry& report, const pbxtest::ReportedCall& call, bool cil2) {
    const std::string payload = report.body.substr(7);
    EXPECT_EQ(call.callingExtension, Trim(payload.substr(12, 4))) << report.id;
    EXPECT_EQ(call.pulses, std::stoi(payload.substr(23, 4))) << report.id;
    EXPECT_EQ(call.dialledNumber, Trim(payload.substr(33, cil2 ? 21 : 24))) << report.id;
    // The duration is one hour digit, two of minutes and two of seconds: "10230" is 3600 + 120 +
    // 30 = 3750 seconds. The host reports it as a fraction of a day, hence the factor 86400.
    const int seconds = (payload[17] - '0') * 3600 + std::stoi(payload.substr(18, 2)) * 60 + std::stoi(payload.substr(20, 2));
    EXPECT_NEAR(call.callDuration.days * 86400.0, seconds, 1e-3) << report.id;
}

int DriverAgainstModel::Count(const std::string& event) const {
    int n = 0;
    for (const std::string& e : host.events)
        if (e == event) ++n;
    return n;
}

}  // namespace simtest
