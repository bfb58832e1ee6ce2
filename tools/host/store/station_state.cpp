/*
 * Fetches the single station_state row through Reader::Select and copies it out, with NULL columns
 * turned into plain defaults.
 */
#include "store/station_state.h"

#include "store/sqlite_statement.h"

namespace pbxhost {

bool ReadStationState(Reader& reader, std::optional<StationStateRow>& row, std::string& error) {
    // Emptied first: true with no value means that no row was there, while false means that the
    // read failed.
    row.reset();
    return reader.Select(
        "SELECT driver_running, link, link_since, link_detail, host_pid, started_at, updated_at"
        " FROM station_state WHERE id = 1",
        [](Statement&) {},
        [&row](const Statement& s, std::string&) {
            StationStateRow r;
            r.driverRunning = s.Int(0) != 0;
            r.link = s.TextOr(1, "stopped");
            r.linkSince = s.TextOr(2, "");
            r.linkDetail = s.TextOr(3, "");
            r.hostPid = s.Int(4);
            r.startedAt = s.TextOr(5, "");
            r.updatedAt = s.TextOr(6, "");
            row = std::move(r);
            return true;
        },
        error);
}

}  // namespace pbxhost
