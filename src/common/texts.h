// The driver's own texts, bytes in Windows-1250 (0x9A s-caron, 0x9E z-caron,
// 0xF0 d-stroke, 0xE8 c-caron). Hex escapes are greedy, so every escape ends
// its literal. Trailing blanks are part of the texts.
#pragma once

namespace pbx::text {

// Link: sending
inline constexpr char kSendFailedControl[] = "Neuspjelo slanje paketa ";
// Differs from kSendFailedControl only in lacking the final blank. SendFrame logs it for a text
// that is too long and for a frame byte that could not be written; a failed ENQ gets the other
// one.
inline constexpr char kSendFailedFrame[] = "Neuspjelo slanje paketa";
inline constexpr char kPollWriteFailed[] = "Neuspjelo slanje ENQ paketa ";

// Link: reception
inline constexpr char kBadBlockCheck[] = "Primljeni su neispravni podaci";
inline constexpr char kBodyTooShort[] = "Primljeni su podaci premale du\x9E" "ine";
// Takes one text argument, the code, not a character.
inline constexpr char kUnknownCodeFormat[] = "Primljena je poruka s pogre\x9A" "nim kodom: %s";
inline constexpr char kWrongLength[] = "Primljeni su podaci pogre\x9A" "ne du\x9E" "ine";
inline constexpr char kNoMemoryMessage[] = "Nema dovoljno memorije za spremanje primljenih podataka";
inline constexpr char kNoMemoryPayload[] = "Nema dovoljno memorije z spremanje primljenih podataka";

// Link: trace
inline constexpr char kTraceFailedFormat[] = "Neuspjelo pisanje u datoteku prometa: %s";

// Cycle
inline constexpr char kExchangeSilent[] = "Istek vremena za odgovor: Telefonska Centrala se ne odaziva";

// Reports
inline constexpr char kLineBarred[] = "Primljena je potvrda zabrane vanjske linije";
inline constexpr char kLineAllowed[] = "Primljena je potvrda dozvole vanjske linije";
// Takes two separate characters, and a zero byte in either sends the whole line to vsnprintf. The
// literal is split because the next letter, a, is a hex digit: joined, the escape would take it in
// and no longer fit a char.
inline constexpr char kUnsupportedFormat[] = "Primljena je nepodr\x9E" "ana komanda (%c%c)";
// Takes two texts, then nine numbers: impulses, day, month, year, hour, minute, and the duration
// as hours, minutes and seconds. A minute of 7 prints as 07. Arguments must keep this order, as %d
// cannot tell one number from another.
inline constexpr char kCallFormat[] =
    "Primljeno je - Razgovor sa broja %s, pozvano %s, impulsi %d, po\xE8" "etak %02d.%02d.%04d. %02d:%02d, "
    "trajanje %02d:%02d:%02d";
// The same order as kCallFormat without the impulses and the duration: two texts, then five
// numbers.
inline constexpr char kCallWithoutChargeFormat[] =
    "Primljeno je - Razgovor BEZ IMPULSA i BEZ TRAJANJAsa broja %s, pozvano %s, po\xE8" "etak %02d.%02d.%04d. "
    "%02d:%02d";
// Two texts, then day, month, year, hour and minute as numbers.
inline constexpr char kWakeUpStatusFormat[] = "Primljeno je - Status bu\xF0" "enja %s za %s u %02d.%02d.%04d %02d:%02d";

// Commands
inline constexpr char kClassEchoFormat[] = "Poslano je: Postavljanje klase %s za telefon za %s";
// The time is a ready text here, unlike the separate numbers of kWakeUpStatusFormat.
inline constexpr char kWakeUpEchoFormat[] = "Poslano je: Bu\xF0" "enje za %s u %s";
inline constexpr char kCancelEchoFormat[] = "Poslano je: Poni\x9A" "tavanje bu\xF0" "enja za %s ";
inline constexpr char kClassFailed[] = "Postavljanje klase nije uspjelo (nije stigla potvrda)";
inline constexpr char kWakeUpFailed[] = "Postavljanje bu\xF0" "enja nije uspjelo (nije stigla potvrda)";
inline constexpr char kCancelFailed[] = "Poni\x9A" "tavanje bu\xF0" "enja nije uspjelo (nije stigla potvrda)";
// The command comes first, then whom it is for; kCommandTooLongFormat keeps the same order.
inline constexpr char kUnknownCommandFormat[] = "Nije poslano: Nepoznata komanda %s za %s";
inline constexpr char kCommandTooLongFormat[] = "Nije poslano: Preduga\xE8" "ka komanda %s za %s";
inline constexpr char kBadWakeUpTimeFormat[] = "Nije poslano: Neispravno vrijeme bu\xF0" "enja za %s";

// Error codes given to CommandError
inline constexpr char kErrorGivenUp[] = "0001";
// A text and not a number, so its leading zeros are part of the code.
inline constexpr char kErrorRefused[] = "0003";

}  // namespace pbx::text
