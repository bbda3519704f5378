#pragma once

#include "engine/files/run_listener.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// Where a run reports. Results (a file list, a map, a JSON object) go to out,
// failures and the progress line to err; the summary goes to out unless out
// carries results, then to err.
struct Output
{
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    bool json = false;
    // No summary and no progress; failures are still reported.
    bool quiet = false;
    // The file being worked on, overwritten in place on err. Only for a
    // terminal: in a log it would be noise.
    bool progress = false;
    // Threads a run reads and scans files on; 0 leaves it to the file services.
    unsigned workers = 0;
};

enum class Scope { Files, Directory, Tree };

// Tells on err what became of a file a run cut short had left half rewritten.
void reportRecovery(const Output &output, const engine::FileRecovery &recovery);

// A directory as the runs take it, ending in the separator; paths printed
// are this followed by the names below it, so they read as the user typed
// the directory.
std::string runDirectory(std::string directory);

struct ReplaceRequest
{
    Scope scope = Scope::Files;
    std::string directory;
    std::vector<std::string> files;
    std::string pattern;
    std::string oldText;
    std::string newText;
    bool dryRun = false;
    // A dry run that prints a unified diff of each file it would rewrite.
    bool diff = false;
    // Keep each replaced file's original so that undo can take the run
    // back. Without it the kept last run is dropped: it could no longer
    // take back the files as they are after this run.
    bool keepForUndo = true;
    // The encoding of a file that declares none and is not UTF-8; empty:
    // windows-1252.
    std::string assumedEncoding{};
};

struct UndoRequest
{
    bool dryRun = false;
};

struct ReviewRequest
{
    // The diff of each kept original against the file now, not the list.
    bool diff = false;
};

struct SearchRequest
{
    Scope scope = Scope::Directory;
    std::string directory;
    std::string pattern;
    std::string text;
    bool caseSensitive = true;
    bool containing = true;
    bool nulSeparated = false;
    std::string assumedEncoding{}; // as ReplaceRequest's
};

struct MapRequest
{
    Scope scope = Scope::Directory;
    std::string directory;
    std::string pattern;
    // Empty: the map goes to out.
    std::string outFile;
};

struct CheckRequest
{
    Scope scope = Scope::Directory;
    std::string directory;
    std::string pattern;
    // Where "/x" starts; empty: the directory.
    std::string root;
    bool orphans = false;
    // Print the references to this file; empty: none.
    std::string linksTo;
    bool external = false;
};

struct PagelistRequest
{
    std::string directory;
    std::string pattern;
    std::string title;
    std::string fileName;
};

// What a run counted and how long its engine part took (listing, reading,
// rewriting; not the parsing of arguments nor the writing of results), for
// callers that time runs. Replace fills files and hits, search searched and
// taken, map searched, withLinks and links, check searched (pages), links
// and hits (broken references), pagelist links, undo files (the
// files restored) and skipped (those changed since the replacement).
struct Tally
{
    std::int64_t files = 0;
    std::int64_t hits = 0;
    std::int64_t searched = 0;
    std::int64_t taken = 0;
    std::int64_t withLinks = 0;
    std::int64_t links = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    double seconds = 0;
    double cpuSeconds = 0;
};

// Each run returns the process's exit status: 1 when a file or directory
// failed, else 0. The requests are complete: the dispatcher has checked them.
int runReplace(const ReplaceRequest &request, const Output &output, Tally &tally);
int runSearch(const SearchRequest &request, const Output &output, Tally &tally);
int runMap(const MapRequest &request, const Output &output, Tally &tally);
// 1 also when a reference is broken.
int runCheck(const CheckRequest &request, const Output &output, Tally &tally);
int runPagelist(const PagelistRequest &request, const Output &output, Tally &tally);
// Nothing to undo is no failure: 0, as for a run that had nothing to do.
int runUndo(const UndoRequest &request, const Output &output, Tally &tally);
// Lists the last replacement's files, or prints their diffs; nothing to
// review is no failure.
int runReview(const ReviewRequest &request, const Output &output, Tally &tally);

} // namespace cli
