// The forms of a request's values (a parameter, a whole number, the
// visitor's language) and of an answer (a line of text, JSON, a redirect),
// for the gate and the routes alike.
#pragma once

#include <optional>
#include <string>

#include "web/server/desk_http.h"
#include "web/texts/desk_texts.h"

namespace pbxhost {

std::string Today();
bool StartsWith(const std::string& text, const char* prefix);

std::optional<std::string> Param(const DeskRequest& req, const std::string& name);
// True when the parameter is absent or a whole number from low to high (then
// in value); false with a message for the client otherwise.
bool NumberParam(const DeskRequest& req, const char* name, int low, int high, int& value, DeskSay& error);

// The visitor's language, chosen as ChooseLanguage says from the request.
DeskLanguage RequestLanguage(const DeskRequest& req, DeskLanguage fallback);

// A line of plain text.
void Plain(DeskResponse& res, int status, const std::string& text);
void Json(DeskResponse& res, int status, const std::string& body);
void SeeOther(DeskResponse& res, const std::string& where);

}  // namespace pbxhost
