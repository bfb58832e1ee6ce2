/*
 * Small helpers that read typed values out of a request and write the common kinds of answer. The
 * readers leave the choice of a default to the caller.
 */
#include "web/server/desk_forms.h"

#include "common/host_time.h"

namespace pbxhost {

std::string Today() { return IsoNow().substr(0, 10); }

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<std::string> Param(const DeskRequest& req, const std::string& name) {
    // Keeps an absent parameter (nullopt) apart from one sent empty.
    if (!req.has_param(name.c_str())) return std::nullopt;
    return req.get_param_value(name.c_str());
}

bool NumberParam(const DeskRequest& req, const char* name, int low, int high, int& value, DeskSay& error) {
    if (!req.has_param(name)) return true;
    const std::string text = req.get_param_value(name);
    // Nine digits at most, so stoi cannot overflow an int. A sign is no digit: "-5" is refused
    // even where low is negative. On absence or refusal, value keeps what the caller put there.
    bool digits = !text.empty() && text.size() <= 9;
    for (unsigned char c : text) digits = digits && c >= '0' && c <= '9';
    const int parsed = digits ? std::stoi(text) : -1;
    if (!digits || parsed < low || parsed > high) {
        error = {&DeskMessages::wholeNumber, {name, std::to_string(low), std::to_string(high)}};
        return false;
    }
    value = parsed;
    return true;
}

DeskLanguage RequestLanguage(const DeskRequest& req, DeskLanguage fallback) {
    return ChooseLanguage(Param(req, "lang"), CookieValue(req.get_header_value("Cookie"), kLanguageCookie),
                          req.get_header_value("Accept-Language"), fallback);
}

void Plain(DeskResponse& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void Json(DeskResponse& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json; charset=utf-8");
}

void SeeOther(DeskResponse& res, const std::string& where) {
    // A 303 makes the browser fetch the new address with GET, even after a POST.
    res.status = 303;
    res.set_header("Location", where);
}

}  // namespace pbxhost
