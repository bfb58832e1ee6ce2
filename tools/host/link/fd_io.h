// Reading and writing a file descriptor with a time limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pbxhost {

enum class IoResult { kDone, kTimedOut, kClosed };

// Waits up to timeoutMs for one byte. kClosed: end of file or an error.
IoResult ReadOneByte(int fd, uint8_t& byte, int timeoutMs);
// Writes all bytes, waiting up to timeoutMs in all for the line to take them.
IoResult WriteAll(int fd, const uint8_t* bytes, size_t count, int timeoutMs);
bool SetNonBlocking(int fd);

}  // namespace pbxhost
