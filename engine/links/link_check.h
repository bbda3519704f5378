#pragma once

#include "engine/files/run_listener.h"
#include "engine/files/run_scope.h"
#include "engine/links/page_scan.h"
#include "engine/text/encoding.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class FileServices;

namespace links {
class SiteIndex;
}

// Why a local reference does not lead where it says.
enum class LinkProblem {
    NoSuchFile,
    NoSuchAnchor, // the page exists, the fragment names nothing in it
    LetterCase,   // the file exists under a name that differs in letter case only
    OutsideRoot,  // the path leaves the site's root directory
    NoIndexPage,  // a directory holding none of the index pages
};

// The reason as the reports print it: "no such file", "no such anchor",
// "letter case differs", "outside the site root", "directory without an index
// page".
std::string_view problemText(LinkProblem problem);

// A reference found in a page: the page as the run names it, the line, the
// link as written.
struct LinkReference
{
    std::string page;
    std::int64_t line = 0;
    std::string link;
};

struct BrokenLink
{
    LinkReference where;
    LinkProblem problem = LinkProblem::NoSuchFile;
    // The page's encoding, in which where.link is written: decided for a
    // page whose links hold bytes beyond ASCII, UTF-8 otherwise.
    TextEncoding encoding;
};

// What to look for besides broken references.
struct CheckOptions
{
    // The directory an absolute path ("/img/a.gif") starts from, ending in
    // the separator; empty: the scope's directory.
    std::string root;
    // Keep the broken references in the report; without, they are counted
    // and told to the listener only, which is all a caller that prints them
    // as they come needs, and spares the memory of a site with many.
    bool keepBroken = true;
    // List the external references (they are counted either way).
    bool listExternal = false;
    // List the pages of the scope no other page of the scope links to.
    bool findOrphans = false;
    // List the references to this file (a path as the file services take
    // it); empty: none. A directory stands for its index page.
    std::string linksTo;
};

// What a check found. Pages and references come in listing order, each
// page's references in the order they stand in it.
struct CheckReport
{
    std::int64_t pagesChecked = 0;
    std::int64_t linksChecked = 0; // local references; external ones are counted apart
    std::int64_t externalFound = 0;
    std::int64_t brokenFound = 0;
    std::vector<BrokenLink> broken;      // with keepBroken
    std::vector<LinkReference> external; // with listExternal
    std::vector<std::string> orphans;    // with findOrphans
    std::vector<LinkReference> linksTo;  // with linksTo
    // Pages that could not be read and directories that could not be listed.
    std::vector<FileFailure> failed;
    // The listener asked to stop: no page after the one in hand was checked,
    // and orphans were not looked for, since the pages not read may link.
    bool stopped = false;
};

// What a check tells as it goes, on the caller's thread, page by page in
// listing order: fileReached, pagesCheckedChanged, brokenLinkFound for each
// broken reference, linksCheckedChanged, and brokenFoundChanged when the page
// held a broken one. A page that cannot be read comes to fileFailed after its
// pagesCheckedChanged.
class CheckListener : public RunListener
{
public:
    virtual void pagesCheckedChanged(std::int64_t count) { (void)count; }
    virtual void linksCheckedChanged(std::int64_t count) { (void)count; }
    virtual void brokenLinkFound(const BrokenLink &broken) { (void)broken; }
    virtual void brokenFoundChanged(std::int64_t count) { (void)count; }
    // Each external reference of the page delivered, in the page's order,
    // with the encoding its link is written in; before linksCheckedChanged.
    virtual void externalLinkFound(const LinkReference &reference, const TextEncoding &encoding)
    {
        (void)reference;
        (void)encoding;
    }
};

// Checks the local references of every page of a scope. A reference is its
// href (a, area, link), src (img, script, iframe, frame, embed, source,
// audio, video) or srcset entry (img, source), as scanPage finds them.
// Resolution: external references (a scheme such as http:, mailto: or
// data:, in any letter case, or "//host") are counted, never fetched; an
// empty one and a bare fragment refer to the page itself; a query is
// dropped, percent escapes and character references are decoded; a relative
// path starts from the page's directory, or from its <base href>, an
// absolute one from the root; a directory stands for its first index page
// of index.htm, index.html and default.htm. A fragment other than "top" must
// name an id, or an "a" tag's name, in the target when that is a page (a
// name ending in .htm, .html, .shtml or .xhtml in any case). Existence is
// looked up in listings of the directories, each listed once, so a check
// makes no call per reference; hidden files, which listings leave out, count
// as missing.
class LinkChecker
{
public:
    LinkChecker(FileServices &files, CheckListener &listener);
    ~LinkChecker();

    // Checks the pages of scope (a directory or a tree: those matching its
    // pattern; picked files: those given). Once per checker.
    void check(const RunScope &scope, const CheckOptions &options);

    const CheckReport &report() const { return m_report; }
    // The report, moved out; the checker holds an empty one after.
    CheckReport takeReport() { return std::exchange(m_report, CheckReport()); }

private:
    struct Slot;
    struct State;

    void checkPages(const RunScope &scope);
    // The calling thread's part of a page: what needs other pages.
    void deliverPage(Slot &slot);
    const std::vector<std::string> *anchorsOf(std::string_view absPath);

    FileServices &m_files;
    CheckListener &m_listener;
    CheckReport m_report;
    std::unique_ptr<links::SiteIndex> m_index;
    std::unique_ptr<State> m_state;
};

// The absolute, lexically normal form of path ("." and ".." taken out),
// against the working directory when relative; a directory keeps its final
// separator. For the page a caller asks about.
std::string absolutePath(const std::string &path);

} // namespace engine
