// A serial device set up with termios: raw bytes, no flow control.
#pragma once

#include <memory>
#include <string>

#include "byte_link.h"

namespace pbxhost {

enum class Parity { kNone, kEven, kOdd };

struct SerialSettings {
    std::string device;
    int baud = 9600;
    int dataBits = 8;
    Parity parity = Parity::kNone;
    int stopBits = 1;
};

bool IsSupportedBaud(int baud);

// Null with a message when the device cannot be opened or set up.
std::unique_ptr<ByteLink> OpenSerial(const SerialSettings& settings, LinkNotice notice, std::string& error);

}  // namespace pbxhost
