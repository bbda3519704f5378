#pragma once

#include "cli/commands/command.h"

#include <string>

namespace cli {

// An undo store that cannot be read may keep a replacement all the same:
// that is a failure, never "nothing to undo". Reports it for command and
// returns the exit status.
int unreadableStore(Invocation &invocation, const char *command, const std::string &error);

} // namespace cli
