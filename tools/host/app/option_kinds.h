// The kinds of the host's options, each with its own check and message:
// texts and whole numbers in a range (flags are the table's own).
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "shared/option_table.h"
#include "shared/whole_number.h"

namespace pbxhost {

template <typename Target>
using Option = pbxtools::Option<Target>;
template <typename Target>
using OptionTable = pbxtools::OptionTable<Target>;

using pbxnumber::ToInt;

using pbxtools::Flag;

// Field gives the string the value is kept in: std::string&(Target&). A
// text the Target starts with is its default.
template <typename Target, typename Field>
Option<Target> Text(std::string name, std::string value, std::string help, Field field) {
    return Option<Target>{std::move(name), std::move(value), std::move(help),
                          [field](Target& t, const std::string& text, std::string&) {
                              field(t) = text;
                              return true;
                          }}
        .Shows([field](const Target& fresh) {
            Target copy = fresh;
            return std::string(field(copy));
        });
}

// Field gives the number the value is kept in, of any integer type.
template <typename Target, typename Field>
Option<Target> Number(std::string name, std::string value, long low, long high, std::string help, Field field) {
    const std::string option = "--" + name;
    return Option<Target>{std::move(name), std::move(value), std::move(help),
            [field, option, low, high](Target& t, const std::string& text, std::string& error) {
                long parsed;
                if (!ToInt(text, low, high, parsed)) {
                    error = option + " takes a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", not '" + text + "'";
                    return false;
                }
                auto& kept = field(t);
                kept = static_cast<std::remove_reference_t<decltype(kept)>>(parsed);
                return true;
            }}
        // A number the Target starts with is its default; 0 stands for none
        // (no --duration, no --keep-days), which the help says in words.
        .Shows([field](const Target& fresh) {
            Target copy = fresh;
            const auto kept = field(copy);
            return kept == 0 ? std::string() : std::to_string(kept);
        });
}

}  // namespace pbxhost
