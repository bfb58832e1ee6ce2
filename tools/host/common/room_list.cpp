/*
 * Turns a list of rooms and ranges into pairs of numbers, then tests a room against them or lists
 * them. Parse replaces the caller's list only when every item is good. Rooms are compared as
 * numbers, so "0101" matches 101 and Each writes it without the zero.
 */
#include "common/room_list.h"

#include <cstdlib>

namespace pbxhost {
namespace {

bool Room(const std::string& text, int& number) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    number = std::atoi(text.c_str());
    return true;
}

}  // namespace

bool RoomList::Parse(const std::string& text, RoomList& list, std::string& error) {
    RoomList parsed;
    parsed.text = text;
    std::string item;
    for (size_t i = 0; i <= text.size(); ++i) {
        // One step past the end reads as a comma, so the last item is closed like the others.
        const char c = i < text.size() ? text[i] : ',';
        if (c != ',' && c != ' ' && c != '\t') {
            item += c;
            continue;
        }
        // Separators in a row, as in "101, 102", make no item.
        if (item.empty()) continue;
        const size_t dash = item.find('-');
        int first = 0, last = 0;
        // A single room becomes a range with equal ends. "101-105-110" fails, because "105-110" is
        // no room.
        const bool ok = dash == std::string::npos ? Room(item, first) && Room(item, last)
                                                  : Room(item.substr(0, dash), first) && Room(item.substr(dash + 1), last);
        if (!ok || last < first) {
            error = "'" + item + "' is not a room (1 to 4 digits) or a range of rooms (101-130)";
            return false;
        }
        parsed.ranges_.emplace_back(first, last);
        item.clear();
    }
    if (parsed.ranges_.empty()) {
        error = "no rooms given";
        return false;
    }
    list = parsed;
    return true;
}

bool RoomList::Holds(const std::string& room) const {
    int number = 0;
    if (!Room(room, number)) return false;
    for (const auto& [first, last] : ranges_)
        if (number >= first && number <= last) return true;
    return false;
}

std::vector<std::string> RoomList::Each() const {
    std::vector<std::string> rooms;
    // The limit of 5000 covers all ranges together; overlapping ranges repeat rooms, so "1-3,2"
    // gives 1, 2, 3, 2.
    for (const auto& [first, last] : ranges_)
        for (int n = first; n <= last && rooms.size() < 5000; ++n) rooms.push_back(std::to_string(n));
    return rooms;
}

}  // namespace pbxhost
