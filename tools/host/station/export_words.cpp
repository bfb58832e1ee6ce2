/*
 * Holds two constant word sets, English and Croatian, and hands out a reference to one of them, so
 * a caller copies nothing.
 */
#include "station/export_words.h"

namespace pbxhost {
namespace {

// Filled by position: a member added or moved in ExportWords must be added or moved in both sets.
const ExportWords kEnglish{
    {"ID", "Started", "Received", "Extension", "Number dialled", "Duration", "Pulses", "Cost", "Currency"},
    "Total",
    "Calls",
    "room",
    "from",
    "to",
    "page &P of &N",
    "yyyy-mm-dd hh:mm:ss",
};

const ExportWords kCroatian{
    {"ID", "Početak", "Primljen", "Lokal", "Birani broj", "Trajanje", "Impulsi", "Iznos", "Valuta"},
    "Ukupno",
    "Pozivi",
    "soba",
    "od",
    "do",
    "stranica &P od &N",
    "d.m.yyyy. hh:mm:ss",
};

}  // namespace

const ExportWords& ExportWordsFor(const std::string& language) { return language == "hr" ? kCroatian : kEnglish; }

}  // namespace pbxhost
