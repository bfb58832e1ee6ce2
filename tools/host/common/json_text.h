// JSON as the host writes it: documents built with nlohmann-json, text that
// is not UTF-8 replaced (a text from the exchange or the database may hold
// any byte), and a line end.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace pbxhost {

enum class JsonLayout {
    kIndented,  // two blanks a level, for a person reading the API
    kOneLine,   // for a script reading a line
};

// Document is nlohmann::json (members by name) or nlohmann::ordered_json
// (members in the order they were added).
template <typename Document>
std::string JsonText(const Document& document, JsonLayout layout) {
    const int indent = layout == JsonLayout::kIndented ? 2 : -1;
    return document.dump(indent, ' ', false, Document::error_handler_t::replace) + "\n";
}

}  // namespace pbxhost
