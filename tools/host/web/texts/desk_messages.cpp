// The desk's refusals and errors, one table per language (declared with the
// pages' texts in desk_texts.h). English is also what the API's "error" says.
#include "common/order_text.h"
#include "web/texts/desk_texts.h"

namespace pbxhost {
namespace {

// The {} sets every field to null first, so a field added to DeskMessages but forgotten here stays
// null, and Fill would read through it. A new message needs a line here and one in Croatian().
// Where a text has several %s, both tables must take the values in the same order, because Fill
// goes by position and a DeskSay carries one list of values for either language.
DeskMessages English() {
    DeskMessages m{};
    m.tooManyRequests = "too many requests: wait a moment";
    m.wrongHost = "refused: this address is not the front desk's (Host header)";
    m.otherOrigin = "refused: the request comes from a page of another origin";
    m.logInFirst = "refused: log in first";
    m.noCsrf = "refused: the form's anti-forgery token is missing or wrong; reload the page";
    m.tooManyTokens = "too many wrong access tokens from this address: wait a minute";
    m.tokenNeeded = "the access token is needed: Authorization: Bearer TOKEN";
    m.apiHeader = "refused: an API client sends the header %s: 1";
    m.tooManyAttempts = "Too many attempts: wait a minute.";
    m.notTheToken = "That is not the access token.";
    m.tokenInAddress = "The access token is typed into this form, never into the address: it was not used.";
    m.notFound = "not found";
    m.badRequest = "bad request";
    m.internalError = "internal error";
    // The compiler joins the two literals into one text; the blank before the first closing quote
    // keeps the sentences apart.
    m.notEncrypted =
        "Not encrypted: this page, the access token and the session travel over the network in plain text. "
        "Start the host with --http-cert and --http-key to serve it over HTTPS.";
    m.useHttps = "this is the front desk's HTTPS port: use https:// in the address";
    m.ownHeader = "refused: the request carries a header that only the front desk sets";
    m.methodNotAllowed = "the front desk answers GET, HEAD and POST only";
    m.addressTooLong = "the request's address is too long";
    m.headersTooLarge = "the request's headers are too large";
    m.headersTooSlow = "the request's headers came too slowly";
    m.endedBeforeHeaders = "the request ended before its headers";
    m.tooManyHeaders = "too many headers";
    m.malformedHeader = "a header line is malformed";
    m.lengthRequired = "a body is sent with Content-Length";
    m.badLength = "the Content-Length is not one whole number";
    m.tooLarge = "the request is too large";
    m.onlyContinue = "only 100-continue is expected";
    m.bodyTooSlow = "the request's body came too slowly";
    m.endedBeforeBody = "the request ended before its body";
    m.tooManyConnections = "too many connections from your address: close some";
    m.busy = "the front desk is busy: try again in a moment";
    m.cannotAnswer = "the front desk cannot answer now: try again in a moment";
    m.dayForm = "the day must be a date YYYY-MM-DD, not '%s'";
    m.monthForm = "the month must be YYYY-MM, not '%s'";
    m.datesForm = "dates are written YYYY-MM-DD, not '%s'";
    m.endsBeforeStart = "the period ends before it starts";
    m.extensionTooLong = "the extension is too long";
    // The values are the name, the lowest and the highest: "limit", "1" and "500" give "limit
    // takes a whole number from 1 to 500".
    m.wholeNumber = "%s takes a whole number from %s to %s";
    m.csvForm = "form= is rfc4180 (the default) or spreadsheet";
    m.billNeeds = "a bill is for one extension and a period: give extension= and a day, a month or from= and to=";
    m.billPeriod = "A statement is for a period: fill in its first and its last day.";
    m.roomDigits = "A room number has 1 to 4 digits.";
    m.databaseUnreadable = "the database cannot be read: %s";
    m.noWorkbook = "this station was built without Excel workbooks: take the CSV";
    m.workbookFailed = "the workbook could not be made: %s";
    m.bodyNotObject = "the body must be a JSON object";
    // The quotes in the text surround the field's name and the example but not the value as given:
    // time, 06:30 and 630 give "time" must be a string such as "06:30", not 630.
    m.fieldNotString = "\"%s\" must be a string such as \"%s\", not %s";
    m.unknownOrder = "unknown order '%s' (use class, wake or cancel)";
    // The wording comes from a constant defined outside this file; a change to it does not reach
    // the Croatian text, which is written out in its own table.
    m.extensionDigits = kExtensionMessage;
    m.classCode = "the class code must be 1 or 2 letters or digits, not '%s'";
    m.timeForm = "the time must be HH:MM, not '%s'";
    m.noSuchTime = "no such time of day: '%s'";
    m.notQueued = "not queued: %s";
    return m;
}

// The letters outside ASCII take several bytes in UTF-8. Fill can still scan these texts one char
// at a time, because no byte of such a letter equals '%' or 's'.
DeskMessages Croatian() {
    DeskMessages m{};
    m.tooManyRequests = "previše zahtjeva: pričekajte trenutak";
    m.wrongHost = "odbijeno: ovo nije adresa recepcije (zaglavlje Host)";
    m.otherOrigin = "odbijeno: zahtjev dolazi sa stranice drugog izvora";
    m.logInFirst = "odbijeno: najprije se prijavite";
    m.noCsrf = "odbijeno: zaštitni ključ obrasca nedostaje ili je pogrešan; ponovno učitajte stranicu";
    m.tooManyTokens = "previše pogrešnih pristupnih ključeva s ove adrese: pričekajte minutu";
    m.tokenNeeded = "potreban je pristupni ključ: Authorization: Bearer KLJUČ";
    m.apiHeader = "odbijeno: klijent API-ja šalje zaglavlje %s: 1";
    m.tooManyAttempts = "Previše pokušaja: pričekajte minutu.";
    m.notTheToken = "To nije pristupni ključ.";
    m.tokenInAddress = "Pristupni ključ upisuje se u ovaj obrazac, nikad u adresu: nije upotrijebljen.";
    m.notFound = "nije pronađeno";
    m.badRequest = "neispravan zahtjev";
    m.internalError = "unutarnja pogreška";
    m.notEncrypted =
        "Nije šifrirano: ova stranica, pristupni ključ i sesija putuju mrežom kao običan tekst. "
        "Pokrenite program s --http-cert i --http-key kako bi se posluživala preko HTTPS-a.";
    m.useHttps = "ovo je HTTPS priključak recepcije: u adresi upotrijebite https://";
    m.ownHeader = "odbijeno: zahtjev nosi zaglavlje koje postavlja samo recepcija";
    m.methodNotAllowed = "recepcija odgovara samo na GET, HEAD i POST";
    m.addressTooLong = "adresa zahtjeva je preduga";
    m.headersTooLarge = "zaglavlja zahtjeva su prevelika";
    m.headersTooSlow = "zaglavlja zahtjeva stizala su presporo";
    m.endedBeforeHeaders = "zahtjev je prekinut prije kraja zaglavlja";
    m.tooManyHeaders = "previše zaglavlja";
    m.malformedHeader = "redak zaglavlja je neispravan";
    m.lengthRequired = "tijelo zahtjeva šalje se s Content-Length";
    m.badLength = "Content-Length nije jedan cijeli broj";
    m.tooLarge = "zahtjev je prevelik";
    m.onlyContinue = "očekuje se samo 100-continue";
    m.bodyTooSlow = "tijelo zahtjeva stizalo je presporo";
    m.endedBeforeBody = "zahtjev je prekinut prije kraja tijela";
    m.tooManyConnections = "previše veza s vaše adrese: zatvorite neke";
    m.busy = "recepcija je zauzeta: pokušajte ponovno za trenutak";
    m.cannotAnswer = "recepcija sada ne može odgovoriti: pokušajte ponovno za trenutak";
    // The Croatian form of a date: day, month and year, each followed by a full stop, with g for
    // the digits of the year (godina).
    m.dayForm = "Dan upišite kao d.m.gggg. (npr. 24.12.2026.), a ne „%s”.";
    m.monthForm = "Mjesec upišite kao m.gggg. (npr. 12.2026.), a ne „%s”.";
    m.datesForm = "Datum upišite kao d.m.gggg. (npr. 24.12.2026.), a ne „%s”.";
    m.endsBeforeStart = "Razdoblje završava prije nego što počinje.";
    m.extensionTooLong = "lokal je predug";
    m.wholeNumber = "%s mora biti cijeli broj od %s do %s";
    m.csvForm = "form= je rfc4180 (zadano) ili spreadsheet";
    // extension=, from= and to= stay untranslated because they are the parameter names a request
    // must use.
    m.billNeeds = "račun je za jedan lokal i razdoblje: navedite extension= i dan, mjesec ili from= i to=";
    m.billPeriod = "Specifikacija je za razdoblje: upišite njegov prvi i zadnji dan.";
    m.roomDigits = "Broj sobe ima od 1 do 4 znamenke.";
    m.databaseUnreadable = "baza podataka ne može se pročitati: %s";
    m.noWorkbook = "ova stanica izgrađena je bez Excelovih radnih knjiga: preuzmite CSV";
    m.workbookFailed = "radna knjiga nije napravljena: %s";
    m.bodyNotObject = "tijelo mora biti JSON objekt";
    m.fieldNotString = "\"%s\" mora biti niz znakova, npr. \"%s\", a ne %s";
    m.unknownOrder = "Nepoznat nalog „%s” (class, wake ili cancel).";
    // The same rule as roomDigits, with the value that was given added; both change together when
    // the number of digits does.
    m.extensionDigits = "Broj sobe ima od 1 do 4 znamenke, a ne „%s”.";
    m.classCode = "Šifra kategorije ima 1 ili 2 slova ili znamenke, a ne „%s”.";
    // SS stands for the hours here (sati), not for seconds.
    m.timeForm = "Vrijeme upišite kao SS:MM (npr. 06:30), a ne „%s”.";
    m.noSuchTime = "„%s” nije vrijeme dana.";
    m.notQueued = "nalog nije upisan: %s";
    return m;
}

}  // namespace

// Both tables are built on the first call, whichever language it asks for, and live until the
// program ends, so a caller may keep the reference. C++ initialises function-local statics once
// even when several server threads arrive together, and since the tables are const, later reads
// need no lock. A language other than kCroatian gets English.
const DeskMessages& MessagesFor(DeskLanguage language) {
    static const DeskMessages english = English();
    static const DeskMessages croatian = Croatian();
    return language == DeskLanguage::kCroatian ? croatian : english;
}

// Says a message that was chosen before the language was known: say.text is a pointer to a member,
// so the same DeskSay picks the matching field from either table. With text null the result is
// empty and the values are ignored; that check has to come first, because applying a null member
// pointer is undefined.
std::string MessageText(DeskLanguage language, const DeskSay& say) {
    return say.text == nullptr ? std::string() : Fill(MessagesFor(language).*say.text, say.values);
}

}  // namespace pbxhost
