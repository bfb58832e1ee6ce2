/*
 * Builds each message as one finished line and writes it under a mutex, so that lines from several
 * threads do not mix. Line, Warning, Problem and Stored all go through Write, which may hand the
 * raw text to the queue set by KeepIn and then prints the escaped text. Plain shares the mutex but
 * skips the queue, the prefix and the escaping.
 */
#include "common/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/host_time.h"

namespace pbxhost {

std::string ConsoleSafe(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A C1 control in UTF-8 is C2 followed by 80 to 9F; C2 A0 and above are printable and pass
        // unchanged.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c1) {
            const unsigned char code = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[code >> 4];
            out += kHex[code & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool WritesToJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0, inode = 0;
    if (stream == nullptr || std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    // The variable is inherited and stays set after a redirection, so it counts only when a
    // descriptor really is that stream.
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info {};
        if (fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode) return true;
    }
    return false;
}

void Console::Write(std::FILE* to, char priority, const std::string& text, const std::string& at, bool keep) {
    LineQueue* kept = kept_.load();
    // Queued unescaped, before mutex_ is taken, so a thread never holds the console's and the
    // queue's locks together.
    if (keep && kept != nullptr) kept->Add(text, at);
    std::string line;
    if (journal_) line = std::string("<") + priority + ">";
    else line = (at.empty() ? IsoNow() : ConsoleSafe(at)) + "  ";
    line += ConsoleSafe(text) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(line.c_str(), to);
    std::fflush(to);
}

void Console::Line(const std::string& text, const std::string& at) { Write(out_, '6', text, at); }

void Console::Warning(const std::string& text, const std::string& at) { Write(out_, '4', text, at); }

void Console::Problem(const std::string& text, const std::string& at) { Write(err_, '3', text, at); }

void Console::Stored(const std::string& text, const std::string& at) { Write(out_, '6', text, at, false); }

void Console::Plain(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

}  // namespace pbxhost
