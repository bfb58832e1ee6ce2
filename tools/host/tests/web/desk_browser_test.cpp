// The page in a real browser: headless Chromium, driven through
// chromedriver's WebDriver API, against a host that runs the simulator.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <tuple>

#include "common/host_time.h"
#include "store/store.h"
#include "web/renderers/desk_page.h"
#include "support/host_test_support.h"
#include "web/desk_process.h"

namespace pbxhost::testing {
namespace {

using nlohmann::json;

// Turns the base64 of a WebDriver answer back into bytes. Characters outside the alphabet, such as
// line breaks and the closing "=", are skipped, and fewer than eight bits left at the end are
// dropped. "TWE=" gives 19, 22 and 4: after 12 bits comes 77 ('M'), after 10 comes 97 ('a'), and
// the last two bits go.
std::string Base64Decode(const std::string& text) {
    std::string out;
    uint32_t value = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        value = ((value << 6) | static_cast<uint32_t>(v)) & 0xFFFFFF;  // never more than 24 bits pending
        bits += 6;
        // One byte at a time is enough: at most 6 bits stay pending after a byte, so a new
        // character brings the count to 12 at most.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}


// One WebDriver session of chromedriver.
class Browser {
public:
    // Both timeouts are in seconds. The read timeout is the long one because chromedriver answers
    // some commands only when the browser has finished them, such as loading a page.
    explicit Browser(int port) : client_("127.0.0.1", port) {
        client_.set_connection_timeout(10);
        client_.set_read_timeout(60);
    }

    // Sends one command and returns the "value" of the answer. Before Open has a session the path
    // goes out as it is; afterwards it is put under "/session/<id>". Nothing is thrown for a
    // failed command: a lost connection or an unreadable body comes back as an object with
    // "error", and WebDriver's own errors are objects in "value" too, so callers check the type of
    // what they get.
    json Call(const std::string& method, const std::string& path, const json& body = json::object()) {
        const std::string url = session_.empty() ? path : "/session/" + session_ + path;
        httplib::Result r = method == "GET"      ? client_.Get(url)
                            : method == "DELETE" ? client_.Delete(url)
                                                 : client_.Post(url, body.dump(), "application/json");
        if (!r) return json{{"error", "no answer from chromedriver"}};
        // With exceptions turned off, a body that is not JSON gives a discarded value, which the
        // next line tests for before anything is read from it.
        const json answer = json::parse(r->body, nullptr, false);
        if (answer.is_discarded() || !answer.contains("value")) return json{{"error", r->body}};
        return answer["value"];
    }

    // Asks for a session until chromedriver gives one, since its process may be running before it
    // listens. The pauses alone allow 50 times 200 ms, ten seconds. On failure the error holds the
    // last answer only, as each try overwrites it.
    bool Open(const std::string& chromium, const std::string& profile, std::string& error) {
        json args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1440,1400", "--user-data-dir=" + profile};
        if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses to start as root otherwise
        // In these braces a list of pairs that each begin with a string becomes a JSON object,
        // while the flat list of strings above becomes an array, which is the form the driver
        // wants for the arguments.
        const json caps = {{"capabilities",
                            {{"alwaysMatch",
                              {{"browserName", "chrome"},
                               {"goog:chromeOptions", {{"binary", chromium}, {"args", args}}}}}}}};
        for (int attempt = 0; attempt < 50 && session_.empty(); ++attempt) {
            const json v = Call("POST", "/session", caps);
            // From the moment the id is set, Call puts every path under this session, so nothing
            // but the request for a session may go before it.
            if (v.is_object() && v.contains("sessionId")) session_ = v["sessionId"];
            else error = v.dump();
            if (session_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return !session_.empty();
    }

    // Deleting the session ends its browser. The path is empty because Call already adds the
    // session's id, and clearing the id makes a second Close do nothing.
    void Close() {
        if (!session_.empty()) Call("DELETE", "");
        session_.clear();
    }

    // The element's id, or empty.
    std::string Find(const std::string& css) {
        const json v = Call("POST", "/element", {{"using", "css selector"}, {"value", css}});
        if (!v.is_object()) return "";
        // The standard names an element's key "element-" and a fixed identifier, so the prefix
        // finds it. An error answer is an object as well, but has no such key, and so ends as the
        // empty string like an element that is not there.
        for (const auto& item : v.items())
            if (item.key().rfind("element-", 0) == 0) return item.value();
        return "";
    }

    // The text as the browser renders it, with the capitals a style sets and without hidden parts.
    // A missing element, a hidden one and one replaced between the two calls all give the empty
    // string, which lets callers simply try again.
    std::string Text(const std::string& css) {
        const std::string id = Find(css);
        if (id.empty()) return "";
        const json v = Call("GET", "/element/" + id + "/text");
        return v.is_string() ? v.get<std::string>() : "";
    }

    // Waits until the element's text holds every one of the parts.
    std::string AwaitText(const std::string& css, const std::vector<std::string>& parts, int seconds) {
        std::string text;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The element is looked up afresh in each round, so a page that replaces its content
        // meanwhile does no harm. When time runs out the last text seen is returned, not an empty
        // one: callers must check it themselves, and can print it when the check fails.
        while (std::chrono::steady_clock::now() < until) {
            text = Text(css);
            bool all = true;
            for (const auto& p : parts) all = all && text.find(p) != std::string::npos;
            if (all) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return text;
    }

    // Keys are added to what the field already holds, as if typed by hand. A field that has a
    // value must be emptied first, as the bill's test does by script.
    void Type(const std::string& css, const std::string& text) {
        Call("POST", "/element/" + Find(css) + "/value", {{"text", text}});
    }
    void Click(const std::string& css) { Call("POST", "/element/" + Find(css) + "/click"); }
    // This sets the outer size of the window. The space for the page may be smaller, which is why
    // the tests compare with window.innerWidth and innerHeight and not with the numbers passed
    // here.
    void Resize(int width, int height) { Call("POST", "/window/rect", {{"width", width}, {"height", height}}); }
    // The text is run as the body of a function, so a value comes back only through "return".
    json Script(const std::string& body) { return Call("POST", "/execute/sync", {{"script", body}, {"args", json::array()}}); }
    std::string Screenshot() {
        const json v = Call("GET", "/screenshot");
        return v.is_string() ? Base64Decode(v.get<std::string>()) : "";
    }

private:
    httplib::Client client_;
    std::string session_;
};

// chromedriver and one session of it. A port free a moment ago may be taken
// before chromedriver binds it, and a loaded machine starts it slowly: a few
// tries, each on a port and a profile of its own.
class WebDriver {
public:
    // On success the driver and the session stay in the members for browser() to use. Each failed
    // try adds chromedriver's own error output to the error, so that the caller's assertion can
    // show it.
    bool Start(const std::string& driver, const std::string& chromium, const ScratchDir& dir, std::string& error) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int port = FreePort();
            const std::string out = dir.Path("driver" + std::to_string(attempt) + ".out");
            const std::string err = dir.Path("driver" + std::to_string(attempt) + ".err");
            process_ = std::make_unique<Process>(
                std::vector<std::string>{driver, "--port=" + std::to_string(port), "--allowed-ips=127.0.0.1"}, out,
                err);
            if (process_->started()) {
                browser_ = std::make_unique<Browser>(port);
                if (browser_->Open(chromium, dir.Path("profile" + std::to_string(attempt)), error)) return true;
                // The session's client goes before the process it talks to, and both are gone
                // before the next try makes new ones.
                browser_.reset();
            }
            error += " (chromedriver: " + ReadFile(err) + ")";
            process_.reset();
        }
        return false;
    }
    // To be called only after Start has returned true; until then there is no browser to refer to.
    Browser& browser() { return *browser_; }

private:
    std::unique_ptr<Process> process_;  // declared first, so the session closes before chromedriver goes
    std::unique_ptr<Browser> browser_;
};


// "HH:MM" so many hours after now.
std::string HoursAhead(int hours) {
    // The positions fit a time written as "YYYY-MM-DD HH:MM:SS": the hour at 11, the minutes at
    // 14. The hour wraps at midnight, so at 22:40 three hours ahead is 25 % 24 = 1, "01:40", which
    // is tomorrow's.
    const std::string now = IsoNow();
    const int hour = (std::stoi(now.substr(11, 2)) + hours) % 24;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%s", hour, now.substr(14, 2).c_str());
    return text;
}

// Follows one wake-up all the way: typed into the form, queued, confirmed by the simulated
// exchange, reported as answered, and at the end found in the host's output and its database. A
// second one, for a room of three digits, checks that the exchange's answer is matched to the
// room.
TEST(DeskBrowser, AWakeUpOrderedOnThePageReachesTheExchangeAndItsAnswerShows) {
    const std::string chromium = FindProgram("PBXLINK_CHROMIUM", {"chromium", "chromium-browser", "google-chrome"});
    const std::string driver = FindProgram("PBXLINK_CHROMEDRIVER", {"chromedriver"});
    if (chromium.empty() || driver.empty())
        GTEST_SKIP() << "no Chromium or chromedriver (install Debian's chromium and chromium-driver, or set "
                        "PBXLINK_CHROMIUM and PBXLINK_CHROMEDRIVER)";
    ScratchDir dir;
    // Port 0 lets the system pick a free port, so tests can run side by side. The host prints the
    // address it got, and the test reads it from the output file.
    Process host({PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"), "--commands", "/dev/null", "--http",
                  "127.0.0.1:0", "--read-timeout", "300", "--retry-interval", "2", "--sim-calls", "2",
                  "--sim-call-every", "3000", "--sim-wakeup-at-once", "--sim-verbose", "--pulse-price", "0.25",
                  "--currency", "EUR", "--duration", "170"},
                 dir.Path("host.out"), dir.Path("host.err"));
    ASSERT_TRUE(host.started());
    // The address found ends in a slash, so the paths below, such as "room/103", are added without
    // one.
    const std::string url = AwaitInFile(dir.Path("host.out"), R"(front desk at (http://127\.0\.0\.1:\d+/))", 30);
    ASSERT_FALSE(url.empty()) << ReadFile(dir.Path("host.out")) << ReadFile(dir.Path("host.err"));

    WebDriver web;
    std::string error;
    ASSERT_TRUE(web.Start(driver, chromium, dir, error)) << error;
    Browser& browser = web.browser();
    browser.Call("POST", "/url", {{"url", url}});

    // A charged call and the link's state, refreshed in place.
    const std::string calls = browser.AwaitText("#calls tbody", {" EUR"}, 60);
    EXPECT_NE(calls.find(" EUR"), std::string::npos) << calls;
    const std::string link = browser.AwaitText("#link", {"Exchange answering"}, 60);
    EXPECT_NE(link.find("Exchange answering"), std::string::npos) << link;

    // The form's fields are found by name inside the form, as other forms on the page may have
    // fields of the same name.
    browser.Type("#form-wake input[name=extension]", "1205");
    browser.Type("#form-wake input[name=value]", "07:45");
    browser.Click("#form-wake button");
    // The notice and the order say it in words, with the day it rings.
    const std::string ordered = "wake-up, room 1205, " + WakeUpDay(IsoNow(), "07:45") + " at 07:45";
    // The database is new with this test's directory, so the first order can be expected to have
    // number 1.
    EXPECT_NE(browser.AwaitText(".notice", {"Order 1 queued: " + ordered}, 30).find("queued"), std::string::npos);
    const std::string orders = browser.AwaitText("#orders", {ordered, "confirmed by the exchange"}, 90);
    EXPECT_NE(orders.find(ordered), std::string::npos) << orders;
    EXPECT_NE(orders.find("confirmed by the exchange"), std::string::npos) << orders;
    const std::string reports = browser.AwaitText("#wakeups", {"1205", "answered"}, 60);
    EXPECT_NE(reports.find("answered"), std::string::npos) << reports;

    // A room of three digits: the exchange's report pads it ("103 "), and its answer still shows, on the
    // room's page and in the list of wake-ups.
    browser.Call("POST", "/url", {{"url", url + "room/103"}});
    // Only the time is typed, because the form on a room's page already holds the room's number;
    // the next test checks that for room 1206.
    browser.Type("#form-wake input[name=value]", HoursAhead(2));
    browser.Click("#form-wake button");
    std::string room;
    // The page is loaded again by hand each second, for up to 60 rounds, until the answer is
    // there. The text is kept after the loop so the checks below look at the same state and can
    // print it.
    for (int i = 0; i < 60 && room.find("answered") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        browser.Call("POST", "/refresh");
        room = browser.Text("#room-wakeups");
    }
    EXPECT_NE(room.find("answered"), std::string::npos) << room;
    EXPECT_EQ(room.find("None yet."), std::string::npos) << room;
    EXPECT_NE(room.find("RECEIVED"), std::string::npos) << room;  // the heads in capitals, as the style sets them
    EXPECT_EQ(room.find("%S"), std::string::npos) << room;
    // The forms with data-confirm are the ones that cancel a wake-up. Once it has been answered
    // there is nothing left to cancel, so none may remain.
    EXPECT_EQ(browser.Script("return document.querySelectorAll('#room-wakeups form[data-confirm]').length"), 0);
    browser.Call("POST", "/url", {{"url", url}});
    const std::string tonight = browser.AwaitText("#tonight", {"103", "answered"}, 30);
    EXPECT_NE(tonight.find("answered"), std::string::npos) << tonight;
    EXPECT_EQ(tonight.find("no answer yet"), std::string::npos) << tonight;

    const std::string png = browser.Screenshot();
    // The eight bytes every PNG file starts with. An empty string, which Screenshot gives on
    // failure, passes through substr without an exception and simply fails the comparison.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::filesystem::create_directories(PBXLINK_DESK_ARTEFACTS);
    const std::string shot = std::string(PBXLINK_DESK_ARTEFACTS) + "/front-desk.png";
    std::ofstream(shot, std::ios::binary) << png;
    std::printf("screenshot: %s\n", shot.c_str());
    browser.Close();

    // The host is stopped and waited for before its output and database are read, so both are
    // complete. Exit code 0 shows that it took the signal as an orderly end.
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(60), 0);
    // The exchange took the order from the line.
    const std::string out = ReadFile(dir.Path("host.out"));
    EXPECT_NE(out.find("-> ACK: wake-up set for 1205 at 07:45"), std::string::npos) << out;
    // Exactly one row: the order was stored once and brought to its end, not repeated for the same
    // room.
    EXPECT_EQ(Count(dir.Path("host.db"), "SELECT count(*) FROM commands WHERE state = 'done' AND extension = '1205'"), 1);
}

// Writes a picture into the artefacts directory for people to look at. A directory that exists is
// no error, and a picture of the same name from an earlier run is replaced.
void Keep(const std::string& png, const std::string& name) {
    std::filesystem::create_directories(PBXLINK_DESK_ARTEFACTS);
    std::ofstream(std::string(PBXLINK_DESK_ARTEFACTS) + "/" + name, std::ios::binary) << png;
}


// A busy day's calls of room 101, stored before the host starts.
void StoreCalls(const std::string& database, int count) {
    std::string error;
    auto store = Store::Open(database, error);
    // A failed ASSERT leaves only this function, which is why it returns void; the test that
    // called it goes on.
    ASSERT_TRUE(store) << error;
    const std::string today = IsoNow().substr(0, 10);
    for (int i = 0; i < count; ++i) {
        CallRow row;
        char start[32];
        // Each call gets a second of its own from midnight on, so no two are the same: number 75
        // starts at 00:01:15. The check below insists that each one is stored as new.
        std::snprintf(start, sizeof start, "%s 00:%02d:%02d", today.c_str(), i / 60, i % 60);
        row.callStart = row.receivedAt = std::string(start);
        row.callingExtension = "101";
        row.dialledNumber = "09100" + std::to_string(1000 + i);
        row.durationSeconds = 60 + i;
        row.pulses = 1 + i % 3;
        ChargeCall(row, int64_t{250000}, "EUR");
        ASSERT_EQ(store->AddCall(row, error), Stored::kNew) << error;
    }
}

// Cards whose content is wider than the card: each as "id scrollWidth>clientWidth".
const char* kSidewaysCards =
    "return Array.from(document.querySelectorAll('.card, .card .scroll, .sheet')).filter(function (c) {"
    "  return c.scrollWidth > c.clientWidth + 1; }).map(function (c) {"
    "  return (c.id || c.className) + ' ' + c.scrollWidth + '>' + c.clientWidth; })";

// Goes through the page as a clerk would: both languages at five widths, then a wake-up ordered
// and cancelled, then a page left alone while new calls come in. The parts build on each other,
// since the language cookie, the order and the calls of one part are still there in the next.
TEST(DeskBrowser, EachLanguageFitsEveryWidthAndTonightsWakeUpIsCancelledOnTheExchange) {
    const std::string chromium = FindProgram("PBXLINK_CHROMIUM", {"chromium", "chromium-browser", "google-chrome"});
    const std::string driver = FindProgram("PBXLINK_CHROMEDRIVER", {"chromedriver"});
    if (chromium.empty() || driver.empty()) GTEST_SKIP() << "no Chromium or chromedriver";
    ScratchDir dir;
    // The calls are stored and the database is closed again before the host opens the same file.
    StoreCalls(dir.Path("host.db"), 80);
    Process host({PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"), "--commands", "/dev/null", "--http",
                  "127.0.0.1:0", "--read-timeout", "300", "--retry-interval", "2", "--sim-calls", "3",
                  "--sim-call-every", "2000", "--sim-verbose", "--pulse-price", "1234.5", "--currency", "EUR",
                  "--desk-language", "hr", "--duration", "170"},
                 dir.Path("host.out"), dir.Path("host.err"));
    ASSERT_TRUE(host.started());
    const std::string url = AwaitInFile(dir.Path("host.out"), R"(front desk at (http://127\.0\.0\.1:\d+/))", 30);
    ASSERT_FALSE(url.empty()) << ReadFile(dir.Path("host.err"));
    WebDriver web;
    std::string error;
    ASSERT_TRUE(web.Start(driver, chromium, dir, error)) << error;
    Browser& browser = web.browser();

    // The browser's Accept-Language (en-US) goes before the station's default, then each language asked for;
    // amounts grouped in its form. At 1234.50 a pulse a call with pulses costs thousands; wait for one,
    // whichever calls fall in today (after midnight the first ones are yesterday's).
    browser.Call("POST", "/url", {{"url", url}});
    EXPECT_EQ(browser.Script("return document.documentElement.lang"), "en");
    // The order matters: the check of the cookie further down expects the language asked for last,
    // English.
    for (const char* lang : {"hr", "en"}) {
        browser.Call("POST", "/url", {{"url", url + "?lang=" + lang}});
        EXPECT_EQ(browser.Script("return document.documentElement.lang"), lang);
        // At least one group of thousands is required, so smaller amounts do not count. Three
        // pulses at 1234.5 make 3703.5, which is "3.703,50 EUR" in Croatian and "3,703.50 EUR" in
        // English.
        const std::regex grouped(lang == std::string("hr") ? R"(\b\d{1,3}(\.\d{3})+,\d{2} EUR)"
                                                           : R"(\b\d{1,3}(,\d{3})+\.\d{2} EUR)");
        std::string calls;
        // The first round looks at the page as it was loaded, the later ones load it again. The
        // wait of one second returns at once when an amount is there and otherwise sets the pace
        // of the loop.
        for (int i = 0; i < 60 && !std::regex_search(calls, grouped); ++i) {
            if (i > 0) browser.Call("POST", "/refresh");
            calls = browser.AwaitText("#calls tbody", {" EUR"}, 1);
        }
        EXPECT_TRUE(std::regex_search(calls, grouped)) << calls;
        for (int width : {1440, 1280, 1024, 768, 400}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(width));
            browser.Resize(width, 1000);
            // Loaded again after the change of size, so that the page is judged as a visitor with
            // that window would get it, and not only as one who resized it.
            browser.Call("POST", "/refresh");
            browser.AwaitText("#calls", {"EUR"}, 30);
            const json sizes = browser.Script("return [document.documentElement.scrollWidth, window.innerWidth]");
            // A failed script gives an error object, so the form of the answer is checked before
            // its numbers are read.
            ASSERT_TRUE(sizes.is_array() && sizes.size() == 2) << sizes.dump();
            EXPECT_LE(sizes[0].get<int>(), sizes[1].get<int>());
            // Nor inside a card: every column of the orders, the calls and the rest in view.
            EXPECT_EQ(browser.Script(kSidewaysCards), json::array()) << browser.Script(kSidewaysCards).dump();
            // The wake-up form within a screen and a half, however many calls the day had.
            const json form = browser.Script(
                "return [document.getElementById('form-wake').getBoundingClientRect().bottom + window.scrollY,"
                " window.innerHeight]");
            // The bottom edge is measured from the top of the document, as the scroll position is
            // added to the place in the window. With 900 pixels of height for the page, the form
            // must end by 1350.
            EXPECT_LE(form[0].get<double>(), 1.5 * form[1].get<double>()) << form.dump();
            Keep(browser.Screenshot(), std::string("front-desk-") + lang + "-" + std::to_string(width) + ".png");
        }
    }
    // The language stays with the visitor (the cookie): the last asked was English.
    browser.Resize(1440, 1000);
    // No language in the address this time, so only what the browser has kept from the last visit
    // can decide.
    browser.Call("POST", "/url", {{"url", url}});
    EXPECT_EQ(browser.Script("return document.documentElement.lang"), "en");

    // A wake-up ordered on the room's page shows in tonight's panel and is cancelled from there.
    const std::string at = HoursAhead(3);
    browser.Call("POST", "/url", {{"url", url + "room/1206"}});
    EXPECT_EQ(browser.Script("return document.querySelector('#form-wake input[name=extension]').value"), "1206");
    browser.Type("#form-wake input[name=value]", at);
    browser.Click("#form-wake button");
    EXPECT_NE(browser.AwaitText(".notice", {"queued: wake-up, room 1206, "}, 30).find("queued"), std::string::npos);
    std::string room;
    // Only the exchange's confirmation ends the loop early. After 60 rounds the checks below fail
    // and show the last text.
    for (int i = 0; i < 60 && room.find("confirmed") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        browser.Call("POST", "/refresh");
        room = browser.Text("#room-wakeups");
    }
    EXPECT_NE(room.find("wake-up, room 1206,"), std::string::npos) << room;
    EXPECT_NE(room.find("confirmed by the exchange"), std::string::npos) << room;
    browser.Call("POST", "/url", {{"url", url}});
    const std::string tonight = browser.AwaitText("#tonight", {"1206", at}, 30);
    // This host runs without --sim-wakeup-at-once and the wake-up is three hours away, so it is
    // still waiting for an answer and can be cancelled.
    EXPECT_NE(tonight.find("no answer yet"), std::string::npos) << tonight;
    // One click asks first; saying no leaves the wake-up as it was.
    browser.Click("#tonight tr[data-wakeup] button");
    // While the question is open the browser takes no ordinary commands, so it has to be read and
    // then dismissed or accepted before the test goes on with the page.
    const json asked = browser.Call("GET", "/alert/text");
    EXPECT_EQ(asked, "Cancel the wake-up of room 1206 at " + at + "?") << asked.dump();
    browser.Call("POST", "/alert/dismiss");
    // Nothing should happen here, and that can only be seen by waiting: an order sent in spite of
    // the "no" gets a second to reach the database before it is counted.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Count(dir.Path("host.db"), "SELECT count(*) FROM commands WHERE kind = 'cancel'"), 0);
    browser.Click("#tonight tr[data-wakeup] button");
    browser.Call("POST", "/alert/accept");
    EXPECT_NE(browser.AwaitText(".notice", {"queued: cancel wake-up, room 1206, "}, 30).find("cancel"), std::string::npos);
    // Cancelled, it says so and has no cancel button left, here and in the orders.
    const std::string cancelled = browser.AwaitText("#tonight", {"1206", "cancelled"}, 60);
    EXPECT_NE(cancelled.find("cancelled"), std::string::npos) << cancelled;
    // Both panels are counted together, so a cancel button left in either of them fails the check.
    EXPECT_EQ(browser.Script("return document.querySelectorAll('#tonight form[data-confirm], #orders form[data-confirm]')"
                             ".length"),
              0);
    // The proof from the exchange's side, beside what the page says. The pattern stops at line
    // ends, so the room's number must be on the same line as the acknowledgement.
    EXPECT_FALSE(AwaitInFile(dir.Path("host.out"), "(-> ACK: wake-up cancel[^\n]*1206)", 60).empty())
        << ReadFile(dir.Path("host.out"));

    // The page stays still under the clerk across three refreshes: the calls list where she scrolled it,
    // the focus where she put it; new calls are announced and come in when she asks.
    browser.Resize(1280, 900);
    browser.Call("POST", "/url", {{"url", url + "?lang=hr"}});
    browser.AwaitText("#calls", {"EUR"}, 30);
    browser.Type("#form-wake input[name=extension]", "20");  // a form half filled in
    // Giving an element the focus can scroll the page to it, so the page's own scroll position is
    // set last.
    browser.Script("var box = document.querySelector('#calls .scroll'); box.scrollTop = 300;"
                   "document.querySelector('#calls a.button').focus(); window.scrollTo(0, 200);");
    // The positions are read back instead of taken as 300 and 200, because the browser limits them
    // to what the content allows.
    const json before = browser.Script("return [document.querySelector('#calls .scroll').scrollTop, window.scrollY,"
                                       " document.querySelectorAll('#calls tbody tr').length]");
    // Three refreshes four seconds apart and 1.5 seconds for the last to finish, 13.5 seconds in
    // all.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * 4000 + 1500));
    const json after = browser.Script("return [document.querySelector('#calls .scroll').scrollTop, window.scrollY,"
                                      " document.querySelectorAll('#calls tbody tr').length,"
                                      " document.activeElement.tagName, document.activeElement.textContent]");
    ASSERT_TRUE(after.is_array() && after.size() == 5) << after.dump();
    EXPECT_EQ(after[0], before[0]) << after.dump();
    EXPECT_EQ(after[1], before[1]) << after.dump();
    EXPECT_EQ(after[2], before[2]) << after.dump();  // her rows, not pushed by the new ones
    EXPECT_EQ(after[3], "A") << after.dump();
    EXPECT_EQ(after[4], "CSV") << after.dump();
    // The half-typed room number must come through the refreshes too, not just the scrolling and
    // the focus.
    EXPECT_EQ(browser.Script("return document.querySelector('#form-wake input[name=extension]').value"), "20");
    const std::string news = browser.AwaitText("#calls-news", {"poziv"}, 30);
    // Croatian has three forms by number: "1 novi poziv", "2 nova poziva", "5 novih poziva". How
    // many calls have come in by now depends on timing, so each form is accepted.
    EXPECT_TRUE(std::regex_search(news, std::regex(R"(^\d+ (novi poziv|nova poziva|novih poziva))"))) << news;
    browser.Click("#calls-news button");
    const json shown = browser.Script("return document.querySelectorAll('#calls tbody tr').length");
    // Only the click brings the new rows in; until then the count was the same as before the wait.
    EXPECT_GT(shown.get<int>(), before[2].get<int>()) << shown.dump();
    browser.Close();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(60), 0);
}

// WCAG's contrast of two "rgb(r, g, b)" colours.
double Contrast(const std::string& a, const std::string& b) {
    // The relative luminance of a colour, from 0 for black to 1 for white. The pattern skips "("
    // as well as "a(", so "rgba(...)" is read too, without its last value.
    const auto luminance = [](const std::string& css) {
        double c[3] = {0, 0, 0};
        std::sscanf(css.c_str(), "rgb%*[a(]%lf, %lf, %lf", &c[0], &c[1], &c[2]);
        for (double& v : c) {
            v /= 255.0;
            // Undoes the sRGB curve, which is straight near black: 10 of 255 is 0.0392 and still
            // divided by 12.92, 11 is 0.0431 and goes through the power.
            v = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    };
    const double x = luminance(a), y = luminance(b);
    // The lighter colour is always on top, so the order of the arguments does not matter. Black
    // and white give 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Looks at what the clerk is told when something is missing: a room number that cannot be, an
// exchange that does not answer, and at last the host itself. The host is stopped in the middle of
// the test with the page still open, so everything that needs it comes first.
TEST(DeskBrowser, AnOrderWhileTheLinkIsDownWaitsForItAndAHostGoneIsSaidInTheClerksLanguage) {
    const std::string chromium = FindProgram("PBXLINK_CHROMIUM", {"chromium", "chromium-browser", "google-chrome"});
    const std::string driver = FindProgram("PBXLINK_CHROMEDRIVER", {"chromedriver"});
    if (chromium.empty() || driver.empty()) GTEST_SKIP() << "no Chromium or chromedriver";
    ScratchDir dir;
    // An exchange that is not there: nothing listens on the port.
    const int nobody = FreePort();
    Process host({PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"), "--commands", "/dev/null", "--http",
                  "127.0.0.1:0", "--tcp", "127.0.0.1:" + std::to_string(nobody), "--desk-language", "hr",
                  "--duration", "120"},
                 dir.Path("host.out"), dir.Path("host.err"));
    ASSERT_TRUE(host.started());
    const std::string url = AwaitInFile(dir.Path("host.out"), R"(front desk at (http://127\.0\.0\.1:\d+/))", 30);
    ASSERT_FALSE(url.empty()) << ReadFile(dir.Path("host.out")) << ReadFile(dir.Path("host.err"));
    WebDriver web;
    std::string error;
    ASSERT_TRUE(web.Start(driver, chromium, dir, error)) << error;
    Browser& browser = web.browser();

    // The errors are pages, in each language, with the header and a way back.
    for (const char* lang : {"hr", "en"}) {
        // Five digits, one more than a room number may have, so the host answers with its error
        // page.
        browser.Call("POST", "/url", {{"url", url + "room/12345?lang=" + lang}});
        EXPECT_EQ(browser.Script("return document.documentElement.lang"), lang);
        EXPECT_NE(browser.Text("header.top"), "");
        EXPECT_EQ(browser.Script("return document.getElementById('back').getAttribute('href')"), "/");
        EXPECT_NE(browser.Text("#error").find(lang == std::string("hr") ? "Broj sobe ima od 1 do 4 znamenke."
                                                                        : "A room number has 1 to 4 digits."),
                  std::string::npos);
    }

    browser.Call("POST", "/url", {{"url", url + "?lang=hr"}});
    const std::string link = browser.AwaitText("#link", {"spajanje"}, 30);
    // The system's English wording must not come through; the next line wants the same reason in
    // Croatian.
    EXPECT_EQ(link.find("Connection refused"), std::string::npos) << link;
    EXPECT_NE(link.find("spajanje odbijeno"), std::string::npos) << link;
    browser.Type("#form-wake input[name=extension]", "102");
    // The time is typed with a dot, in the Croatian manner, and the notice below shows that the
    // order was taken.
    browser.Type("#form-wake input[name=value]", "6.30");
    browser.Click("#form-wake button");
    const std::string notice = browser.AwaitText(".notice", {"čeka vezu"}, 30);
    // The text looked for ends before the day, which depends on the hour at which the test runs.
    EXPECT_NE(notice.find("Nalog 1 upisan: buđenje, soba 102, "), std::string::npos) << notice;
    EXPECT_NE(notice.find("Centrala ne odgovara: nalog čeka vezu."), std::string::npos) << notice;
    // The two colours are compared with each other, not with a fixed value, so the style may
    // change as long as the notice looks like the badge for waiting.
    EXPECT_EQ(browser.Script("return getComputedStyle(document.querySelector('.notice')).backgroundColor"),
              browser.Script("return getComputedStyle(document.querySelector('.badge.wait')).backgroundColor"));
    EXPECT_NE(browser.Text("#orders").find("čeka vezu"), std::string::npos);
    EXPECT_NE(browser.Text("#tonight").find("čeka vezu"), std::string::npos);

    // The host stops: the page says so in Croatian, readable, and the pill loses its colour.
    host.Signal(SIGTERM);
    // The host must be gone before the page is watched, so that the next refresh finds nobody.
    EXPECT_EQ(host.Wait(60), 0);
    std::string banner;
    // Up to 40 looks half a second apart, 20 seconds in all. The text is empty as long as the
    // banner is not shown, and the page is not loaded again here, since there is no host left to
    // load it from.
    for (int i = 0; i < 40 && banner.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        banner = browser.Text("#stale");
    }
    EXPECT_EQ(banner, "Nije osvježeno: program ne odgovara. Prikaz je možda zastario.");
    const json colours = browser.Script(
        "var b = getComputedStyle(document.getElementById('stale')), p = getComputedStyle(document.querySelector('.state'));"
        "return [b.color, b.backgroundColor, p.color, p.backgroundColor]");
    ASSERT_TRUE(colours.is_array() && colours.size() == 4) << colours.dump();
    // 4.5 to 1 is the least contrast WCAG's level AA asks for text of normal size.
    EXPECT_GE(Contrast(colours[0], colours[1]), 4.5) << colours.dump();
    EXPECT_GE(Contrast(colours[2], colours[3]), 4.5) << colours.dump();
    EXPECT_EQ(colours[3], "rgb(217, 226, 236)") << colours.dump();  // grey, whatever it was
    browser.Close();
}

// The text of one page of a PDF.
std::string PdfPage(const std::string& pdftotext, const ScratchDir& dir, const std::string& pdf, int page) {
    // First and last page are the same number, so only that page is written out. The file is read
    // only when pdftotext has ended with 0; anything else gives the empty string.
    const std::string out = dir.Path("page" + std::to_string(page) + ".txt");
    Process text({pdftotext, "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, out},
                 dir.Path("text.out"), dir.Path("text.err"));
    return text.Wait(30) == 0 ? ReadFile(out) : "";
}

// Calls of two guests in the same room are stored, and the bill must hold only the second guest's.
// It is checked on the screen first; then its address goes to a second Chromium, which prints it,
// and the pages are read back as text.
TEST(DeskBrowser, TheBillIsOfTheDatesOnTheScreenAndEachPrintedPageCarriesItsHead) {
    const std::string chromium = FindProgram("PBXLINK_CHROMIUM", {"chromium", "chromium-browser", "google-chrome"});
    const std::string driver = FindProgram("PBXLINK_CHROMEDRIVER", {"chromedriver"});
    const std::string pdftotext = FindProgram("PBXLINK_PDFTOTEXT", {"pdftotext"});
    if (chromium.empty() || driver.empty() || pdftotext.empty())
        GTEST_SKIP() << "no Chromium, chromedriver or pdftotext (install Debian's chromium, chromium-driver and "
                        "poppler-utils)";
    ScratchDir dir;
    {
        // The inner block closes the store before the host is started on the same database.
        std::string error;
        auto store = Store::Open(dir.Path("host.db"), error);
        ASSERT_TRUE(store) << error;
        std::vector<std::tuple<std::string, std::string, int>> calls{
            {"2026-12-28 10:00:00", "0981111", 3}, {"2026-12-29 11:30:00", "0982222", 4}};  // the guest before
        for (int i = 0; i < 30; ++i) {  // this guest's: two printed pages
            char start[32];
            // Fifteen calls a day on two days: number 0 is on 30 December at 08:00, 14 at 22:14,
            // 15 on the 31st at 08:15 and 29, the last, at 22:29.
            std::snprintf(start, sizeof start, "2026-12-%02d %02d:%02d:00", 30 + i / 15, 8 + i % 15, i);
            calls.emplace_back(start, "09" + std::to_string(1000000 + i), 1 + i % 4);
        }
        for (const auto& [start, number, pulses] : calls) {
            CallRow row;
            row.callStart = row.receivedAt = start;
            row.callingExtension = "101";
            row.dialledNumber = number;
            row.durationSeconds = 125;
            row.pulses = pulses;
            ChargeCall(row, int64_t{333333333}, "EUR");
            ASSERT_EQ(store->AddCall(row, error), Stored::kNew) << error;
        }
    }
    // The simulator is given no calls to make, so the bill consists of the stored ones alone.
    Process host({PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"), "--commands", "/dev/null", "--http",
                  "127.0.0.1:0", "--sim-calls", "0", "--sim-call-every", "0", "--hotel-name", "Hotel Lovrijenac",
                  "--hotel-address", "Obala kneza Domagoja 1, 21000 Split", "--desk-language", "hr", "--duration", "150"},
                 dir.Path("host.out"), dir.Path("host.err"));
    ASSERT_TRUE(host.started());
    const std::string url = AwaitInFile(dir.Path("host.out"), R"(front desk at (http://127\.0\.0\.1:\d+/))", 30);
    ASSERT_FALSE(url.empty()) << ReadFile(dir.Path("host.err"));

    // On the room's page the clerk changes "Od" and goes to the bill without "Prikaži".
    WebDriver web;
    std::string error;
    ASSERT_TRUE(web.Start(driver, chromium, dir, error)) << error;
    Browser& browser = web.browser();
    // The page opens with a period from 27 December, which still takes in both calls of the
    // earlier guest.
    browser.Call("POST", "/url", {{"url", url + "room/101?from=2026-12-27&to=2027-01-02&lang=hr"}});
    // Emptied by script first, because Type would add the new date to the old one.
    browser.Script("document.querySelector('input[name=from]').value = ''");
    browser.Type("input[name=from]", "30.12.2026.");
    browser.Click("#bill");
    const std::string sheet = browser.AwaitText(".sheet", {"Specifikacija"}, 30);
    // The calls of 28 and 29 December would be here if the bill had used the period the page was
    // opened with and not the date just typed.
    EXPECT_EQ(sheet.find("0981111"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("0982222"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("od 30.12.2026. do 2.1.2027."), std::string::npos) << sheet;
    // The bill's own fields hold the period, and nothing on it scrolls sideways on a phone.
    EXPECT_EQ(browser.Script("return document.querySelector('input[name=from]').value"), "30.12.2026.");
    browser.Resize(400, 900);
    EXPECT_EQ(browser.Script(kSidewaysCards), json::array()) << browser.Script(kSidewaysCards).dump();
    const json page = browser.Script("return [document.documentElement.scrollWidth, window.innerWidth]");
    EXPECT_LE(page[0].get<int>(), page[1].get<int>()) << page.dump();
    // Read before the browser closes. The address already carries the period as its query, so the
    // language can be added with "&"; the printing browser has a profile of its own and knows
    // nothing of the cookie.
    const std::string billUrl = browser.Call("GET", "/url").get<std::string>();
    browser.Close();

    // Printed as a browser prints it, with its own header and footer asked for: they find no room.
    std::vector<std::string> print{chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-sync",
                                   "--disable-background-networking", "--user-data-dir=" + dir.Path("print-profile"),
                                   "--print-to-pdf=" + dir.Path("bill.pdf"), billUrl + "&lang=hr"};
    // Put right after the program's name, ahead of the address, which stays the last argument.
    if (geteuid() == 0) print.insert(print.begin() + 1, "--no-sandbox");
    Process printer(print, dir.Path("print.out"), dir.Path("print.err"));
    ASSERT_EQ(printer.Wait(90), 0) << ReadFile(dir.Path("print.err"));
    std::filesystem::create_directories(PBXLINK_DESK_ARTEFACTS);
    // Without the option to overwrite, the copy would throw when a bill from an earlier run is
    // there.
    std::filesystem::copy_file(dir.Path("bill.pdf"), std::string(PBXLINK_DESK_ARTEFACTS) + "/bill.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string first = PdfPage(pdftotext, dir, dir.Path("bill.pdf"), 1);
    const std::string second = PdfPage(pdftotext, dir, dir.Path("bill.pdf"), 2);
    EXPECT_EQ(PdfPage(pdftotext, dir, dir.Path("bill.pdf"), 3), "");  // two pages, no more
    for (const std::string* text : {&first, &second}) {
        const std::string n = text == &first ? "1" : "2";
        SCOPED_TRACE("page " + n);
        // The head has to be on both pages, each with its own number: "stranica 1 od 2", then
        // "stranica 2 od 2".
        for (const std::string& line : {std::string("Hotel Lovrijenac"), std::string("soba 101"),
                                        std::string("od 30.12.2026. do 2.1.2027."), "stranica " + n + " od 2"})
            EXPECT_NE(text->find(line), std::string::npos) << line << "\n" << *text;
        // A browser's own footer would print the page's address, so the host's address in the text
        // would give it away. The print button in the next check belongs to the screen only.
        EXPECT_EQ(text->find("127.0.0.1"), std::string::npos) << *text;  // no browser header or footer
        EXPECT_EQ(text->find("Ispiši"), std::string::npos) << *text;
    }
    EXPECT_NE(first.find("Obala kneza Domagoja 1, 21000 Split"), std::string::npos) << first;
    // The total once, after the last line.
    EXPECT_EQ(first.find("UKUPNO"), std::string::npos) << first;
    const size_t total = second.find("UKUPNO");
    ASSERT_NE(total, std::string::npos) << second;
    // The search starts at the total, so that the amount of a call further up cannot pass for it.
    EXPECT_TRUE(std::regex_search(second.substr(total), std::regex(R"(\d{1,3}\.\d{3},\d{2} EUR)"))) << second;
    // The number of the last call, 29. Should it be missing, find gives npos, the largest value
    // there is, and the check fails as well.
    EXPECT_GT(total, second.find("091000029")) << second;
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(60), 0);
}

}  // namespace
}  // namespace pbxhost::testing
