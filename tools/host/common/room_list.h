// The hotel's rooms as the rooms setting lists them: "101-130, 201-230,
// 305". With a list, a room outside it is worth a warning on the desk.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pbxhost {

class RoomList {
public:
    // Rooms and ranges of 1 to 4 digits, split by commas or blanks; false
    // with a message naming the bad part.
    static bool Parse(const std::string& text, RoomList& list, std::string& error);

    bool Empty() const { return ranges_.empty(); }
    bool Holds(const std::string& room) const;
    // Every room, in the order given (at most 5000: the list is for
    // suggestions).
    std::vector<std::string> Each() const;

    std::string text;  // as the setting wrote it

private:
    std::vector<std::pair<int, int>> ranges_;
};

}  // namespace pbxhost
