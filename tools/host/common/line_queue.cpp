#include "common/line_queue.h"

#include <algorithm>
#include <iterator>

#include "common/host_time.h"

namespace pbxhost {
namespace {

// The log table knows the driver, the link and the host: the link's own
// notices are "link: ...", every other line is the host's.
std::string SourceOf(const std::string& text) { return text.rfind("link: ", 0) == 0 ? "link" : "host"; }

}  // namespace

void LineQueue::Add(const std::string& text, const std::string& at) {
    QueuedLine line{SourceOf(text), text, at.empty() ? IsoNow() : at};
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.size() >= kMost) {
        ++dropped_;
        return;
    }
    lines_.push_back(std::move(line));
}

std::vector<QueuedLine> LineQueue::Take(size_t most) {
    std::vector<QueuedLine> out;
    std::lock_guard<std::mutex> lock(mutex_);
    if (dropped_ > 0) {
        out.push_back({"host", "host: " + std::to_string(dropped_) + " line(s) shown but not kept in the log", IsoNow()});
        dropped_ = 0;
    }
    const size_t n = std::min(most, lines_.size());
    out.insert(out.end(), std::make_move_iterator(lines_.begin()),
               std::make_move_iterator(lines_.begin() + static_cast<std::ptrdiff_t>(n)));
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

}  // namespace pbxhost
