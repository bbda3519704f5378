/*
 * Checks the link checker end to end on temporary sites: CheckJob runs over a directory scope, and
 * its CheckReport lists broken references with page, line, link and reason, along with counts of
 * local and external references, pages checked, orphans, references to a chosen page and failures
 * to read or list. Most cases add one page to the fixed site writeSite builds and compare the
 * lines brokenLines formats. Other tests set the root, listExternal, findOrphans, linksTo and
 * keepBroken options, inject read and listing failures through FaultyFileServices, and follow a
 * directory symbolic link while a listener records events.
 */
#include "engine/jobs/check_job.h"
#include "engine/links/link_check.h"
#include "platform/fs/posix_file_services.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TempDir;
using Lines = std::vector<std::string>;

// The site every case adds its page to. Each of its own references is good.
void writeSite(const TempDir &dir)
{
    // Six files match the default pattern: index.htm, about.htm, My File.htm, sub/index.html,
    // sub/page2.htm and other/lone.html; their references add up to the six siteLinks counts, and
    // notes.txt is never read as a page.
    dir.write("index.htm", "<a href=\"about.htm\">About</a> <a href=sub/>Sub</a>\n");
    dir.write("about.htm", "<h1 id=\"team\">Team</h1><a name=\"old\"></a><a href=\"index.htm\">\n");
    dir.write("My File.htm", "<a href=\"about.htm#team\">\n");
    dir.write("notes.txt", "<a href=\"nothing-here.htm\">\n"); // not a page of the scope
    dir.write("img/a.gif", "GIF89a");
    dir.write("sub/index.html", "<a href=\"../index.htm\"><a href='page2.htm'>\n");
    dir.write("sub/page2.htm", "<p id=p2>\n");
    dir.write("noindex/readme.txt", "text\n");
    dir.write("other/lone.html", "<p>no links</p>\n");
}

// "page:line: link: reason", the page relative to the site.
Lines brokenLines(const engine::CheckReport &report, const std::string &top)
{
    // The page's first top.size() characters are dropped, so each page path is taken to start with
    // top.
    Lines lines;
    for (const engine::BrokenLink &broken : report.broken)
        lines.push_back(broken.where.page.substr(top.size()) + ":" +
                        std::to_string(broken.where.line) + ": " + broken.where.link + ": " +
                        std::string(engine::problemText(broken.problem)));
    return lines;
}

// Runs one CheckJob over top without a listener and keeps only its report; the default pattern
// "*.htm*" takes both .htm and .html pages.
engine::CheckReport check(engine::FileServices &files, const std::string &top,
                          engine::CheckOptions options = {}, const std::string &pattern = "*.htm*")
{
    engine::jobs::CheckRequest request;
    request.scope = engine::RunScope::ofDirectory(top, pattern, true);
    request.options = std::move(options);
    return engine::jobs::CheckJob(files, request).run(nullptr).report;
}

// links counts only the case page's own references; the test adds siteLinks for the rest of the
// site.
struct Case
{
    const char *name;
    const char *page; // where the case's page goes
    const char *html;
    Lines broken;
    std::int64_t links;    // local references checked in the whole site
    std::int64_t external; // external references counted
};

// The site's six pages hold 6 local references; each case adds its page.
constexpr std::int64_t siteLinks = 6;

const Case cases[] = {
    {"relative, up and percent escapes",
     "sub/p.htm",
     "<a href=\"../about.htm\"><a href=\"../My%20File.htm\">\n<a href=\"../nope.htm\">",
     {"sub/p.htm:2: ../nope.htm: no such file"},
     3,
     0},
    {"absolute paths start at the root",
     "sub/p.htm",
     "<img src=\"/img/a.gif\"><img src=\"/img/b.gif\"><a href=/>",
     {"sub/p.htm:1: /img/b.gif: no such file"},
     3,
     0},
    {"a query is dropped, the link is shown as written",
     "p.htm",
     "<a href=\"about.htm?x=1&amp;y=2\"><a href=\"nope.htm?x=1\">",
     {"p.htm:1: nope.htm?x=1: no such file"},
     2,
     0},
    {"fragments by id and by a name",
     "p.htm",
     "<p id=\"here\"><a href=\"about.htm#team\"><a href=\"about.htm#old\">\n"
     "<a href=\"about.htm#gone\"><a href=\"#\"><a href=\"#top\"><a href=\"#here\">\n"
     "<a href=\"#nowhere\"><a href=\"img/a.gif#x\"><a href=\"about.htm#Team\">",
     {"p.htm:2: about.htm#gone: no such anchor", "p.htm:3: #nowhere: no such anchor",
      "p.htm:3: about.htm#Team: no such anchor"},
     9,
     0},
    {"base href moves relative links",
     "p.htm",
     "<base href=\"sub/\"><a href=\"page2.htm#p2\"><a href=\"about.htm\"><a href=\"/about.htm\">",
     {"p.htm:1: about.htm: no such file"},
     3,
     0},
    {"a name that differs in letter case only",
     "p.htm",
     "<a href=\"ABOUT.htm\"><img src=\"IMG/a.gif\"><a href=\"Sub/page2.htm\"><a "
     "href=\"ABOUT.HTM#x\">",
     {"p.htm:1: ABOUT.htm: letter case differs", "p.htm:1: IMG/a.gif: letter case differs",
      "p.htm:1: Sub/page2.htm: letter case differs", "p.htm:1: ABOUT.HTM#x: letter case differs"},
     4,
     0},
    {"directories stand for their index page",
     "p.htm",
     "<a href=\"sub/\"><a href=\"sub\"><a href=\"noindex/\">\n<a href=\"noindex\"><a href=\"./\">",
     {"p.htm:1: noindex/: directory without an index page",
      "p.htm:2: noindex: directory without an index page"},
     5,
     0},
    {"files that are no pages", "p.htm", "<a href=\"notes.txt\"><img src=\"img/a.gif\">", {}, 2, 0},
    {"external links are counted, never checked",
     "p.htm",
     "<a href=\"http://example.com/x\"><a href=\"HTTPS://example.com\"><a href=\"ftp://h/f\">"
     "<a href=\"mailto:a@b.c\"><a href=\"JavaScript:void(0)\"><img "
     "src=\"data:image/gif;base64,R0\">"
     "<a href=\"tel:+123\"><script src=\"//cdn.example.com/x.js\"></script>",
     {},
     0,
     8},
    {"empty links refer to the page itself",
     "p.htm",
     "<a href=\"\"><a href><a href=\"  \">",
     {},
     3,
     0},
    {"comments, scripts and styles hold no tags",
     "p.htm",
     "<!-- <a href=\"c1.htm\"> -->\n<script>var s = '<a href=\"c2.htm\">';</script>\n"
     "<style>/* <img src=\"c3.gif\"> */</style><!--><a href=\"c4.htm\">\n"
     "<SCRIPT type=x>'</script >'<a href=\"c5.htm\">",
     {"p.htm:3: c4.htm: no such file", "p.htm:4: c5.htm: no such file"},
     2,
     0},
    {"outside the site root",
     "p.htm",
     "<a href=\"../outside.htm\"><a href=\"/../x.htm\">",
     {"p.htm:1: ../outside.htm: outside the site root",
      "p.htm:1: /../x.htm: outside the site root"},
     2,
     0},
    {"tags and attributes in any case, any quoting, blanks around =",
     "p.htm",
     "<A HREF='n1.htm'>\r\n<IMG\r\n SRC = n2.gif>\r<a title=\"x>y\" hReF=\"n3.htm\">\n"
     "<a href=about.htm href=n4.htm><Link rel=x HREF=n5.css>",
     {"p.htm:1: n1.htm: no such file", "p.htm:3: n2.gif: no such file",
      "p.htm:4: n3.htm: no such file", "p.htm:5: n5.css: no such file"},
     5,
     0},
    {"every tag that refers",
     "p.htm",
     "<area href=m1><link href=m2><script src=m3></script><iframe src=m4></iframe>"
     "<frame src=m5><embed src=m6><source src=m7><audio src=m8></audio><video src=m9>"
     "<img src=about.htm srcset=\"img/a.gif 1x, m10.gif 2x,m11.gif\"><div src=no href=no>",
     {"p.htm:1: m1: no such file", "p.htm:1: m2: no such file", "p.htm:1: m3: no such file",
      "p.htm:1: m4: no such file", "p.htm:1: m5: no such file", "p.htm:1: m6: no such file",
      "p.htm:1: m7: no such file", "p.htm:1: m8: no such file", "p.htm:1: m9: no such file",
      "p.htm:1: m10.gif: no such file", "p.htm:1: m11.gif: no such file"},
     13,
     0},
    {"a tag cut off by the end of the file counts for nothing",
     "p.htm",
     "<a href=\"gone1.htm\"><a href=\"gone2.htm",
     {"p.htm:1: gone1.htm: no such file"},
     1,
     0},
};

TEST(LinkCheckTest, EveryReferenceFormAndReason)
{
    platform::PosixFileServices files;
    for (const Case &c : cases) {
        // A fresh directory per case keeps one case's page from adding links or pages to the next.
        TempDir dir;
        writeSite(dir);
        dir.write(c.page, c.html);
        const engine::CheckReport report = check(files, dir.path());
        EXPECT_EQ(brokenLines(report, dir.path()), c.broken) << c.name;
        EXPECT_EQ(report.linksChecked, siteLinks + c.links) << c.name;
        EXPECT_EQ(report.externalFound, c.external) << c.name;
        // Seven pages: the site's six and the case's own.
        EXPECT_EQ(report.pagesChecked, 7) << c.name;
        EXPECT_TRUE(report.failed.empty()) << c.name;
    }
}

// A link is the characters its page means, asked for as UTF-8 as a browser
// asks: "caf" and byte E9 in a windows-1252 page finds the file whose name
// is "café" in UTF-8, and a UTF-16 page's links and lines are read at all.
TEST(LinkCheckTest, LinksAreReadInTheirPagesEncodings)
{
    platform::PosixFileServices files;
    TempDir dir;
    dir.write("caf\xC3\xA9.htm", "<p>\n");
    dir.write("\xD0\x9F\xD1\x80\xD0\xB8.htm", "<p>\n");
    dir.write("a-1252.htm", "<a href=\"caf\xE9.htm\">\n<a href=\"th\xE9.htm\">");
    dir.write("b-koi8.htm", "<meta charset=koi8-r><a href=\"\xF0\xD2\xC9.htm\">");
    dir.write("c-utf8.htm", "<a href=\"caf\xC3\xA9.htm\"><a href=\"caf%C3%A9.htm\">");
    dir.write("d-latin-escape.htm", "<a href=\"caf%E9.htm\">");
    dir.write(
        "e-utf16.htm",
        testsupport::utf16(u"<p>\r\n<a href=\"caf\u00E9.htm\">\r\n<a href=\"gone.htm\">", false));

    const engine::CheckReport report = check(files, dir.path());
    // A percent escape is read as bytes of the UTF-8 name, so %C3%A9 finds the file and %E9 alone
    // does not; each broken link is shown in its page's own bytes.
    EXPECT_EQ(brokenLines(report, dir.path()),
              (Lines{"a-1252.htm:2: th\xE9.htm: no such file",
                     "d-latin-escape.htm:1: caf%E9.htm: no such file",
                     "e-utf16.htm:3: gone.htm: no such file"}));
    // Two references each in a-1252, c-utf8 and e-utf16 and one each in b-koi8 and d-latin-escape;
    // the seven pages include the two target pages.
    EXPECT_EQ(report.linksChecked, 8);
    EXPECT_EQ(report.pagesChecked, 7);
}

TEST(LinkCheckTest, RootOptionAndExternalList)
{
    platform::PosixFileServices files;
    TempDir dir;
    writeSite(dir);
    dir.write("sub/p.htm", "<a href=\"/page2.htm\">\n<a href=\"/about.htm\"><a href=mailto:x@y>");
    engine::CheckOptions options;
    options.root = dir.path() + "sub/";
    options.listExternal = true;
    const engine::CheckReport report = check(files, dir.path(), options);
    // Pages above the root link to it ("sub/") but nowhere else.
    EXPECT_EQ(brokenLines(report, dir.path()),
              (Lines{"about.htm:1: index.htm: outside the site root",
                     "index.htm:1: about.htm: outside the site root",
                     "My File.htm:1: about.htm#team: outside the site root",
                     "sub/index.html:1: ../index.htm: outside the site root",
                     "sub/p.htm:2: /about.htm: no such file"}));
    // Only the mailto reference is external, and listExternal keeps it with its page.
    ASSERT_EQ(report.external.size(), 1u);
    EXPECT_EQ(report.external[0].page, dir.path() + "sub/p.htm");
    EXPECT_EQ(report.external[0].link, "mailto:x@y");
}

TEST(LinkCheckTest, OrphansAndLinksToAPage)
{
    platform::PosixFileServices files;
    TempDir dir;
    writeSite(dir);
    dir.write("self.htm", "<a href=\"self.htm\"><a href=\"#x\">\n");
    dir.write("sub/p.htm",
              "<a href=\"../about.htm#old\">\n\n<a href=\"page2.htm\"><a href=\"../\">");
    engine::CheckOptions options;
    options.findOrphans = true;
    // linksTo names one file, and the report gathers every reference that leads to it.
    options.linksTo = dir.path() + "about.htm";
    engine::CheckReport report = check(files, dir.path(), options);
    // index.htm is the root's index; self.htm links only to itself; the
    // .txt file links to My File.htm but is no page of the scope.
    Lines orphans;
    for (const std::string &page : report.orphans)
        orphans.push_back(page.substr(dir.path().size()));
    // Nothing links to sub/p.htm or other/lone.html, so they are orphans too.
    EXPECT_EQ(orphans, (Lines{"My File.htm", "self.htm", "other/lone.html", "sub/p.htm"}));
    Lines here;
    for (const engine::LinkReference &reference : report.linksTo)
        here.push_back(reference.page.substr(dir.path().size()) + ":" +
                       std::to_string(reference.line) + ": " + reference.link);
    // References carrying a fragment still lead to about.htm and are listed with the link as
    // written.
    EXPECT_EQ(here, (Lines{"index.htm:1: about.htm", "My File.htm:1: about.htm#team",
                           "sub/p.htm:1: ../about.htm#old"}));

    // A directory stands for its index page; a broken anchor still leads there.
    options.linksTo = dir.path() + "sub";
    // about.htm is rewritten to link to sub/ with an anchor sub/index.html lacks.
    dir.write("about.htm", "<a href=\"sub/#nothing\">\n");
    report = check(files, dir.path(), options);
    here.clear();
    for (const engine::LinkReference &reference : report.linksTo)
        here.push_back(reference.page.substr(dir.path().size()) + ":" +
                       std::to_string(reference.line) + ": " + reference.link);
    EXPECT_EQ(here, (Lines{"about.htm:1: sub/#nothing", "index.htm:1: sub/"}));
}

TEST(LinkCheckTest, UnreadablePagesAreReportedAndTheRestChecked)
{
    platform::PosixFileServices disk;
    testsupport::FaultyFileServices files(disk);
    TempDir dir;
    writeSite(dir);
    dir.write("p.htm", "<a href=nope.htm>");
    // Only reads of about.htm fail; it still counts among the seven pages, is listed once with its
    // reason, and links to it still resolve because the file exists.
    files.failOn(testsupport::FaultyFileServices::Operation::Read, dir.path() + "about.htm",
                 "Permission denied");
    files.runWorkers = 2;
    const engine::CheckReport report = check(files, dir.path());
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].path, dir.path() + "about.htm");
    EXPECT_EQ(report.failed[0].reason, "Permission denied");
    EXPECT_EQ(report.pagesChecked, 7);
    EXPECT_EQ(brokenLines(report, dir.path()), (Lines{"p.htm:1: nope.htm: no such file"}));
}

// The walk and the links share one listing of each directory: a directory
// whose files or subdirectories cannot be listed is reported once, with its
// reason, and the rest of the tree is checked.
TEST(LinkCheckTest, DirectoriesThatCannotBeListedAreReported)
{
    platform::PosixFileServices disk;
    testsupport::FaultyFileServices files(disk);
    TempDir dir;
    writeSite(dir);
    dir.write("other/deeper/p.htm", "<a href=\"../../nope.htm\">");
    files.failOn(testsupport::FaultyFileServices::Operation::List, dir.path() + "sub/",
                 "Permission denied");
    files.failOn(testsupport::FaultyFileServices::Operation::ListSubdirectories,
                 dir.path() + "other/", "Input/output error");
    files.runWorkers = 2;
    const engine::CheckReport report = check(files, dir.path());
    // The report lists other/ before sub/.
    ASSERT_EQ(report.failed.size(), 2u);
    EXPECT_EQ(report.failed[0].path, dir.path() + "other/");
    EXPECT_EQ(report.failed[0].reason, "Input/output error");
    EXPECT_EQ(report.failed[1].path, dir.path() + "sub/");
    EXPECT_EQ(report.failed[1].reason, "Permission denied");
    // index.htm, about.htm, My File.htm and other/lone.html: sub/ and
    // other/deeper/ are not reached.
    EXPECT_EQ(report.pagesChecked, 4);
    // The files of sub/ are not known either: its link finds no index page.
    EXPECT_EQ(brokenLines(report, dir.path()),
              (Lines{"index.htm:1: sub/: directory without an index page"}));
}

TEST(LinkCheckTest, DirectoryScopeChecksItsPagesAgainstTheWholeDisk)
{
    platform::PosixFileServices files;
    TempDir dir;
    writeSite(dir);
    engine::jobs::CheckRequest request;
    // Only sub/ is in scope, so just its two pages and their two references are checked, while the
    // root at the site top lets ../index.htm resolve on disk.
    request.scope = engine::RunScope::ofDirectory(dir.path() + "sub/", "*.htm*", false);
    request.options.root = dir.path();
    const engine::CheckReport report = engine::jobs::CheckJob(files, request).run(nullptr).report;
    EXPECT_EQ(report.pagesChecked, 2);
    EXPECT_TRUE(report.broken.empty());
    EXPECT_EQ(report.linksChecked, 2);
}

} // namespace

namespace {

// Counts what the listener hears, page by page.
class Heard : public engine::CheckListener
{
public:
    // Events are kept as text in call order, so one comparison checks which calls came and in what
    // order.
    Lines events;
    void fileReached(const std::string &path) override { events.push_back("page " + path); }
    void brokenLinkFound(const engine::BrokenLink &broken) override
    {
        events.push_back("broken " + broken.where.link);
    }
    void brokenFoundChanged(std::int64_t count) override
    {
        events.push_back("broken count " + std::to_string(count));
    }
};

} // namespace

TEST(LinkCheckTest, LinkedDirectoriesAndBrokenLinksToldButNotKept)
{
    platform::PosixFileServices files;
    TempDir dir;
    writeSite(dir);
    // linked is a symbolic link to sub, so linked/page2.htm#p2 and linked/ reach sub's files
    // through it.
    std::filesystem::create_directory_symlink("sub", dir.path() + "linked");
    dir.write("p.htm",
              "<a href=\"linked/page2.htm#p2\"><a href=\"linked/\"><a href=\"LINKED/\">\n");
    engine::jobs::CheckRequest request;
    // The pattern "p.htm" makes it the only page checked.
    request.scope = engine::RunScope::ofDirectory(dir.path(), "p.htm");
    // With keepBroken false the report keeps no broken link, yet brokenFound still counts it and
    // the listener still hears it.
    request.options.keepBroken = false;
    Heard heard;
    const engine::CheckReport report = engine::jobs::CheckJob(files, request).run(&heard).report;
    EXPECT_TRUE(report.broken.empty());
    EXPECT_EQ(report.brokenFound, 1);
    // Only LINKED/ is broken; the listener hears the page, then the link, then the new count.
    EXPECT_EQ(heard.events,
              (Lines{"page " + dir.path() + "p.htm", "broken LINKED/", "broken count 1"}));
}
