#pragma once

#include "engine/files/run_scope.h"
#include "engine/runs/replace.h"
#include "engine/text/match_options.h"
#include "engine/undo/undo_journal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class FileServices;

namespace jobs {

// One replacement as the user asked for it, from the window's controls or
// the command line's arguments: the texts as bytes and where.
struct ReplaceRequest
{
    RunScope scope;
    std::string oldText;
    std::string newText;
    // How the old text is matched: all off, byte for byte.
    MatchOptions options{};
    // Keep each replaced file's original so that an undo can take the run
    // back. Without, the kept last run is dropped: it could no longer take
    // back the files as they are after this run.
    bool keepForUndo = true;
    // Write nothing: find what a replacement would change, and how much.
    bool dryRun = false;
    // The encoding of a file that declares none and is not UTF-8; empty:
    // windows-1252.
    std::string assumedEncoding{};
    // List each file the run changes, with its encoding (ReplaceOutcome::
    // rewritten); a dry run lists them anyway.
    bool listChanges = false;
    // A dry run hands each file's new content to its wouldRewrite listener
    // (FileChange::keptBytes, newTail), as the run would write it.
    bool keepNewContent = false;
};

// One file a replacement changes, or would change, its occurrences and the
// name of its encoding as the run decided it ("windows-1252", "UTF-16LE").
struct FileChange
{
    std::string path;
    std::int64_t hits = 0;
    std::string encoding{};
    // With ReplaceRequest::keepNewContent, during the listener's call only:
    // the new content is the file's first keptBytes, then newTail.
    std::uint64_t keptBytes = 0;
    std::string newTail{};
};

// Why the originals of a run cannot be kept: they would copy more than the
// store sets aside (copyBytes over budget), or the store cannot start
// keeping them (error).
struct UndoRefusal
{
    std::uint64_t copyBytes = 0;
    std::uint64_t budget = 0;
    std::string error;

    bool overBudget() const { return copyBytes > budget; }
};

// What a replacement did.
struct ReplaceOutcome
{
    ReplaceReport report;
    // The run an undo would take back, when its originals were kept.
    bool undoKept = false;
    UndoRunInfo undoRecord;
    double seconds = 0; // the run itself, from the first file to the last
    // A dry run: the files a replacement would rewrite, in the order it
    // would. Its report counts as the replacement's would.
    std::vector<FileChange> wouldRewrite;
    // A run that lists its changes: the files it rewrote, in run order.
    std::vector<FileChange> rewritten;
};

// Asked when the originals cannot be kept; true goes on without undo. The
// window asks the user, the command line answers from its flags.
using GoOnWithoutUndo = std::function<bool(const UndoRefusal &refusal)>;

// One replacement over files: first the undo is settled (prepare), then
// every file of the scope is replaced (run). Files picked as none run
// nothing and leave the kept last run as it is.
class ReplaceJob
{
public:
    ReplaceJob(FileServices &files, ReplaceRequest request);
    ~ReplaceJob();

    // Starts keeping the originals where the store allows; where it does
    // not, goOn decides whether to go on without. False when it stops:
    // nothing was touched.
    bool prepare(const GoOnWithoutUndo &goOn);
    // Replaces every file of the scope; listener hears the run as
    // ReplaceRun tells it, and a dry run tells wouldRewrite each file it
    // finds as it finds it. Once, after prepare.
    ReplaceOutcome run(RunListener *listener,
                       const std::function<void(const FileChange &)> &wouldRewrite = {});

    const ReplaceRequest &request() const { return m_request; }

private:
    FileServices &m_files;
    ReplaceRequest m_request;
    std::unique_ptr<UndoJournal> m_journal;
    UndoRunInfo m_undoRecord;
};

// Why texts under options cannot run, empty when they can: an invalid
// pattern (PCRE2's message and the position), a group the new text names
// that the pattern lacks, Keep Case with a regular expression, a block (an
// old text of several lines) under a pattern's options or of nothing but
// line breaks. Asked before
// anything runs; a job given such texts fails every file with the reason.
std::string textsProblem(std::string_view oldText, std::string_view newText,
                         const MatchOptions &options, bool caseSensitive = true);

// The directory an undo of a run over scope names, absolute: the scope's
// directory, or the deepest one holding the picked files.
std::string undoDirectory(const RunScope &scope);

} // namespace jobs
} // namespace engine
