// A serial device set up with termios: raw bytes, no flow control.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "link/byte_link.h"

namespace pbxhost {

enum class Parity { kNone, kEven, kOdd };

struct SerialSettings {
    std::string device;
    int baud = 9600;
    int dataBits = 8;
    Parity parity = Parity::kNone;
    int stopBits = 1;
};

// The speeds a line can be set to, slowest first.
const std::vector<int>& SupportedBauds();
bool IsSupportedBaud(int baud);

// The line settings applied to a device's terminal attributes.
bool ApplyLineSettings(const SerialSettings& settings, struct termios& tio);

// Null with a message when the device cannot be opened or set up.
std::unique_ptr<ByteLink> OpenSerial(const SerialSettings& settings, LinkNotice notice, std::string& error);

}  // namespace pbxhost
