// Runs stopped between files: what was done is whole, counted and undoable,
// what was not is as it was, on one thread and on several.
#include "engine/jobs/check_job.h"
#include "engine/jobs/replace_job.h"
#include "engine/jobs/scan_jobs.h"
#include "engine/jobs/undo_job.h"

#include "platform/fs/posix_file_services.h"
#include "tests/support/state_home.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using engine::RunScope;
using testsupport::StateHome;
using testsupport::TempDir;

// Replacing each Acme with Zenith turns oldPage exactly into newPage, with the CRLF endings and
// the link kept. So after a run, every page must equal one of the two in full.
const std::string oldPage = "<p>Acme</p>\r\n<a href=\"x.htm\">Acme</a>\r\n";
const std::string newPage = "<p>Zenith</p>\r\n<a href=\"x.htm\">Zenith</a>\r\n";

// Twelve pages in a directory and two below it, each holding the old text
// twice and one link.
std::vector<std::string> writeSite(const TempDir &site)
{
    std::vector<std::string> pages;
    // Pages come back top directory first, then a/, then a/b/, with p0 to p3 in each. They are
    // full paths beginning with site.path(), which the reads strip off, and the search test takes
    // its expected files as a prefix of this order.
    for (const char *dir : {"", "a/", "a/b/"})
        for (int i = 0; i < 4; ++i)
            pages.push_back(
                site.write(std::string(dir) + "p" + std::to_string(i) + ".htm", oldPage));
    return pages;
}

// Asks to stop once it has heard of `after` files.
template <class Listener> class StopAfter : public Listener
{
public:
    explicit StopAfter(int after)
        : m_after(after)
    {
    }
    // Counts each file the run reports reaching, whichever listener sits below.
    void fileReached(const std::string &) override { ++reached; }
    // Stop is asked from the after-th file on. With after 2 the run reaches two files and no more,
    // so the done count is min(after, files in scope).
    bool stopAsked() override { return reached >= m_after; }

    int reached = 0;

private:
    int m_after;
};

class Taken : public engine::SearchListener
{
public:
    void taken(const std::string &dir, const std::string &name) override
    {
        // Directory and name are joined with no separator, so the listener's dir must end in '/'
        // for these to equal the paths in pages.
        files.push_back(dir + name);
    }
    std::vector<std::string> files;
};

class Lines : public engine::MapListener
{
public:
    void mapLineAppended(std::string_view path, std::string_view) override
    {
        // Counts lines per path, so the size of the map is the number of files that added any
        // line.
        ++lines[std::string(path)];
    }
    std::map<std::string, int> lines;
};

struct Moment
{
    RunScope::Kind kind;
    // Passed to PosixFileServices, so each case runs on one thread or on several.
    unsigned workers;
    int after;
};

class StopMoments : public ::testing::TestWithParam<Moment>
{
protected:
    RunScope scope(const TempDir &site, const std::vector<std::string> &pages) const
    {
        switch (GetParam().kind) {
        case RunScope::Kind::Files:
            return RunScope::ofFiles(pages);
        case RunScope::Kind::Directory:
            return RunScope::ofDirectory(site.path(), "*.htm");
        case RunScope::Kind::Tree:
            // Tree leaves the switch and shares the last return with any other kind: a recursive
            // walk for *.htm.
            break;
        }
        return RunScope::ofDirectory(site.path(), "*.htm", true);
    }
    // The files of the scope, for the scope of one directory.
    int inScope(const std::vector<std::string> &pages) const
    {
        // Only p0 to p3 sit at the top, so a one-directory scope holds 4 files, while a file list
        // or a tree reaches all 12.
        return GetParam().kind == RunScope::Kind::Directory ? 4 : static_cast<int>(pages.size());
    }
};

TEST_P(StopMoments, ReplacementKeepsWhatItDidAndUndoTakesItBack)
{
    engine::MatchOptions regex;
    regex.regex = true;
    struct Texts
    {
        const char *what;
        const char *oldText;
        const char *newText;
        engine::MatchOptions options;
        // The literal and the pattern each match twice a page. The block is written with a bare
        // LF, yet it is expected to match once across the page's CRLF and still give newPage.
        int hitsPerPage;
    };
    // A literal text, a pattern and a block stop alike.
    const Texts texts[] = {
        {"a literal text", "Acme", "Zenith", {}, 2},
        {"a pattern", "A(c)m(e)", "Z${2}nith", regex, 2},
        {"a block",
         "Acme</p>\n<a href=\"x.htm\">Acme",
         "Zenith</p>\n<a href=\"x.htm\">Zenith",
         {},
         1},
    };
    for (const Texts &t : texts) {
        SCOPED_TRACE(t.what);
        // Each text gets a fresh site and state home, so the undo store holds only this run's
        // files.
        const TempDir site;
        const StateHome state("/tmp");
        ASSERT_TRUE(state.made());
        const std::vector<std::string> pages = writeSite(site);
        platform::PosixFileServices files(GetParam().workers);

        engine::jobs::ReplaceJob job(files, {scope(site, pages), t.oldText, t.newText, t.options});
        ASSERT_TRUE(job.prepare({}));
        StopAfter<engine::RunListener> listener(GetParam().after);
        const engine::jobs::ReplaceOutcome outcome = job.run(&listener);
        const engine::ReplaceReport &report = outcome.report;

        // For Tree with after 12: min(12, 12) is 12, and 12 < 12 is false, so a stop asked at the
        // last file is not reported as stopped. With after 40 all 12 are done and the run is not
        // stopped.
        const int expected = std::min(GetParam().after, inScope(pages));
        EXPECT_EQ(report.stopped, GetParam().after < inScope(pages));
        EXPECT_EQ(report.filesDone, expected);
        EXPECT_EQ(report.hits, t.hitsPerPage * expected);
        EXPECT_TRUE(report.failed.empty());
        int rewritten = 0;
        for (const std::string &page : pages) {
            const std::string now = site.read(page.substr(site.path().size()));
            // A stop falls between files, so no page may be left half rewritten.
            EXPECT_TRUE(now == oldPage || now == newPage) << page;
            rewritten += now == newPage;
        }
        EXPECT_EQ(rewritten, expected);
        // A leading dot in any of the three directories marks a temporary the stopped run left
        // behind.
        for (const char *dir : {"", "a/", "a/b/"})
            for (const std::string &name : site.allNames(dir))
                EXPECT_NE(name.front(), '.') << "left behind: " << dir << name;

        ASSERT_TRUE(outcome.undoKept);
        // The undo must restore exactly the rewritten pages. The others were never touched, so
        // every page ends as oldPage.
        const engine::jobs::UndoOutcome undone = engine::jobs::UndoJob(files).run(false);
        EXPECT_EQ(undone.report.restored, expected);
        for (const std::string &page : pages)
            EXPECT_EQ(site.read(page.substr(site.path().size())), oldPage) << page;
    }
}

// Searches and maps take a directory or a tree.
class StopScans : public StopMoments
{
};

TEST_P(StopScans, SearchMapAndCheckKeepWhatTheyFound)
{
    const TempDir site;
    const std::vector<std::string> pages = writeSite(site);
    platform::PosixFileServices files(GetParam().workers);
    const int expected = std::min(GetParam().after, inScope(pages));

    StopAfter<Taken> search(GetParam().after);
    const engine::SearchReport found =
        engine::jobs::runSearch(files, {scope(site, pages), "Acme"}, search).report;
    EXPECT_EQ(found.stopped, GetParam().after < inScope(pages));
    EXPECT_EQ(found.filesDone, expected);
    // Each page holds Acme twice, on two lines, yet one hit per page is expected.
    EXPECT_EQ(found.hitCount, expected);
    // Even with four workers, files must be reported in scope order, matching the first expected
    // pages.
    EXPECT_EQ(search.files, std::vector<std::string>(pages.begin(), pages.begin() + expected));

    StopAfter<Lines> map(GetParam().after);
    const engine::MapReport mapped = engine::jobs::runMap(files, scope(site, pages), map).report;
    EXPECT_EQ(mapped.stopped, GetParam().after < inScope(pages));
    EXPECT_EQ(mapped.filesSearched, expected);
    // Each page holds one link, so links found equal the pages mapped.
    EXPECT_EQ(mapped.linksFound, expected);
    EXPECT_EQ(static_cast<int>(map.lines.size()), expected);

    // Each page links to x.htm, which is missing: one broken link a page.
    StopAfter<engine::CheckListener> check(GetParam().after);
    engine::CheckOptions options;
    options.findOrphans = true;
    const engine::CheckReport checked =
        engine::jobs::CheckJob(files, {scope(site, pages), options, {}}).run(&check).report;
    EXPECT_EQ(checked.stopped, GetParam().after < inScope(pages));
    EXPECT_EQ(checked.pagesChecked, expected);
    EXPECT_EQ(checked.brokenFound, expected);
    // Orphans need every page: a stopped check names none.
    EXPECT_EQ(checked.orphans.empty(), checked.stopped || expected == 0);
}

INSTANTIATE_TEST_SUITE_P(
    RoutesAndMoments, StopMoments,
    ::testing::Values(Moment{RunScope::Kind::Files, 1, 1}, Moment{RunScope::Kind::Files, 4, 7},
                      Moment{RunScope::Kind::Directory, 1, 2},
                      Moment{RunScope::Kind::Directory, 4, 3}, Moment{RunScope::Kind::Tree, 1, 5},
                      Moment{RunScope::Kind::Tree, 4, 1}, Moment{RunScope::Kind::Tree, 4, 9},
                      Moment{RunScope::Kind::Tree, 4, 12}, Moment{RunScope::Kind::Tree, 4, 40}));

// Same moments as above without the file-list kind, since searches and maps take only a directory
// or a tree.
INSTANTIATE_TEST_SUITE_P(
    RoutesAndMoments, StopScans,
    ::testing::Values(Moment{RunScope::Kind::Directory, 1, 2},
                      Moment{RunScope::Kind::Directory, 4, 3}, Moment{RunScope::Kind::Tree, 1, 5},
                      Moment{RunScope::Kind::Tree, 4, 1}, Moment{RunScope::Kind::Tree, 4, 9},
                      Moment{RunScope::Kind::Tree, 4, 12}, Moment{RunScope::Kind::Tree, 4, 40}));

TEST(StopUndo, FilesNotReachedStayKeptForTheNextUndo)
{
    const TempDir site;
    const StateHome state("/tmp");
    ASSERT_TRUE(state.made());
    const std::vector<std::string> pages = writeSite(site);
    platform::PosixFileServices files(1);
    engine::jobs::ReplaceJob job(
        files, {RunScope::ofDirectory(site.path(), "*.htm", true), "Acme", "Zenith"});
    ASSERT_TRUE(job.prepare({}));
    // With no listener nothing asks to stop, so all 12 pages are replaced and kept for undo.
    ASSERT_EQ(job.run(nullptr).report.filesDone, 12);

    StopAfter<engine::RunListener> listener(5);
    // This undo is asked to stop once it has reached its fifth file.
    const engine::jobs::UndoOutcome first = engine::jobs::UndoJob(files).run(false, &listener);
    EXPECT_TRUE(first.report.stopped);
    EXPECT_EQ(first.report.restored, 5);
    EXPECT_TRUE(first.report.failed.empty());
    int restored = 0;
    for (const std::string &page : pages)
        restored += site.read(page.substr(site.path().size())) == oldPage;
    EXPECT_EQ(restored, 5);

    const engine::jobs::UndoOutcome second = engine::jobs::UndoJob(files).run(false);
    EXPECT_FALSE(second.report.stopped);
    // The seven files the stopped undo never reached are still kept, so this undo finds and
    // restores exactly them.
    EXPECT_EQ(second.kept, 7);
    EXPECT_EQ(second.report.restored, 7);
    for (const std::string &page : pages)
        EXPECT_EQ(site.read(page.substr(site.path().size())), oldPage) << page;
}

} // namespace
