// The exchange model's wall clock read off a virtual platform, so that its
// calls and wake-ups come due in the driver's virtual time.
#pragma once

#include "common/date_time.h"
#include "exchange_model.h"
#include "support/virtual_platform.h"

namespace simtest {

inline void UseVirtualClock(pbxsim::ExchangeModel& model, pbxtest::VirtualPlatform& platform) {
    model.SetWallClock([&platform] {
        pbx::DateFields f{};
        pbx::ReadFields(platform.Now(), f);
        pbxclock::WallTime t;
        t.year = f.year;
        t.month = f.month;
        t.day = f.day;
        t.hour = f.hour;
        t.minute = f.minute;
        t.second = f.second;
        return t;
    });
}

}  // namespace simtest
