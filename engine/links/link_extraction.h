#pragma once

#include "engine/files/run_listener.h"
#include "engine/files/run_scope.h"
#include "engine/runs/scope_walk.h"
#include "engine/text/encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class FileServices;

// What a mapping run adds up over every call of one mapper.
struct MapReport
{
    std::int64_t filesSearched = 0;
    std::int64_t filesWithLinks = 0;
    std::int64_t linksFound = 0;
    // Files that could not be read and directories that could not be listed.
    std::vector<FileFailure> failed;
    // The listener asked to stop: no file after the one in hand was mapped.
    bool stopped = false;
};

// What a mapping run reports, in the order it happens. For one file:
// fileReached, filesSearchedChanged, then per link linksFoundChanged followed
// by mapLineAppended, then filesWithLinksChanged when the file had a link and
// its scan did not fail. directoryDone follows the last file of a directory,
// also when the directory could not be listed. A file that could not be read
// comes to fileFailed after its filesSearchedChanged, a directory that could
// not be listed before its directoryDone. Called on the caller's thread; the
// window repaints from here at its own pace.
class MapListener : public RunListener
{
public:
    virtual void filesSearchedChanged(std::int64_t count) { (void)count; }
    virtual void linksFoundChanged(std::int64_t count) { (void)count; }
    // One line of the map, "fullPath: linkText" CR LF (appendMapLine). The
    // views are valid during the call only.
    virtual void mapLineAppended(std::string_view fullPath, std::string_view linkText)
    {
        (void)fullPath;
        (void)linkText;
    }
    virtual void filesWithLinksChanged(std::int64_t count) { (void)count; }
    virtual void directoryDone(const std::string &dir) { (void)dir; }
    // Whether fileEncoding is wanted; asked once, when the mapper is made.
    // Deciding costs a look at the head of each file that has links.
    virtual bool wantsEncodings() const { return false; }
    // The encoding of the file whose map lines follow, by the browsers' rule
    // (decideEncoding): told before its first line when wantsEncodings. The
    // lines stay the file's bytes.
    virtual void fileEncoding(const TextEncoding &encoding) { (void)encoding; }
};

// Appends one map line to map: the file's full path, ": ", the link text and
// CR LF. A map is its lines one after the other; a saved map has one more
// CR LF at its end.
void appendMapLine(std::string &map, std::string_view fullPath, std::string_view linkText);

// A link text's place in a file's joined lines.
struct LinkSpan
{
    std::size_t start;
    std::size_t size;
};

// The link map's scan: for every tag that opens with exactly "<a href" or
// "<A HREF", one map line. The link text runs from the tag's 9th character
// up to the first ">" at or after the tag; the 8th character (usually "=" or
// a blank) never belongs to it.
class LinkMapper
{
public:
    static constexpr std::size_t defaultWholeFileLimit = 2 << 20;

    // The counters count on from start's (a mapper that goes on where an
    // earlier one stopped); start's failures are kept too. A file larger
    // than wholeFileLimit bytes is not held whole but scanned as it is read.
    LinkMapper(FileServices &files, MapListener &listener, MapReport start = {},
               std::size_t wholeFileLimit = defaultWholeFileLimit);
    ~LinkMapper();

    // Scans one file's bytes, its lines joined with nothing between them (a
    // CR and an LF right after it drop out, a lone LF stays). Every position
    // is tried, so a tag inside an earlier link text is a link of its own.
    // Returns false when a tag has no ">" after it or ">" is its 8th
    // character: the scan stops there, links found before stay reported and
    // counted, and the file does not count among files with links.
    bool ExtractLinks(std::string_view fileBytes, const std::string &fullPath);

    // Maps every file of dir (ending in the separator) that matches pattern,
    // in listing order. A file that cannot be read counts as searched and adds
    // nothing; a directory that cannot be listed adds nothing. Either goes to
    // the report and the listener's fileFailed. Files are read on the file
    // services' workers; one too large to hold whole is scanned as it is
    // read, on the calling thread, holding a piece and the text of a link
    // whose ">" has not come yet, so memory does not grow with the file. Its
    // links reach the listener as they are found: should its reading fail
    // halfway, those found before stay reported.
    void MapDirectory(const std::string &dir, const std::string &pattern);

    // MapDirectory on every directory below dir, in pre-order; not on dir.
    void MapTree(const std::string &dir, const std::string &pattern);
    // The map of a scope: its directory, then, for a tree, every one below
    // it. A scope of picked files maps nothing.
    void map(const RunScope &scope);

    // The counters and failures of every call so far; the caller copies them
    // where they must outlast the mapper.
    const MapReport &report() const { return m_report; }

private:
    class Run;

    // Tells the listener of one file's links, found in text, and counts them;
    // encoding first, when the listener wants it.
    void report(std::string_view text, const std::string &fullPath,
                const std::vector<LinkSpan> &links, bool complete, const TextEncoding &encoding);
    // A file's encoding, from its head; only when the listener wants it.
    TextEncoding decide(std::string_view head, bool whole, std::string_view name) const;
    void reportLink(const std::string &fullPath, std::string_view linkText);
    void countFileWithLinks();
    void fail(const std::string &path, const std::string &reason);

    FileServices &m_files;
    MapListener &m_listener;
    MapReport m_report;
    WalkState m_walk;
    std::size_t m_wholeFileLimit;
    const bool m_wantsEncodings;
    std::string m_bytes;
    std::vector<LinkSpan> m_links;
};

} // namespace engine
