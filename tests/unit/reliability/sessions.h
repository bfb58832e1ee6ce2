// Scripted sessions that together touch every path of a run: a poll with each
// report kind, refused frames, commands acknowledged, refused and repeated.
#pragma once

#include <string>
#include <vector>

#include "scripted_exchange.h"

namespace reliability {

struct ScriptedCommand {
    std::string code;
    std::string extension;
    std::string classCode;
    int hour = 6;
    int minute = 30;
};

struct Session {
    std::string name;
    std::string exchangeType = "HOTELCIL";
    int retryInterval = 30;
    std::vector<QueuedReport> reports;
    std::vector<bool> enqAnswers;
    std::vector<bool> frameVerdicts;
    std::vector<ScriptedCommand> commands;
    int minimumPolls = 1;
    // What a run without faults must show, in this order (among other events).
    std::vector<std::string> milestones;
};

std::vector<Session> Sessions();

// Bodies of the worked examples.
std::string CallRecordBody(const std::string& dialled = "021", char callType = 'a');
std::string WakeUpBody(const std::string& code, const std::string& extension = "1205");

}  // namespace reliability
