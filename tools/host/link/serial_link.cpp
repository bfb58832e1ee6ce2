#include "link/serial_link.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/fd_link.h"

namespace pbxhost {
namespace {

bool SpeedOf(int baud, speed_t& speed) {
    switch (baud) {
        case 300: speed = B300; return true;
        case 600: speed = B600; return true;
        case 1200: speed = B1200; return true;
        case 2400: speed = B2400; return true;
        case 4800: speed = B4800; return true;
        case 9600: speed = B9600; return true;
        case 19200: speed = B19200; return true;
        case 38400: speed = B38400; return true;
        case 57600: speed = B57600; return true;
        case 115200: speed = B115200; return true;
        case 230400: speed = B230400; return true;
        default: return false;
    }
}

tcflag_t SizeOf(int dataBits) {
    switch (dataBits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

}  // namespace

bool IsSupportedBaud(int baud) {
    speed_t ignored;
    return SpeedOf(baud, ignored);
}

bool ApplyLineSettings(const SerialSettings& s, struct termios& tio) {
    speed_t speed;
    if (!SpeedOf(s.baud, speed)) return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= SizeOf(s.dataBits) | CLOCAL | CREAD;
    if (s.parity != Parity::kNone) tio.c_cflag |= PARENB;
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
    tcflush(fd, TCIOFLUSH);
    const char* parity = s.parity == Parity::kNone ? "N" : s.parity == Parity::kEven ? "E" : "O";
    const std::string description =
        s.device + " " + std::to_string(s.baud) + " " + std::to_string(s.dataBits) + parity + std::to_string(s.stopBits);
    return std::make_unique<FdLink>(fd, description, std::move(notice));
}

}  // namespace pbxhost
