#pragma once

#include <string>

namespace engine {

// A file or directory a run could not take, and why. Every run (replace,
// search, map, link page, undo) reports its problems in this one form, so a
// window lists them all the same way.
struct FileFailure
{
    enum class Kind {
        Failed, // could not be read, listed or written
        Skipped // left alone on purpose, as a file holding a NUL byte
    };

    std::string path;
    std::string reason; // the file system's reason, or why it was left alone
    Kind kind = Kind::Failed;
};

// A file that a run cut short (killed, a power loss) left being rewritten in
// its own inode, settled by a later one: put back from its backup, or found
// wholly new and its backup removed (what says which), or failed when it
// could not be settled (what says why; it stays recorded for the next try).
struct FileRecovery
{
    std::string path;
    std::string what;
    bool failed = false;
};

} // namespace engine
