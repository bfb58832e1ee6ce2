#include "commands/process_command.h"

namespace pbx {

// Placeholder until commands land: nothing is ever due.
int32_t ProcessCommand(const DriverHost&, CommandRecord&) { return kPassNothing; }

}  // namespace pbx
