#include "driver_against_model.h"

#include "virtual_wall_clock.h"

namespace simtest {
namespace {

DriverAgainstModel* g_current = nullptr;

}  // namespace

DriverAgainstModel::DriverAgainstModel(pbxsim::SimSettings settings) : model(std::move(settings)) {
    platform.SetClock(2024, 3, 15, 6, 25, 0);
    host.exchangeType = model.settings().exchangeType;
    UseVirtualClock(model, platform);
    fakeRead_ = host.host.ReadByte;
    fakeWrite_ = host.host.WriteBytes;
    host.host.ReadByte = &DriverAgainstModel::ReadByte;
    host.host.WriteBytes = &DriverAgainstModel::WriteBytes;
    host.getNextCommand = [this](CommandRecord& record) { return PlaceCommand(record); };
    g_current = this;
}

DriverAgainstModel::~DriverAgainstModel() { g_current = nullptr; }

int32_t PBX_CALL DriverAgainstModel::ReadByte(void* context, unsigned char* byte) {
    DriverAgainstModel& self = *g_current;
    uint8_t next;
    if (self.model.NextByteForDriver(next, self.platform.NowMs())) {
        self.host.reads.push_back(next);
    } else {
        self.platform.Advance(self.readTimeoutMs);
        self.host.reads.push_back(pbxtest::kNoByte);
    }
    return self.fakeRead_(context, byte);
}

int32_t PBX_CALL DriverAgainstModel::WriteBytes(void* context, const unsigned char* bytes, int32_t count) {
    DriverAgainstModel& self = *g_current;
    const int32_t result = self.fakeWrite_(context, bytes, count);
    if (result == 0)
        for (int32_t i = 0; i < count; ++i) self.model.OnDriverByte(bytes[i], self.platform.NowMs());
    return result;
}

int32_t DriverAgainstModel::PlaceCommand(CommandRecord& record) {
    if (record.pending) return 0;  // a repeat: the same command again
    if (commands.empty()) return -1;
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

int DriverAgainstModel::Count(const std::string& event) const {
    int n = 0;
    for (const std::string& e : host.events)
        if (e == event) ++n;
    return n;
}

}  // namespace simtest
