/*
 * Supplies the words of the desk's pages in two languages and puts values into them. A caller
 * takes the table of the clerk's language from TextsFor, picks a field and, where it holds a %s,
 * passes it to Fill with the values. Some fields are whole phrases; others are pieces with their
 * own leading blank or comma, made to be set into or after another text. Both tables are built
 * once and stay constant. Fill knows nothing of languages, and MessageText sends the refusals and
 * errors through it too.
 */
#include "web/texts/desk_texts.h"

namespace pbxhost {
namespace {

DeskTexts English() {
    DeskTexts t{};
    t.lang = "en";
    t.frontDesk = "Front desk";
    t.exchange = "telephone exchange";
    t.logOut = "Log out";
    t.logInTitle = "Front desk: log in";
    t.accessToken = "Access token";
    t.logIn = "Log in";
    t.answering = "Exchange answering";
    // There is no blank before %s because the value brings its own: since, filled with 07:30,
    // gives "Exchange silent since 07:30", and an empty value gives "Exchange silent". lostSince
    // and startingSince work the same way.
    t.silentSince = "Exchange silent%s";
    t.since = " since %s";
    t.lostSince = "Connection lost%s, reconnecting";
    t.startingSince = "Waiting for the exchange%s";
    t.hostStopped = "Host not running";
    t.lastReport = "Last report";
    t.noneYet = "none yet";
    t.link = "Link";
    t.tcpReconnects = "TCP reconnects";
    t.driver = "Driver";
    t.running = "running";
    t.restarting = "restarting after a line failure";
    t.updated = "Updated";
    t.calls = "Calls";
    t.callsCount = "call(s)";
    t.pulsesCount = "pulse(s)";
    t.noCallsInPeriod = "No calls in this period.";
    t.started = "Started";
    t.extension = "Extension";
    t.number = "Number";
    t.duration = "Duration";
    t.pulses = "Pulses";
    t.cost = "Cost";
    t.received = "received %s";
    t.newestShown = "The newest %s of %s are shown; the CSV holds them all.";
    t.roomTotals = "Totals per room";
    t.noCalls = "No calls.";
    t.time = "Time";
    t.bill = "bill";
    t.callsPerHour = "Calls per hour";
    // The minutes are part of the text, so the hours come alone: "07", "07" and "12" give "07:00
    // to 07:59: 12 call(s)".
    t.callsInHour = "%s:00 to %s:59: %s call(s)";
    t.orders = "Orders";
    t.noOrders = "No orders yet.";
    t.order = "Order";
    t.state = "State";
    t.tries = "Tries";
    t.queued = "Queued";
    t.finished = "Finished";
    t.wakeUpAt = "wake-up %s at %s";
    t.cancelWakeUpAt = "cancel wake-up %s at %s";
    // The extension is the second value here but the first in the wake-up patterns: "class 2 for
    // 204", "wake-up 204 at 06:30".
    t.classFor = "class %s for %s";
    t.cancel = "cancel";
    t.waiting = "waiting";
    t.sent = "sent";
    t.done = "done";
    t.failed = "failed";
    t.failedError = "failed, error %s";
    t.wakeUpReports = "Wake-up reports from the exchange";
    t.none = "None yet.";
    t.wakeUp = "Wake-up";
    t.report = "Report";
    t.answered = "answered";
    t.notAnswered = "not answered";
    t.statusCode = "status '%s'";
    t.code = "code";
    t.ordersToExchange = "Orders to the exchange";
    t.wakeUpCall = "Wake-up call";
    t.timeHint = "HH:MM";
    t.orderWakeUp = "Order wake-up";
    t.cancelAWakeUp = "Cancel a wake-up";
    t.cancelWakeUp = "Cancel wake-up";
    t.classOfService = "Class of service";
    t.classWord = "Class";
    t.classHint = "code";
    t.setClass = "Set class";
    t.day = "Day";
    t.dayHint = "YYYY-MM-DD";
    t.month = "Month";
    t.monthHint = "YYYY-MM";
    t.show = "Show";
    t.today = "Today";
    t.todayIs = "today, %s";
    t.fromTo = "%s to %s";
    t.firstCall = "the first call";
    t.toToday = "today";
    // The leading comma and blank let it follow a period's title directly: "today, 2026-12-24"
    // becomes "today, 2026-12-24, extension 204".
    t.ofExtension = ", extension %s";
    t.orderQueued = "Order %s queued: %s";
    t.notQueued = "Not queued: %s";
    t.room = "Room %s";
    t.findRoom = "Room";
    t.open = "Open";
    t.from = "From";
    t.to = "To";
    t.roomWakeUps = "Wake-ups";
    t.roomClasses = "Class of service orders";
    t.tonight = "Tonight's wake-ups";
    t.noWakeUpsTonight = "No wake-ups in the next 24 hours.";
    t.noAnswerYet = "no answer yet";
    t.printableBill = "Printable bill";
    t.print = "Print";
    t.billTitle = "Telephone bill, room %s";
    t.period = "Period";
    t.total = "Total";
    t.calledNumber = "Number called";
    t.csvSpreadsheet = "CSV for a spreadsheet";
    t.log = "Log";
    t.filter = "Filter";
    t.noLogLines = "No log lines.";
    t.language = "Language";
    return t;
}

// Each pattern takes its values in the same order as its English counterpart, so one list of
// values serves both tables. A translation that needs another order has to be reworded, since %s
// carries no number.
DeskTexts Croatian() {
    DeskTexts t{};
    t.lang = "hr";
    t.frontDesk = "Recepcija";
    t.exchange = "telefonska centrala";
    t.logOut = "Odjava";
    t.logInTitle = "Recepcija: prijava";
    t.accessToken = "Pristupni ključ";
    t.logIn = "Prijava";
    t.answering = "Centrala odgovara";
    t.silentSince = "Centrala ne odgovara%s";
    t.since = " od %s";
    t.lostSince = "Veza prekinuta%s, ponovno spajanje";
    t.startingSince = "Čeka se centrala%s";
    t.hostStopped = "Program ne radi";
    t.lastReport = "Zadnji izvještaj";
    t.noneYet = "još nijedan";
    t.link = "Veza";
    t.tcpReconnects = "Ponovna TCP spajanja";
    t.driver = "Upravljački program";
    t.running = "radi";
    t.restarting = "ponovno se pokreće nakon kvara linije";
    t.updated = "Osvježeno";
    t.calls = "Pozivi";
    t.callsCount = "poziva";
    t.pulsesCount = "impulsa";
    t.noCallsInPeriod = "Nema poziva u ovom razdoblju.";
    t.started = "Početak";
    t.extension = "Lokal";
    t.number = "Broj";
    t.duration = "Trajanje";
    t.pulses = "Impulsi";
    t.cost = "Iznos";
    t.received = "primljen %s";
    t.newestShown = "Prikazano je najnovijih %s od %s; CSV sadrži sve.";
    t.roomTotals = "Ukupno po sobi";
    t.noCalls = "Nema poziva.";
    t.time = "Vrijeme";
    t.bill = "račun";
    t.callsPerHour = "Pozivi po satu";
    t.callsInHour = "%s:00 do %s:59: %s poziva";
    t.orders = "Nalozi";
    t.noOrders = "Još nema naloga.";
    t.order = "Nalog";
    t.state = "Stanje";
    t.tries = "Pokušaji";
    t.queued = "Zadano";
    t.finished = "Završeno";
    t.wakeUpAt = "buđenje %s u %s";
    t.cancelWakeUpAt = "otkaz buđenja %s u %s";
    t.classFor = "razred %s za %s";
    t.cancel = "otkaži";
    t.waiting = "čeka";
    t.sent = "poslano";
    t.done = "izvršeno";
    t.failed = "neuspjelo";
    t.failedError = "neuspjelo, greška %s";
    t.wakeUpReports = "Izvještaji centrale o buđenju";
    t.none = "Još nema.";
    t.wakeUp = "Buđenje";
    t.report = "Izvještaj";
    t.answered = "javio se";
    t.notAnswered = "nije se javio";
    t.statusCode = "stanje '%s'";
    t.code = "kod";
    t.ordersToExchange = "Nalozi centrali";
    t.wakeUpCall = "Buđenje";
    t.timeHint = "SS:MM";
    t.orderWakeUp = "Zadaj buđenje";
    t.cancelAWakeUp = "Otkaz buđenja";
    t.cancelWakeUp = "Otkaži buđenje";
    t.classOfService = "Razred usluge";
    t.classWord = "Razred";
    t.classHint = "kod";
    t.setClass = "Postavi razred";
    t.day = "Dan";
    t.dayHint = "dd.mm.gggg.";
    t.month = "Mjesec";
    t.monthHint = "mm.gggg.";
    t.show = "Prikaži";
    t.today = "Danas";
    t.todayIs = "danas, %s";
    t.fromTo = "%s do %s";
    // This is the genitive, not the plain "prvi poziv", so it reads well inside a phrase such as
    // "prvog poziva do danas" but not as a label by itself.
    t.firstCall = "prvog poziva";
    t.toToday = "danas";
    t.ofExtension = ", lokal %s";
    t.orderQueued = "Nalog %s zadan: %s";
    t.notQueued = "Nije zadano: %s";
    t.room = "Soba %s";
    t.findRoom = "Soba";
    t.open = "Otvori";
    t.from = "Od";
    t.to = "Do";
    t.roomWakeUps = "Buđenja";
    t.roomClasses = "Nalozi razreda usluge";
    t.tonight = "Buđenja do sutra";
    t.noWakeUpsTonight = "Nema buđenja u sljedeća 24 sata.";
    t.noAnswerYet = "još bez odgovora";
    t.printableBill = "Račun za ispis";
    t.print = "Ispiši";
    t.billTitle = "Račun za telefon, soba %s";
    t.period = "Razdoblje";
    t.total = "Ukupno";
    t.calledNumber = "Birani broj";
    t.csvSpreadsheet = "CSV za tablicu";
    t.log = "Dnevnik";
    t.filter = "Filtar";
    t.noLogLines = "Nema zapisa.";
    t.language = "Jezik";
    return t;
}

}  // namespace

// Works as MessagesFor does: both tables are made on the first call, safely across threads, and
// the reference stays valid until the program ends.
const DeskTexts& TextsFor(DeskLanguage language) {
    static const DeskTexts english = English();
    static const DeskTexts croatian = Croatian();
    return language == DeskLanguage::kCroatian ? croatian : english;
}

// Lets a call list its values in braces, as in Fill(t.room, {"204"}). The explicit vector selects
// the other overload; passing the list on as it is would call this function again without end.
std::string Fill(const char* pattern, std::initializer_list<std::string> values) {
    return Fill(pattern, std::vector<std::string>(values));
}

// Replaces each %s with the next value, in one pass. Inserted values are not scanned again, so a
// %s inside a clerk's text stays as typed. With too few values the remaining %s vanish; surplus
// values are ignored. Nothing is escaped, and pattern must not be null.
std::string Fill(const char* pattern, const std::vector<std::string>& values) {
    std::string out;
    auto next = values.begin();
    for (const char* p = pattern; *p != '\0'; ++p) {
        // Reading p[1] stays in bounds even when '%' is the last character, because it then finds
        // the closing zero. A '%' followed by anything but 's' is copied as it is, so there is no
        // "%%" form.
        if (p[0] == '%' && p[1] == 's') {
            if (next != values.end()) out += *next++;
            // Steps onto the 's'; the loop's own increment then passes it, so neither character of
            // the %s is copied.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace pbxhost
