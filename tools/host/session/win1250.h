// The driver's texts are Windows-1250; the host prints and stores UTF-8.
#pragma once

#include <iconv.h>

#include <string>

namespace pbxhost {

class Win1250ToUtf8 {
public:
    Win1250ToUtf8();
    ~Win1250ToUtf8();
    Win1250ToUtf8(const Win1250ToUtf8&) = delete;
    Win1250ToUtf8& operator=(const Win1250ToUtf8&) = delete;

    bool ok() const { return converter_ != reinterpret_cast<iconv_t>(-1); }

    // Bytes the code page leaves undefined become U+FFFD, so no text is
    // ever dropped or cut. Not for use from two threads at once.
    std::string operator()(const char* text);

private:
    iconv_t converter_;
};

}  // namespace pbxhost
