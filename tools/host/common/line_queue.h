// The host's own console lines on their way to the log table. Any thread
// adds; the thread that writes the reports takes them between reports, so a
// line never waits on the database and a report never waits on a line.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace pbxhost {

struct QueuedLine {
    std::string source;  // "link" for the link's notices, else "host"
    std::string text, at;
};

class LineQueue {
public:
    // Beyond kMost waiting a line is dropped and counted: log lines are not
    // worth the memory of a flood.
    static constexpr size_t kMost = 1000;
    void Add(const std::string& text, const std::string& at);
    // At most most lines, oldest first; a note of the lines dropped since
    // the last take comes first.
    std::vector<QueuedLine> Take(size_t most);

private:
    std::mutex mutex_;
    std::vector<QueuedLine> lines_;
    size_t dropped_ = 0;
};

}  // namespace pbxhost
