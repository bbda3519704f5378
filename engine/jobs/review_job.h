#pragma once

#include "engine/text/line_changes.h"
#include "engine/undo/undo_journal.h"

#include "engine/files/run_listener.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

class FileServices;

namespace jobs {

// One file of the last replacement, as a review shows it.
struct ReviewFile
{
    std::string path;
    // Its original as the store keeps it: the first time the run replaced it.
    UndoEntry original;
    // How often the run replaced it (a file picked twice: twice).
    int rewrites = 1;
    // The occurrences the run replaced in its original (the first time).
    std::int64_t hits = 0;
    // No longer what the run wrote: an undo leaves it as it is.
    bool changedSince = false;
    // The store could not tell (changedSince is then false).
    std::string error;
};

struct ReviewOutcome
{
    bool pending = false;
    // Why the undo store cannot be read, when it cannot.
    std::string storeError;
    UndoRunInfo run;
    // Each file once, in the order the run first replaced them.
    std::vector<ReviewFile> files;
};

// Looks at the last replacement the undo store keeps, changing nothing: its
// files, and for each the original against what is there now.
class ReviewJob
{
public:
    explicit ReviewJob(FileServices &files);

    // Reads each kept original to count what the run replaced in it;
    // listener hears each file as it is reached, onFile each file listed.
    ReviewOutcome run(RunListener *listener = nullptr,
                      const std::function<void(const ReviewFile &)> &onFile = {});

    // The file's kept original; false with a reason when it cannot be read.
    bool original(const ReviewFile &file, std::string &bytes, std::string &error);
    // The lines the replacement changed in the file's original, as it changed
    // them (for a file replaced twice, the first time), in its encoding
    // (changedLinesInFile), which linesEncoding is given when not null. An
    // empty list with a reason when the original cannot be read. At most
    // atMost lines.
    std::vector<ChangedLine> changedLines(const UndoRunInfo &run, const ReviewFile &file,
                                          std::string &error,
                                          std::size_t atMost = static_cast<std::size_t>(-1),
                                          TextEncoding *linesEncoding = nullptr);
    // A unified diff of the kept original against the file now, named by
    // label; "" when they are equal. A file gone since diffs against
    // nothing. False with a reason when the original cannot be read.
    bool diff(const ReviewFile &file, const std::string &label, std::string &out,
              std::string &error);

private:
    FileServices &m_files;
};

} // namespace jobs
} // namespace engine
