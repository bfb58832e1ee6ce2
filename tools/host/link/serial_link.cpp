/*
 * Opens a terminal device, sets it to raw bytes at the wanted speed and framing, and hands it to
 * an FdLink. OpenSerial checks the settings before it touches the device, then reads the current
 * attributes, lets ApplyLineSettings change them and writes them back. Each failure after open()
 * closes the descriptor, as the FdLink owns it only from the last step on.
 */
#include "link/serial_link.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/fd_link.h"

namespace pbxhost {
namespace {

// The one table behind the check, the conversion and the list of speeds. Its order is the order
// SupportedBauds gives out, so a new row belongs in its place by speed.
const struct {
    int baud;
    speed_t speed;
} kSpeeds[] = {{300, B300},     {600, B600},     {1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
               {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};

bool SpeedOf(int baud, speed_t& speed) {
    for (const auto& s : kSpeeds) {
        if (s.baud == baud) {
            speed = s.speed;
            return true;
        }
    }
    return false;
}

// Anything but 5, 6 or 7 becomes eight bits; the range check is OpenSerial's.
tcflag_t SizeOf(int dataBits) {
    switch (dataBits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

}  // namespace

const std::vector<int>& SupportedBauds() {
    static const std::vector<int> bauds = [] {
        std::vector<int> all;
        for (const auto& s : kSpeeds) all.push_back(s.baud);
        return all;
    }();
    return bauds;
}

bool IsSupportedBaud(int baud) {
    speed_t ignored;
    return SpeedOf(baud, ignored);
}

bool ApplyLineSettings(const SerialSettings& s, struct termios& tio) {
    speed_t speed;
    // An unknown speed returns before tio is changed.
    if (!SpeedOf(s.baud, speed)) return false;
    cfmakeraw(&tio);
    // cfmakeraw leaves CS8 set, and the size is a field of bits: CS7 put on top of CS8 would still
    // read as CS8, so the field is emptied first.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= SizeOf(s.dataBits) | CLOCAL | CREAD;
    if (s.parity != Parity::kNone) tio.c_cflag |= PARENB;
    // PARENB alone means even parity; PARODD turns it to odd.
    if (s.parity == Parity::kOdd) tio.c_cflag |= PARODD;
    if (s.stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    if (s.parity != Parity::kNone) tio.c_iflag |= INPCK;
    // One byte at least, no inter-byte timer: with O_NONBLOCK an idle line
    // then reads EAGAIN, and the wait is poll()'s.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return cfsetispeed(&tio, speed) == 0 && cfsetospeed(&tio, speed) == 0;
}

std::unique_ptr<ByteLink> OpenSerial(const SerialSettings& s, LinkNotice notice, std::string& error) {
    if (!IsSupportedBaud(s.baud) || s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2)) {
        error = "unsupported serial settings";
        return nullptr;
    }
    // Non-blocking, so that opening does not wait for a carrier.
    const int fd = open(s.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = s.device + ": " + std::strerror(errno);
        return nullptr;
    }
    struct termios tio {};
    // Refuses an ordinary file or a pipe, which open() accepts but which has no line settings.
    if (!isatty(fd) || tcgetattr(fd, &tio) != 0) {
        error = s.device + ": not a serial device";
        close(fd);
        return nullptr;
    }
    if (!ApplyLineSettings(s, tio) || tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = s.device + ": cannot set up the line: " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    // Drops what was queued before the new settings took hold, since it may have come in at
    // another speed.
    tcflush(fd, TCIOFLUSH);
    const char* parity = s.parity == Parity::kNone ? "N" : s.parity == Parity::kEven ? "E" : "O";
    // With the default settings the text after the device's name is "9600 8N1".
    const std::string description =
        s.device + " " + std::to_string(s.baud) + " " + std::to_string(s.dataBits) + parity + std::to_string(s.stopBits);
    return std::make_unique<FdLink>(fd, description, std::move(notice));
}

}  // namespace pbxhost
