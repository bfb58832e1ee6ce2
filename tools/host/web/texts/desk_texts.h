// Every text of the desk's pages, one table per language. A %s stands for a
// value that Fill puts in, in order.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "web/texts/desk_language.h"
#include "web/texts/desk_plural.h"

namespace pbxhost {

struct DeskTexts {
    const char* lang;  // the html element's
    const char* frontDesk;
    const char* exchange;
    const char* logOut;
    const char* logInTitle;
    const char* accessToken;
    const char* logIn;
    // The link.
    const char* answering;
    const char* silentSince;  // %s: " since ..." or nothing
    const char* since;        // %s: when
    const char* lostSince;
    const char* startingSince;
    const char* hostStopped;
    const char* lastReport;
    const char* noneYet;
    const char* link;
    const char* tcpReconnects;
    const char* driver;
    const char* running;
    const char* restarting;
    const char* updated;
    // Calls.
    const char* calls;
    const char* noCallsInPeriod;
    const char* started;
    const char* extension;
    const char* number;
    const char* duration;
    const char* pulses;
    const char* cost;
    const char* received;     // %s: when
    const char* newestShown;  // %s: shown, %s: all
    const char* roomTotals;
    const char* noCalls;
    const char* time;
    const char* bill;
    const char* callsPerHour;
    const char* callsInHour;  // %s: from, %s: to, %s: count
    // Orders.
    const char* orders;
    const char* noOrders;
    const char* order;
    const char* state;
    const char* tries;
    const char* queued;
    const char* finished;
    const char* wakeUpAt;        // %s: extension, %s: time
    const char* cancelWakeUpAt;  // the same
    const char* classFor;        // %s: class, %s: extension
    const char* cancel;
    const char* waiting;
    const char* sent;
    const char* done;
    const char* failed;
    const char* failedError;     // %s: code
    // Wake-up reports.
    const char* wakeUpReports;
    const char* none;
    const char* wakeUp;
    const char* report;
    const char* answered;
    const char* notAnswered;
    const char* statusCode;   // %s: the exchange's status byte
    const char* code;
    // Forms.
    const char* ordersToExchange;
    const char* wakeUpCall;
    const char* timeHint;
    const char* orderWakeUp;
    const char* cancelAWakeUp;
    const char* cancelWakeUp;
    const char* classOfService;
    const char* classWord;
    const char* classHint;
    const char* setClass;
    const char* day;
    const char* dayHint;
    const char* month;
    const char* monthHint;
    const char* show;
    const char* today;
    // Titles of a period.
    const char* todayIs;        // %s: the day
    const char* fromTo;         // %s: from, %s: to
    const char* firstCall;
    const char* toToday;
    const char* ofExtension;    // %s: extension
    // Notices.
    const char* orderQueued;    // %s: id, %s: the order
    const char* notQueued;      // %s: why
    // The room, tonight's wake-ups, the bill.
    const char* room;           // %s: extension
    const char* findRoom;
    const char* open;
    const char* from;
    const char* to;
    const char* roomWakeUps;
    const char* roomClasses;
    const char* tonight;
    const char* noWakeUpsTonight;
    const char* noAnswerYet;
    const char* printableBill;
    const char* print;
    const char* billTitle;      // %s: extension
    const char* period;
    const char* total;
    const char* calledNumber;
    const char* csvSpreadsheet;
    const char* log;
    const char* filter;
    const char* noLogLines;
    const char* language;
    // Added with the order states, the plurals and the error pages.
    const char* receivedColumn;
    const char* waitingForLink;
    const char* cancelled;
    const char* beingCancelled;
    const char* replaced;
    const char* confirmCancel;   // %s: room, %s: time
    const char* queuedLinkDown;  // after an order's notice
    const char* stale;
    const char* skipToForms;
    const char* dateAtTime;      // %s: day, %s: time
    const char* atTime;          // %s: time, when the day is not known
    PluralForms callsWord;
    PluralForms pulsesWord;
    PluralForms newCallsWord;
    const char* showNew;
    // Hidden words that tell the room fields apart.
    const char* forDay;
    const char* forMonth;
    const char* forWake;
    const char* forCancel;
    const char* forClass;
    const char* forWakeTime;
    const char* forCancelTime;
    const char* currentClass;    // %s: the class
    const char* noClassYet;
    const char* errorTitle;
    const char* notFoundTitle;
    const char* backToDesk;
    const char* backToRoom;      // %s: room
    const char* unknownRoom;     // %s: room, %s: the hotel's rooms
    const char* pageOf;          // %s: page, %s: pages
    const char* months[12];      // as a heading: "siječanj 2027."
    const char* sourceDriver;
    const char* sourceLink;
    const char* sourceHost;
};

const DeskTexts& TextsFor(DeskLanguage language);

// pattern with each %s replaced by the next of values.
std::string Fill(const char* pattern, std::initializer_list<std::string> values);
std::string Fill(const char* pattern, const std::vector<std::string>& values);

// A day and a time of day: "2.1.2027. u 06:30", "2027-01-02 at 06:30"; the
// time alone when the day is empty.
std::string LocalDayAt(DeskLanguage language, const std::string& day, const std::string& time);
// A month as a heading: "siječanj 2027.", "January 2027".
std::string MonthTitle(DeskLanguage language, const std::string& month);
// The link's own words (English, as the link writes them) in the language.
std::string LinkDetailText(DeskLanguage language, const std::string& detail);
// The log's source (driver, link, host) as the clerk calls it.
std::string LogSourceText(DeskLanguage language, const std::string& source);

}  // namespace pbxhost

namespace pbxhost {

// What the desk says when it refuses a request or cannot do what it asks:
// one table per language, as the pages' texts.
struct DeskMessages {
    // The gate.
    const char* tooManyRequests;
    const char* wrongHost;
    const char* otherOrigin;
    const char* logInFirst;
    const char* noCsrf;
    const char* tooManyTokens;
    const char* tokenNeeded;
    const char* apiHeader;         // %s: the header
    const char* tooManyAttempts;
    const char* notTheToken;
    const char* tokenInAddress;
    const char* notFound;
    const char* notEncrypted;      // on every page, when it is so
    const char* badRequest;
    const char* internalError;
    // The server.
    const char* useHttps;          // plain HTTP sent to the HTTPS port
    const char* ownHeader;         // a header the desk sets itself, from a client
    const char* methodNotAllowed;
    const char* addressTooLong;
    const char* headersTooLarge;
    const char* headersTooSlow;
    const char* endedBeforeHeaders;
    const char* tooManyHeaders;
    const char* malformedHeader;
    const char* lengthRequired;
    const char* badLength;
    const char* tooLarge;
    const char* onlyContinue;
    const char* bodyTooSlow;
    const char* endedBeforeBody;
    const char* tooManyConnections;
    const char* busy;
    const char* cannotAnswer;
    // What a request asks for.
    const char* dayForm;           // %s: as given
    const char* monthForm;         // %s: as given
    const char* datesForm;         // %s: as given
    const char* endsBeforeStart;
    const char* extensionTooLong;
    const char* wholeNumber;       // %s: name, %s: lowest, %s: highest
    const char* csvForm;
    const char* billNeeds;
    const char* billPeriod;
    const char* roomDigits;
    const char* databaseUnreadable;  // %s: why, as the database says it
    const char* noWorkbook;         // a build without the workbook writer
    const char* workbookFailed;     // %s: why
    const char* bodyNotObject;
    const char* fieldNotString;    // %s: name, %s: example, %s: as given
    const char* unknownOrder;      // %s: as given
    const char* extensionDigits;   // %s: as given
    const char* classCode;         // %s: as given
    const char* timeForm;          // %s: as given
    const char* noSuchTime;        // %s: as given
    const char* notQueued;         // %s: why, as the store says it
};

const DeskMessages& MessagesFor(DeskLanguage language);

// A message to be said in any language: which one, and its values.
struct DeskSay {
    const char* DeskMessages::*text = nullptr;
    std::vector<std::string> values;
};
std::string MessageText(DeskLanguage language, const DeskSay& say);
inline std::string MessageText(DeskLanguage language, const char* DeskMessages::*text,
                               std::initializer_list<std::string> values = {}) {
    return MessageText(language, DeskSay{text, values});
}

}  // namespace pbxhost
