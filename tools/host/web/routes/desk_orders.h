// An order from the fields of a form or of an API call, checked as strictly
// as a command line.
#pragma once

#include <string>

#include "common/order_text.h"
#include "web/texts/desk_texts.h"

namespace pbxhost {

// kind is class, wake or cancel; value is the class code or HH:MM. False
// with a message for the page when the order is not good.
bool OrderFromFields(const std::string& kind, const std::string& extension, const std::string& value,
                     HostOrder& command, DeskSay& message);
// The same, its message in English.
bool OrderFromFields(const std::string& kind, const std::string& extension, const std::string& value,
                     HostOrder& command, std::string& message);

}  // namespace pbxhost
