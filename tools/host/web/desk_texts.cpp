/*
 * Holds the desk's wording in English and Croatian and turns it into finished phrases. Two
 * builders each fill one DeskTexts; TextsFor keeps both for the life of the program and hands out
 * references, which the other functions here read. Patterns carry %s marks that Fill replaces by
 * position, so both languages have to take the same values in the same order. Month titles, days
 * with times and log sources are worded from these tables, while link messages are translated
 * through a phrase list of their own.
 */
#include "web/desk_texts.h"

#include <cstdlib>
#include <utility>

#include "common/host_time.h"

namespace pbxhost {
namespace {

// The empty braces leave no field indeterminate, but Fill reads its pattern without a null check,
// so a text added to DeskTexts has to be set here and in Croatian() alike.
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
    t.silentSince = "Exchange silent%s";
    // The leading space belongs to the text: put into the %s of silentSince it gives "Exchange
    // silent since 07:10", and an empty value there gives "Exchange silent" with no stray blank.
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
    t.bill = "statement";
    t.callsPerHour = "Calls per hour";
    // Takes the hour twice and then the count: "07", "07" and "3 calls" give "07:00 to 07:59: 3
    // calls".
    t.callsInHour = "%s:00 to %s:59: %s";
    t.orders = "Orders";
    t.noOrders = "No orders yet.";
    t.order = "Order";
    t.state = "State";
    t.tries = "Tries";
    t.queued = "Queued";
    t.finished = "Finished";
    // Here the room comes first and the time second, but classFor takes the class first and the
    // room second. Fill can't tell them apart, so callers have to keep to each pattern's order.
    t.wakeUpAt = "wake-up, room %s, %s";
    t.cancelWakeUpAt = "cancel wake-up, room %s, %s";
    t.classFor = "class %s, room %s";
    t.cancel = "cancel";
    t.waiting = "waiting to be sent";
    t.sent = "sent";
    t.done = "confirmed by the exchange";
    t.failed = "failed: the exchange never confirmed it";
    t.failedError = "refused, error %s";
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
    t.classWord = "Class code";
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
    t.ofExtension = ", extension %s";
    t.orderQueued = "Order %s queued: %s";
    t.notQueued = "Not queued: %s";
    t.room = "Room %s";
    t.findRoom = "Room";
    t.open = "Open";
    t.from = "From";
    t.to = "To";
    t.roomWakeUps = "Wake-ups";
    t.roomClasses = "Class of service";
    // The 12 and 24 hours are written into the text, not filled in. If the period shown changes,
    // this line, noWakeUpsTonight and their Croatian counterparts have to change with it.
    t.tonight = "Wake-ups: the last 12 and the next 24 hours";
    t.noWakeUpsTonight = "No wake-ups in the last 12 or the next 24 hours.";
    t.noAnswerYet = "no answer yet";
    t.printableBill = "Printable statement";
    t.print = "Print";
    t.billTitle = "Statement of telephone calls – room %s";
    t.period = "Period";
    t.total = "Total";
    t.calledNumber = "Number called";
    t.csvSpreadsheet = "CSV for a spreadsheet";
    t.log = "Log";
    t.filter = "Filter";
    t.noLogLines = "No log lines.";
    t.language = "Language";
    t.receivedColumn = "Received";
    t.waitingForLink = "waiting for the link";
    t.cancelled = "cancelled";
    t.beingCancelled = "being cancelled";
    t.replaced = "replaced by a later order";
    t.confirmCancel = "Cancel the wake-up of room %s at %s?";
    t.queuedLinkDown = "The exchange is not answering: the order waits for the link.";
    t.stale = "Not updated: the host does not answer. What is shown may be out of date.";
    t.skipToForms = "Skip to the orders";
    t.dateAtTime = "%s at %s";
    t.atTime = "at %s";
    // Three forms because Croatian needs them; English has only one plural, so it is repeated in
    // the third place.
    t.callsWord = {"call", "calls", "calls"};
    t.pulsesWord = {"pulse", "pulses", "pulses"};
    t.newCallsWord = {"new call", "new calls", "new calls"};
    t.showNew = "Show";
    // The leading space lets these endings follow another text directly: "Room" with forWake reads
    // "Room to wake".
    t.forDay = " (day)";
    t.forMonth = " (month)";
    t.forWake = " to wake";
    t.forCancel = " whose wake-up to cancel";
    t.forClass = " whose class to set";
    t.forWakeTime = " of the wake-up";
    t.forCancelTime = " of the wake-up to cancel";
    t.currentClass = "Current class: %s";
    t.noClassYet = "The exchange has not yet confirmed a class for this room.";
    t.errorTitle = "Error";
    t.notFoundTitle = "Not found";
    t.backToDesk = "Back to the front desk";
    t.backToRoom = "Back to room %s";
    t.unknownRoom = "Room %s is not one of the hotel's rooms (%s).";
    t.pageOf = "page %s of %s";
    static const char* const months[12] = {"January", "February", "March", "April", "May", "June", "July",
                                           "August", "September", "October", "November", "December"};
    // MonthTitle looks names up by month number less one, so January has to stay at index 0.
    for (int i = 0; i < 12; ++i) t.months[i] = months[i];
    t.sourceDriver = "driver";
    t.sourceLink = "link";
    t.sourceHost = "host";
    return t;
}

// Sets the same fields as English(). The accented letters take several bytes each in UTF-8, yet
// Fill can walk the patterns byte by byte, since no byte of such a letter equals '%' or 's'.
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
    t.noCallsInPeriod = "Nema poziva u ovom razdoblju.";
    t.started = "Početak";
    // Croatian calls the extension a room (soba), the same word as in findRoom, and ofExtension
    // below follows suit.
    t.extension = "Soba";
    t.number = "Broj";
    t.duration = "Trajanje";
    t.pulses = "Impulsi";
    t.cost = "Iznos";
    t.received = "primljeno %s";
    t.newestShown = "Prikazano je najnovijih %s od %s; CSV sadrži sve.";
    t.roomTotals = "Ukupno po sobi";
    t.noCalls = "Nema poziva.";
    t.time = "Vrijeme";
    t.bill = "specifikacija";
    t.callsPerHour = "Pozivi po satu";
    t.callsInHour = "%s:00 do %s:59: %s";
    t.orders = "Nalozi";
    t.noOrders = "Još nema naloga.";
    t.order = "Nalog";
    t.state = "Stanje";
    t.tries = "Pokušaji";
    t.queued = "Upisano";
    t.finished = "Završeno";
    t.wakeUpAt = "buđenje, soba %s, %s";
    t.cancelWakeUpAt = "otkazivanje buđenja, soba %s, %s";
    t.classFor = "kategorija %s, soba %s";
    t.cancel = "otkaži";
    t.waiting = "čeka slanje";
    t.sent = "poslano";
    t.done = "potvrdila centrala";
    t.failed = "neuspjelo: centrala nije potvrdila";
    t.failedError = "odbijeno, greška %s";
    t.wakeUpReports = "Izvještaji centrale o buđenju";
    t.none = "Još nema.";
    t.wakeUp = "Buđenje";
    t.report = "Izvještaj";
    t.answered = "odgovoreno";
    t.notAnswered = "bez odgovora";
    t.statusCode = "stanje „%s”";
    t.code = "šifra";
    t.ordersToExchange = "Nalozi centrali";
    t.wakeUpCall = "Buđenje";
    // SS stands for sati, hours, and not for seconds: this is the same hours and minutes as the
    // English HH:MM.
    t.timeHint = "SS:MM";
    t.orderWakeUp = "Naruči buđenje";
    t.cancelAWakeUp = "Otkazivanje buđenja";
    t.cancelWakeUp = "Otkaži buđenje";
    t.classOfService = "Kategorija lokala";
    t.classWord = "Šifra kategorije";
    t.classHint = "šifra";
    t.setClass = "Postavi kategoriju";
    t.day = "Dan";
    t.dayHint = "dd.mm.gggg.";
    t.month = "Mjesec";
    t.monthHint = "mm.gggg.";
    t.show = "Prikaži";
    t.today = "Danas";
    t.todayIs = "danas, %s";
    t.fromTo = "od %s do %s";
    // In the genitive, to fit after the "od" of fromTo: "od prvog poziva do danas". It would read
    // wrongly standing alone.
    t.firstCall = "prvog poziva";
    t.toToday = "danas";
    t.ofExtension = ", soba %s";
    t.orderQueued = "Nalog %s upisan: %s";
    t.notQueued = "Nalog nije upisan: %s";
    t.room = "Soba %s";
    t.findRoom = "Soba";
    t.open = "Otvori";
    t.from = "Od";
    t.to = "Do";
    t.roomWakeUps = "Buđenja";
    t.roomClasses = "Kategorija lokala";
    t.tonight = "Buđenja: zadnjih 12 i idućih 24 sata";
    t.noWakeUpsTonight = "Nema buđenja u zadnjih 12 ni u idućih 24 sata.";
    t.noAnswerYet = "još bez odgovora";
    t.printableBill = "Specifikacija za ispis";
    t.print = "Ispiši";
    t.billTitle = "Specifikacija telefonskih razgovora – soba %s";
    t.period = "Razdoblje";
    t.total = "Ukupno";
    t.calledNumber = "Birani broj";
    t.csvSpreadsheet = "CSV za Excel";
    t.log = "Dnevnik";
    t.filter = "Filtar";
    t.noLogLines = "Nema zapisa.";
    t.language = "Jezik";
    t.receivedColumn = "Primljeno";
    t.waitingForLink = "čeka vezu";
    t.cancelled = "otkazano";
    t.beingCancelled = "otkazuje se";
    t.replaced = "zamijenjeno novijim nalogom";
    t.confirmCancel = "Otkazati buđenje sobe %s u %s?";
    t.queuedLinkDown = "Centrala ne odgovara: nalog čeka vezu.";
    t.stale = "Nije osvježeno: program ne odgovara. Prikaz je možda zastario.";
    t.skipToForms = "Preskoči na naloge";
    t.dateAtTime = "%s u %s";
    t.atTime = "u %s";
    t.callsWord = {"poziv", "poziva", "poziva"};
    t.pulsesWord = {"impuls", "impulsa", "impulsa"};
    // Here all three forms differ: 1 novi poziv, 2 to 4 nova poziva, 5 and more novih poziva. In
    // the two nouns above, the second and third forms happen to coincide.
    t.newCallsWord = {"novi poziv", "nova poziva", "novih poziva"};
    t.showNew = "Prikaži";
    t.forDay = " za dan";
    t.forMonth = " za mjesec";
    t.forWake = " za buđenje";
    t.forCancel = " za otkazivanje buđenja";
    t.forClass = " za kategoriju";
    t.forWakeTime = " buđenja";
    t.forCancelTime = " buđenja koje se otkazuje";
    t.currentClass = "Trenutna kategorija: %s";
    t.noClassYet = "Centrala još nije potvrdila kategoriju ove sobe.";
    t.errorTitle = "Greška";
    t.notFoundTitle = "Nije pronađeno";
    t.backToDesk = "Natrag na recepciju";
    t.backToRoom = "Natrag na sobu %s";
    t.unknownRoom = "Soba %s nije među sobama hotela (%s).";
    t.pageOf = "stranica %s od %s";
    // In the nominative, which suits a month with its year. A date with a day would need the
    // genitive, "3. ožujka", so these names can't be reused for one.
    static const char* const months[12] = {"siječanj", "veljača", "ožujak", "travanj", "svibanj", "lipanj",
                                           "srpanj", "kolovoz", "rujan", "listopad", "studeni", "prosinac"};
    for (int i = 0; i < 12; ++i) t.months[i] = months[i];
    // In the log the driver is shown as the exchange (centrala), unlike the "Upravljački program"
    // of t.driver.
    t.sourceDriver = "centrala";
    t.sourceLink = "veza";
    t.sourceHost = "program";
    return t;
}

}  // namespace

// Both tables are built on the first call, whichever language is asked for, and C++ makes that
// initialisation safe between threads. The reference stays valid until the program's statics are
// destroyed. Any value other than kCroatian gets English.
const DeskTexts& TextsFor(DeskLanguage language) {
    static const DeskTexts english = English();
    static const DeskTexts croatian = Croatian();
    return language == DeskLanguage::kCroatian ? croatian : english;
}

// Lets callers write the values in braces. The explicit vector picks the overload below; passing
// the list on as it is would call this one again without end.
std::string Fill(const char* pattern, std::initializer_list<std::string> values) {
    return Fill(pattern, std::vector<std::string>(values));
}

// Walks the pattern once and puts the next value in place of each %s. Only the pattern is scanned,
// so a %s inside a value is left as it stands.
std::string Fill(const char* pattern, const std::vector<std::string>& values) {
    std::string out;
    auto next = values.begin();
    for (const char* p = pattern; *p != '\0'; ++p) {
        // Reading p[1] is within bounds even at the last character, where it is the terminating
        // zero; a '%' without an 's' after it is copied as it is.
        if (p[0] == '%' && p[1] == 's') {
            // A mark with no value left disappears: "%s to %s" with only "5" gives "5 to ". Values
            // beyond the last mark are ignored.
            if (next != values.end()) out += *next++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// An empty day leaves the time alone, "at 07:30" or "u 07:30"; otherwise the day goes through
// LocalDate first and the two are joined by dateAtTime.
std::string LocalDayAt(DeskLanguage language, const std::string& day, const std::string& time) {
    const DeskTexts& t = TextsFor(language);
    return day.empty() ? Fill(t.atTime, {time}) : Fill(t.dateAtTime, {LocalDate(language, day), time});
}

// Turns "2024-03" into "March 2024" or, with the full stop Croatian puts after a year, "ožujak
// 2024.". Text that isn't a month comes back unchanged.
std::string MonthTitle(DeskLanguage language, const std::string& month) {
    // Adding a first day lets the date check judge the month. It has to come before the lookup,
    // since a month such as 00 or 13 would index outside the twelve names.
    if (month.size() != 7 || !IsIsoDate(month + "-01")) return month;
    const int m = std::atoi(month.substr(5, 2).c_str());
    const std::string name = TextsFor(language).months[m - 1];
    return name + " " + month.substr(0, 4) + (language == DeskLanguage::kCroatian ? "." : "");
}

// Replaces the known English phrases inside detail and keeps everything around them, so a message
// with no entry in the table still shows, in English.
std::string LinkDetailText(DeskLanguage language, const std::string& detail) {
    if (language == DeskLanguage::kEnglish) return detail;
    // What the link and the system say, longest first where one holds another.
    static const std::pair<const char*, const char*> kWords[] = {
        {"the line has gone (end of file or error)", "linija je nestala (kraj datoteke ili greška)"},
        {"the exchange does not answer", "centrala ne odgovara"},
        {"the server takes no bytes", "poslužitelj ne prima podatke"},
        {"cannot connect", "spajanje nije uspjelo"},
        {"connection lost", "veza je prekinuta"},
        {"Connection refused", "spajanje odbijeno"},
        {"Connection timed out", "isteklo je vrijeme spajanja"},
        {"Connection reset by peer", "druga strana prekinula je vezu"},
        {"No route to host", "nema puta do računala"},
        {"Network is unreachable", "mreža je nedostupna"},
        {"Name or service not known", "nepoznato ime računala"},
        {"Temporary failure in name resolution", "privremena greška pri traženju imena"},
        {"no address", "nema adrese"},
        {"connected", "spojeno"},
    };
    std::string text = detail;
    // Doesn't stop at the first match, because one message can hold several phrases: "cannot
    // connect: Connection refused" becomes "spajanje nije uspjelo: spajanje odbijeno". Each phrase
    // is replaced at its first occurrence only, and case has to match.
    for (const auto& [english, croatian] : kWords) {
        const size_t at = text.find(english);
        if (at != std::string::npos) text.replace(at, std::char_traits<char>::length(english), croatian);
    }
    return text;
}

// The names compared are fixed identifiers, the same in both languages; only the returned text is
// translated. An unknown source is shown under its own name.
std::string LogSourceText(DeskLanguage language, const std::string& source) {
    const DeskTexts& t = TextsFor(language);
    if (source == "driver") return t.sourceDriver;
    if (source == "link") return t.sourceLink;
    if (source == "host") return t.sourceHost;
    return source;
}

}  // namespace pbxhost
