#include "session/win1250.h"

#include <cerrno>
#include <cstring>

namespace pbxhost {

Win1250ToUtf8::Win1250ToUtf8() : converter_(iconv_open("UTF-8", "WINDOWS-1250")) {}

Win1250ToUtf8::~Win1250ToUtf8() {
    if (ok()) iconv_close(converter_);
}

std::string Win1250ToUtf8::operator()(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    size_t inLeft = std::strlen(text);
    if (!ok()) {
        // Without iconv every byte above ASCII is shown as unknown.
        for (size_t i = 0; i < inLeft; ++i)
            out += static_cast<unsigned char>(text[i]) < 0x80 ? std::string(1, text[i]) : std::string("\xEF\xBF\xBD");
        return out;
    }
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text);
    char buffer[256];
    while (inLeft > 0) {
        char* put = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converter_, &in, &inLeft, &put, &outLeft);
        out.append(buffer, static_cast<size_t>(put - buffer));
        if (result == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An undefined byte (0x81, 0x83, 0x88, 0x90, 0x98) or anything else
            // iconv cannot take: show it as unknown and go on after it.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(converter_, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

}  // namespace pbxhost
