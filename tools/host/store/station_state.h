// What the running host tells other processes of its link: one row, written
// by the store's SaveStationState and read back here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/reader.h"

namespace pbxhost {

struct StationStateRow {
    bool driverRunning = false;
    std::string link;        // a LinkCondition name (live_state.h)
    std::string linkSince;   // empty: not known
    std::string linkDetail;
    int64_t hostPid = 0;
    std::string startedAt;
    std::string updatedAt;   // read back only: the store sets it at each save
};

// None when no host has written it yet.
bool ReadStationState(Reader& reader, std::optional<StationStateRow>& row, std::string& error);

}  // namespace pbxhost
