/*
 * Reports an undo store that cannot be read against the store's default folder, sets one failure
 * in the tally, adds a JSON record when JSON is on, and always returns status 1.
 */
#include "cli/commands/store_error.h"

#include "cli/print/json.h"
#include "platform/fs/posix_undo_store.h"

namespace cli {

int unreadableStore(Invocation &invocation, const char *command, const std::string &error)
{
    const std::string where = platform::PosixUndoStore::defaultFolder();
    reportProblem(invocation.output, where, error);
    invocation.tally.failed = 1;
    if (invocation.output.json)
        json::printStoreError(invocation.output, command, where, error);
    return 1;
}

} // namespace cli
