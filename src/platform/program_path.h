// The running program's path, read once for every run in the process: it
// does not change while the program runs, and the trace asks for it at every
// byte.
#pragma once

#include <cstddef>
#include <cstring>

namespace pbx {

template <size_t Capacity>
class ProgramPath {
public:
    // read(text, Capacity) writes the path and gives its length: 0 when the
    // path cannot be had, Capacity or more when it does not fit.
    template <class Read>
    explicit ProgramPath(Read read) {
        const size_t length = read(text_, Capacity);
        if (length > 0 && length < Capacity) {
            text_[length] = '\0';
            length_ = length;
        }
    }

    // False when there is no path or it does not fit in size bytes with its terminator.
    bool CopyTo(char* out, size_t size) const {
        if (length_ == 0 || length_ >= size) return false;
        std::memcpy(out, text_, length_ + 1);
        return true;
    }

private:
    char text_[Capacity];
    size_t length_ = 0;
};

}  // namespace pbx
