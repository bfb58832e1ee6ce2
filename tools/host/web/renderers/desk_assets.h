// The page's style and script, built into the program: nothing is fetched
// from elsewhere.
#pragma once

#include <string_view>

namespace pbxhost {

struct DeskAsset {
    std::string_view type;
    std::string_view body;
};

// The asset of the exact name ("desk.css"), or null.
const DeskAsset* FindDeskAsset(std::string_view name);

}  // namespace pbxhost
