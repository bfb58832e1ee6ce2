// The page in a real browser: headless Chromium, driven through
// chromedriver's WebDriver API, against a host that runs the simulator.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <tuple>

#include "common/host_time.h"
#include "store/store.h"
#include "web/desk_page.h"
#include "support/host_test_support.h"
#include "web/desk_process.h"

namespace pbxhost::testing {
namespace {

using nlohmann::json;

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
    explicit Browser(int port) : client_("127.0.0.1", port) {
        client_.set_connection_timeout(10);
        client_.set_read_timeout(60);
    }

    json Call(const std::string& method, const std::string& path, const json& body = json::object()) {
        const std::string url = session_.empty() ? path : "/session/" + session_ + path;
        httplib::Result r = method == "GET"      ? client_.Get(url)
                            : method == "DELETE" ? client_.Delete(url)
                                                 : client_.Post(url, body.dump(), "application/json");
        if (!r) return json{{"error", "no answer from chromedriver"}};
        const json answer = json::parse(r->body, nullptr, false);
        if (answer.is_discarded() || !answer.contains("value")) return json{{"error", r->body}};
        return answer["value"];
    }

    bool Open(const std::string& chromium, const std::string& profile, std::string& error) {
        json args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1440,1400", "--user-data-dir=" + profile};
        if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses to start as root otherwise
        const json caps = {{"capabilities",
                            {{"alwaysMatch",
                              {{"browserName", "chrome"},
                               {"goog:chromeOptions", {{"binary", chromium}, {"args", args}}}}}}}};
        for (int attempt = 0; attempt < 50 && session_.empty(); ++attempt) {
            const json v = Call("POST", "/session", caps);
            if (v.is_object() && v.contains("sessionId")) session_ = v["sessionId"];
            else error = v.dump();
            if (session_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return !session_.empty();
    }

    void Close() {
        if (!session_.empty()) Call("DELETE", "");
        session_.clear();
    }

    // The element's id, or empty.
    std::string Find(const std::string& css) {
        const json v = Call("POST", "/element", {{"using", "css selector"}, {"value", css}});
        if (!v.is_object()) return "";
        for (const auto& item : v.items())
            if (item.key().rfind("element-", 0) == 0) return item.value();
        return "";
    }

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
        while (std::chrono::steady_clock::now() < until) {
            text = Text(css);
            bool all = true;
            for (const auto& p : parts) all = all && text.find(p) != std::string::npos;
            if (all) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return text;
    }

    void Type(const std::string& css, const std::string& text) {
        Call("POST", "/element/" + Find(css) + "/value", {{"text", text}});
    }
    void Click(const std::string& css) { Call("POST", "/element/" + Find(css) + "/click"); }
    void Resize(int width, int height) { Call("POST", "/window/rect", {{"width", width}, {"height", height}}); }
    json Script(const std::string& body) { return Call("POST", "/execute/sync", {{"script", body}, {"args", json::array()}}); }
    std::string Screenshot() {
        const json v = Call("GET", "/screenshot");
        return v.is_string() ? Base64Decode(v.get<std::string>()) : "";
    }

private:
    httplib::Client client_;
    std::string session_;
};


TEST(DeskBrowser, AWakeUpOrderedOnThePageReachesTheExchangeAndShowsAsDone) {
    const std::string chromium = FindProgram("PBXLINK_CHROMIUM", {"chromium", "chromium-browser", "google-chrome"});
    const std::string driver = FindProgram("PBXLINK_CHROMEDRIVER", {"chromedriver"});
    if (chromium.empty() || driver.empty())
        GTEST_SKIP() << "no Chromium or chromedriver (install Debian's chromium and chromium-driver, or set "
                        "PBXLINK_CHROMIUM and PBXLINK_CHROMEDRIVER)";
    ScratchDir dir;
    Process host({PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"), "--commands", "/dev/null", "--http",
                  "127.0.0.1:0", "--read-timeout", "300", "--retry-interval", "2", "--sim-calls", "2",
                  "--sim-call-every", "3000", "--sim-wakeup-at-once", "--sim-verbose", "--pulse-price", "0.25",
                  "--currency", "EUR", "--duration", "170"},
                 dir.Path("host.out"), dir.Path("host.err"));
    ASSERT_TRUE(host.started());
    const std::string url = AwaitInFile(dir.Path("host.out"), R"(front desk at (http://127\.0\.0\.1:\d+/))", 30);
    ASSERT_FALSE(url.empty()) << ReadFile(dir.Path("host.out")) << ReadFile(dir.Path("host.err"));

    const int driverPort = FreePort();
    Process chromedriver({driver, "--port=" + std::to_string(driverPort), "--allowed-ips=127.0.0.1"},
                         dir.Path("driver.out"), dir.Path("driver.err"));
    ASSERT_TRUE(chromedriver.started());
    Browser browser(driverPort);
    std::string error;
    ASSERT_TRUE(browser.Open(chromium, dir.Path("profile"), error)) << error << ReadFile(dir.Path("driver.err"));
    browser.Call("POST", "/url", {{"url", url}});

    // A charged call and the link's state, refreshed in place.
    const std::string calls = browser.AwaitText("#calls tbody", {" EUR"}, 60);
    EXPECT_NE(calls.find(" EUR"), std::string::npos) << calls;
    const std::string link = browser.AwaitText("#link", {"Exchange answering"}, 60);
    EXPECT_NE(link.find("Exchange answering"), std::string::npos) << link;

    browser.Type("#form-wake input[name=extension]", "1205");
    browser.Type("#form-wake input[name=value]", "07:45");
    browser.Click("#form-wake button");
    EXPECT_NE(browser.AwaitText(".notice", {"queued: wake 1205 07:45"}, 30).find("queued"), std::string::npos);
    // The order names the day it rings too.
    const std::string ordered = "wake-up 1205 at " + WakeUpDay(IsoNow(), "07:45") + " 07:45";
    const std::string orders = browser.AwaitText("#orders", {ordered, "done"}, 90);
    EXPECT_NE(orders.find(ordered), std::string::npos) << orders;
    EXPECT_NE(orders.find("done"), std::string::npos) << orders;
    const std::string reports = browser.AwaitText("#wakeups", {"1205", "answered"}, 60);
    EXPECT_NE(reports.find("answered"), std::string::npos) << reports;

    const std::string png = browser.Screenshot();
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::filesystem::create_directories(PBXLINK_DESK_ARTEFACTS);
    const std::string shot = std::string(PBXLINK_DESK_ARTEFACTS) + "/front-desk.png";
    std::ofstream(shot, std::ios::binary) << png;
    std::printf("screenshot: %s\n", shot.c_str());
    browser.Close();

    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(60), 0);
    // The exchange took the order from the line.
    const std::string out = ReadFile(dir.Path("host.out"));
    EXPECT_NE(out.find("-> ACK: wake-up set for 1205 at 07:45"), std::string::npos) << out;
    EXPECT_EQ(Count(dir.Path("host.db"), "SELECT count(*) FROM commands WHERE state = 'done' AND extension = '1205'"), 1);
}

void Keep(const std::string& png, const std::string& name) {
    std::filesystem::create_directories(PBXLINK_DESK_ARTEFACTS);
    std::ofstream(std::string(PBXLINK_DESK_ARTEFACTS) + "/" + name, std::ios::binary) << png;
}

// "HH:MM" so many hours after now.
std::string HoursAhead(int hours) {
    const std::string now = IsoNow();
    const int hour = (std::stoi(now.substr(11, 2)) + hours) % 24;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%s", hour, now.substr(14, 2).c_str());
    return text;
}

TEST(DeskBrowser, EachLanguageFitsEveryWidthAndTonightsWakeUpIsCancelledOnTheExchange) {
    const std::string chromium = FindProgram("PBXLINK_CHROMIUM", {"chromium", "chromium-browser", "google-chrome"});
    const std::string driver = FindProgram("PBXLINK_CHROMEDRIVER", {"chromedriver"});
    if (chromium.empty() || driver.empty()) GTEST_SKIP() << "no Chromium or chromedriver";
    ScratchDir dir;
    Process host({PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"), "--commands", "/dev/null", "--http",
                  "127.0.0.1:0", "--read-timeout", "300", "--retry-interval", "2", "--sim-calls", "3",
                  "--sim-call-every", "2000", "--sim-verbose", "--pulse-price", "1234.5", "--currency", "EUR",
                  "--desk-language", "hr", "--duration", "170"},
                 dir.Path("host.out"), dir.Path("host.err"));
    ASSERT_TRUE(host.started());
    const std::string url = AwaitInFile(dir.Path("host.out"), R"(front desk at (http://127\.0\.0\.1:\d+/))", 30);
    ASSERT_FALSE(url.empty()) << ReadFile(dir.Path("host.err"));
    const int driverPort = FreePort();
    Process chromedriver({driver, "--port=" + std::to_string(driverPort), "--allowed-ips=127.0.0.1"},
                         dir.Path("driver.out"), dir.Path("driver.err"));
    ASSERT_TRUE(chromedriver.started());
    Browser browser(driverPort);
    std::string error;
    ASSERT_TRUE(browser.Open(chromium, dir.Path("profile"), error)) << error;

    // The browser's Accept-Language (en-US) goes before the station's default, then each language asked for;
    // amounts grouped in its form. At 1234.50 a pulse a call with pulses costs thousands; wait for one,
    // whichever calls fall in today (after midnight the first ones are yesterday's).
    browser.Call("POST", "/url", {{"url", url}});
    EXPECT_EQ(browser.Script("return document.documentElement.lang"), "en");
    for (const char* lang : {"hr", "en"}) {
        browser.Call("POST", "/url", {{"url", url + "?lang=" + lang}});
        EXPECT_EQ(browser.Script("return document.documentElement.lang"), lang);
        const std::regex grouped(lang == std::string("hr") ? R"(\b\d{1,3}(\.\d{3})+,\d{2} EUR)"
                                                           : R"(\b\d{1,3}(,\d{3})+\.\d{2} EUR)");
        std::string calls;
        for (int i = 0; i < 60 && !std::regex_search(calls, grouped); ++i) {
            if (i > 0) browser.Call("POST", "/refresh");
            calls = browser.AwaitText("#calls tbody", {" EUR"}, 1);
        }
        EXPECT_TRUE(std::regex_search(calls, grouped)) << calls;
        for (int width : {1440, 1280, 1024, 768, 400}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(width));
            browser.Resize(width, 1000);
            browser.Call("POST", "/refresh");
            browser.AwaitText("#calls", {"EUR"}, 30);
            const json sizes = browser.Script("return [document.documentElement.scrollWidth, window.innerWidth]");
            ASSERT_TRUE(sizes.is_array() && sizes.size() == 2) << sizes.dump();
            EXPECT_LE(sizes[0].get<int>(), sizes[1].get<int>());
            Keep(browser.Screenshot(), std::string("front-desk-") + lang + "-" + std::to_string(width) + ".png");
        }
    }
    // The language stays with the visitor (the cookie): the last asked was English.
    browser.Resize(1440, 1000);
    browser.Call("POST", "/url", {{"url", url}});
    EXPECT_EQ(browser.Script("return document.documentElement.lang"), "en");

    // A wake-up ordered on the room's page shows in tonight's panel and is cancelled from there.
    const std::string at = HoursAhead(3);
    browser.Call("POST", "/url", {{"url", url + "room/1206"}});
    EXPECT_EQ(browser.Script("return document.querySelector('#form-wake input[name=extension]').value"), "1206");
    browser.Type("#form-wake input[name=value]", at);
    browser.Click("#form-wake button");
    EXPECT_NE(browser.AwaitText(".notice", {"queued: wake 1206 " + at}, 30).find("queued"), std::string::npos);
    std::string room;
    for (int i = 0; i < 60 && room.find("done") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        browser.Call("POST", "/refresh");
        room = browser.Text("#room-wakeups");
    }
    EXPECT_NE(room.find("wake-up 1206 at"), std::string::npos) << room;
    EXPECT_NE(room.find("done"), std::string::npos) << room;
    browser.Call("POST", "/url", {{"url", url}});
    const std::string tonight = browser.AwaitText("#tonight", {"1206", at}, 30);
    EXPECT_NE(tonight.find("no answer yet"), std::string::npos) << tonight;
    browser.Click("#tonight tr[data-wakeup] button");
    EXPECT_NE(browser.AwaitText(".notice", {"queued: cancel 1206 " + at}, 30).find("cancel"), std::string::npos);
    EXPECT_NE(browser.AwaitText("#tonight", {"No wake-ups in the next 24 hours."}, 60).find("No wake-ups"),
              std::string::npos);
    EXPECT_FALSE(AwaitInFile(dir.Path("host.out"), "(-> ACK: wake-up cancel[^\n]*1206)", 60).empty())
        << ReadFile(dir.Path("host.out"));
    browser.Close();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(60), 0);
}

TEST(DeskBrowser, TheBillPrintedToPdfHoldsTheHotelEachCallAndTheTotal) {
    const std::string chromium = FindProgram("PBXLINK_CHROMIUM", {"chromium", "chromium-browser", "google-chrome"});
    const std::string pdftotext = FindProgram("PBXLINK_PDFTOTEXT", {"pdftotext"});
    if (chromium.empty() || pdftotext.empty())
        GTEST_SKIP() << "no Chromium or pdftotext (install Debian's chromium and poppler-utils)";
    ScratchDir dir;
    {
        std::string error;
        auto store = Store::Open(dir.Path("host.db"), error);
        ASSERT_TRUE(store) << error;
        for (const auto& [start, number, pulses] : std::vector<std::tuple<std::string, std::string, int>>{
                 {"2026-12-01 10:00:00", "0911111", 3}, {"2026-12-20 11:30:00", "0922222", 4},
                 {"2026-12-22 09:00:00", "0933333", 1}}) {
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
    Process host({PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"), "--commands", "/dev/null", "--http",
                  "127.0.0.1:0", "--sim-calls", "0", "--sim-call-every", "0", "--hotel-name", "Hotel Lovrijenac",
                  "--hotel-address", "Obala kneza Domagoja 1, 21000 Split", "--duration", "120"},
                 dir.Path("host.out"), dir.Path("host.err"));
    ASSERT_TRUE(host.started());
    const std::string url = AwaitInFile(dir.Path("host.out"), R"(front desk at (http://127\.0\.0\.1:\d+/))", 30);
    ASSERT_FALSE(url.empty()) << ReadFile(dir.Path("host.err"));
    std::vector<std::string> print{chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-sync",
                                   "--disable-background-networking", "--user-data-dir=" + dir.Path("profile"),
                                   "--no-pdf-header-footer", "--print-to-pdf=" + dir.Path("bill.pdf"),
                                   url + "room/101/bill?from=2026-12-01&to=2026-12-21&lang=hr"};
    if (geteuid() == 0) print.insert(print.begin() + 1, "--no-sandbox");
    Process printer(print, dir.Path("print.out"), dir.Path("print.err"));
    ASSERT_EQ(printer.Wait(90), 0) << ReadFile(dir.Path("print.err"));
    Process text({pdftotext, "-layout", dir.Path("bill.pdf"), dir.Path("bill.txt")}, dir.Path("text.out"),
                 dir.Path("text.err"));
    ASSERT_EQ(text.Wait(30), 0) << ReadFile(dir.Path("text.err"));
    const std::string bill = ReadFile(dir.Path("bill.txt"));
    std::filesystem::create_directories(PBXLINK_DESK_ARTEFACTS);
    std::filesystem::copy_file(dir.Path("bill.pdf"), std::string(PBXLINK_DESK_ARTEFACTS) + "/bill.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    for (const char* line : {"Hotel Lovrijenac", "Obala kneza Domagoja 1, 21000 Split", "Račun za telefon, soba 101",
                             "Razdoblje: 01.12.2026. – 21.12.2026.", "01.12.2026. 10:00:00", "0911111",
                             "20.12.2026. 11:30:00", "0922222"})
        EXPECT_NE(bill.find(line), std::string::npos) << line << "\n" << bill;
    EXPECT_EQ(bill.find("0933333"), std::string::npos) << bill;
    EXPECT_EQ(bill.find("Ispiši"), std::string::npos) << bill;  // the button stays on the screen
    // 7 pulses at 333.333333 are 2333.333331, to the cent 2333.33.
    const size_t total = bill.find("UKUPNO");  // the heading in capitals, as the style sets it
    ASSERT_NE(total, std::string::npos) << bill;
    EXPECT_NE(bill.find("2.333,33 EUR", total), std::string::npos) << bill;
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(60), 0);
}

}  // namespace
}  // namespace pbxhost::testing
