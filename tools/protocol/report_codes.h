// The report codes the driver takes, with the least body length of each.
#pragma once

#include <string>

namespace pbxproto {

// The least body length the driver takes for a code; -1 for a code it does not know.
int MinimumBodyLength(const std::string& code);

// Codes whose report the driver hands to the host, a call record ("00") or a
// wake-up report ("40", "41", "42"), each through a report callback.
bool ReachesHost(const std::string& code);

// Codes whose report the driver answers with a second ACK after logging it
// ("43", "44" and the codes it takes but does not support).
bool GetsSecondAck(const std::string& code);

}  // namespace pbxproto
