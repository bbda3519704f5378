#pragma once

#include "engine/files/run_listener.h"
#include "engine/files/run_scope.h"
#include "engine/runs/scope_walk.h"
#include "engine/text/match_options.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class FileServices;

enum class Containment { Contains, DoesNotContain, Unreadable };

// Whether any line of the file at path holds text, by the line rules of
// lines.h: text is never found across a line break, and a line feed that ends
// a line (after a carriage return) is not a character of it, so a text holding
// a carriage return is found nowhere. ContainsCase compares bytes exactly;
// ContainsNoCase folds the ASCII letters A-Z to a-z on both sides and no other
// byte, which is safe for UTF-8. Reading stops at the first hit. An empty text
// is found in every file that has a line, that is every non-empty file.
// Returns Unreadable, with the reason in error, when the file cannot be read.
Containment ContainsCase(FileServices &files, const std::string &path, std::string_view text,
                         std::string &error);
Containment ContainsNoCase(FileServices &files, const std::string &path, std::string_view text,
                           std::string &error);

struct SearchRequest
{
    std::string pattern; // file pattern, as listFiles takes it
    std::string text;    // the text to look for; with a line break, a block (block.h)
    bool caseSensitive = true;
    bool containing = true; // take files with the text, or files without it
    // A regular expression, whole words; keepCase has no meaning here.
    MatchOptions options{};
    // The encoding of a file that declares none and is not UTF-8; empty:
    // windows-1252.
    std::string assumedEncoding{};
};

// What a run adds up. A file that cannot be read is neither searched nor
// taken, in either mode: counting it would claim its text was looked at. It
// goes to failed, as does a directory that cannot be listed.
struct SearchReport
{
    std::int64_t filesDone = 0; // files searched
    std::int64_t hitCount = 0;  // files taken
    std::vector<FileFailure> failed;
    // The listener asked to stop: no file after the one in hand was taken.
    bool stopped = false;
};

// What a search tells its caller as it goes: fileReached before a file is
// read, patternMissing for each directory when the pattern is empty,
// fileFailed as a failure goes into the report, and taken.
class SearchListener : public RunListener
{
public:
    // The file dir + name is taken; dir ends in the separator.
    virtual void taken(const std::string &dir, const std::string &name) = 0;
};

// One run of the search: the request is fixed for the run, the report adds
// up over every call. Files are read and searched on the file services'
// workers; the listener hears of them on the caller's thread, in listing
// order.
class SearchRun
{
public:
    SearchRun(FileServices &files, SearchRequest request, SearchListener &listener);

    // Searches the files of dir (ending in the separator) that match the
    // request's pattern, in listing order, and reports each file taken.
    void SearchInDirectory(const std::string &dir);
    // SearchInDirectory on every directory below dir, in the folder walk's
    // pre-order; not on dir itself, which the caller searches first.
    void SearchTree(const std::string &dir);
    // The search of a scope: its directory, then, for a tree, every one
    // below it. A scope of picked files searches nothing.
    void search(const RunScope &scope);

    const SearchReport &report() const { return m_report; }

private:
    class Batch;

    FileServices &m_files;
    const SearchRequest m_request;
    SearchListener &m_listener;
    SearchReport m_report;
    WalkState m_walk;
};

} // namespace engine
