// Runs on several worker threads must tell their listeners exactly what a run
// on one thread tells, in the same order: a generated tree is searched and
// mapped with one worker and with four, and every effect is compared.
#include "engine/link_extraction.h"
#include "engine/search.h"
#include "platform/posix_file_services.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using testsupport::TempDir;
using Events = std::vector<std::string>;

// A tree of pages big and small (some far bigger than a piece of a read),
// with the text in either case at any place, lines ending in CR LF, CR or
// LF, links whole and broken, files of other types, a hidden directory, and
// files that are listed but cannot be read.
void generateSite(const TempDir &site)
{
    std::mt19937 random(15);
    const auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    const char *const endings[] = {"\r\n", "\r", "\n"};
    const char *const names[] = {"index.htm", "Page.HTML", "news.htm", "a.htm", "Z.htm",
                                 "notes.txt", "b.htm",     "c.htm",    "d.htm", "e.html"};
    std::vector<std::string> dirs{""};
    for (int d = 0; d < 24; ++d)
        dirs.push_back(dirs[pick(static_cast<unsigned>(dirs.size()))] + "dir" + std::to_string(d) +
                       "/");
    dirs.push_back(".hidden/");
    int serial = 0;
    for (const std::string &dir : dirs) {
        const unsigned files = 3 + pick(30);
        for (unsigned f = 0; f < files; ++f) {
            const std::string name = std::to_string(serial++) + names[pick(std::size(names))];
            // Mostly small pages; now and then one of several pieces.
            const unsigned lines = pick(20) == 0 ? 6000 + pick(8000) : 1 + pick(120);
            std::string page;
            for (unsigned l = 0; l < lines; ++l) {
                switch (pick(40)) {
                case 0:
                    page += "see OLDTEXT here";
                    break;
                case 1:
                    page += "lower oldtext";
                    break;
                case 2:
                    page += "<a href=\"" + std::to_string(l) + ".htm\">go</a>";
                    break;
                case 3:
                    page += "<A HREF=x" + std::to_string(l) + ">X</A><a href";
                    break;
                case 4:
                    page += "<a href>";
                    break;
                default:
                    page += "<p>plain words of a page, line " + std::to_string(l) + "</p>";
                }
                page += endings[pick(3)];
            }
            if (pick(7) == 0)
                page += "OLD"; // cut short at the end
            site.write(dir + name, page);
        }
        if (pick(4) == 0) {
            // Listed as a regular file, but every read of it fails.
            const std::string link = site.path() + dir + std::to_string(serial++) + "mem.htm";
            if (::symlink("/proc/self/mem", link.c_str()) != 0)
                throw std::runtime_error("symlink failed");
        }
    }
}

class SearchRecorder : public engine::SearchListener
{
public:
    Events events;
    void fileReached(const std::string &path) override { events.push_back("searching " + path); }
    void taken(const std::string &dir, const std::string &name) override
    {
        events.push_back("taken " + dir + " " + name);
    }
    void patternMissing(const std::string &) override { events.push_back("empty pattern"); }
};

struct SearchOutcome
{
    Events events;
    engine::SearchReport tally;
};

SearchOutcome search(unsigned workers, const std::string &dir, const engine::SearchRequest &request)
{
    platform::PosixFileServices files(workers);
    SearchOutcome outcome;
    SearchRecorder recorder;
    engine::SearchRun run(files, request, recorder);
    run.SearchInDirectory(dir);
    run.SearchTree(dir);
    outcome.tally = run.report();
    outcome.events = std::move(recorder.events);
    return outcome;
}

Events failuresOf(const engine::SearchReport &tally)
{
    Events failures;
    for (const engine::FileFailure &failure : tally.failed)
        failures.push_back(failure.path + ": " + failure.reason);
    return failures;
}

class ParallelRunsTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_site = new TempDir;
        generateSite(*s_site);
    }
    static void TearDownTestSuite()
    {
        delete s_site;
        s_site = nullptr;
    }
    static TempDir *s_site;
};

TempDir *ParallelRunsTest::s_site = nullptr;

TEST_F(ParallelRunsTest, SearchesTellTheSameInTheSameOrder)
{
    const engine::SearchRequest requests[] = {
        {"*.htm*", "OLDTEXT", true, true},    {"*.htm*", "OLDTEXT", false, true},
        {"*.htm*", "OLDTEXT", true, false},   {"*.htm*", "OLDTEXT", false, false},
        {"*.htm;*.txt", "\nOLD", true, true}, {"", "OLDTEXT", true, true},
    };
    for (const engine::SearchRequest &request : requests) {
        SCOPED_TRACE("pattern \"" + request.pattern + "\", text \"" + request.text + "\", " +
                     (request.caseSensitive ? "case" : "any case") + ", " +
                     (request.containing ? "containing" : "not containing"));
        const SearchOutcome one = search(1, s_site->path(), request);
        const SearchOutcome four = search(4, s_site->path(), request);
        EXPECT_EQ(four.events, one.events);
        EXPECT_EQ(four.tally.filesDone, one.tally.filesDone);
        EXPECT_EQ(four.tally.hitCount, one.tally.hitCount);
        EXPECT_EQ(failuresOf(four.tally), failuresOf(one.tally));
        if (request.pattern.empty())
            continue;
        // A comparison of nothing would prove nothing: the tree has files
        // taken and left, and files that fail.
        EXPECT_GT(one.tally.hitCount, 10);
        EXPECT_GT(one.tally.filesDone - one.tally.hitCount, 10);
        EXPECT_GE(one.tally.failed.size(), 2u);
    }
}

class MapRecorder : public engine::MapListener
{
public:
    Events events;
    std::string map;

    void fileReached(const std::string &fullPath) override { events.push_back("file " + fullPath); }
    void filesSearchedChanged(std::int64_t count) override
    {
        events.push_back("searched " + std::to_string(count));
    }
    void linksFoundChanged(std::int64_t count) override
    {
        events.push_back("links " + std::to_string(count));
    }
    void mapLineAppended(std::string_view fullPath, std::string_view linkText) override
    {
        engine::appendMapLine(map, fullPath, linkText);
        events.emplace_back("line");
    }
    void filesWithLinksChanged(std::int64_t count) override
    {
        events.push_back("with " + std::to_string(count));
    }
    void fileFailed(const engine::FileFailure &failure) override
    {
        events.push_back("not read " + failure.path + ": " + failure.reason);
        ++unread;
    }
    void directoryDone(const std::string &dir) override { events.push_back("done " + dir); }
    int unread = 0;
};

struct MapOutcome
{
    Events events;
    std::string map;
    std::int64_t searched = 0;
    std::int64_t withLinks = 0;
    std::int64_t links = 0;
    int unread = 0;
};

MapOutcome map(unsigned workers, const std::string &dir)
{
    platform::PosixFileServices files(workers);
    MapOutcome outcome;
    MapRecorder recorder;
    engine::LinkMapper mapper(files, recorder);
    mapper.MapDirectory(dir, "*.htm*");
    mapper.MapTree(dir, "*.htm*");
    outcome.searched = mapper.report().filesSearched;
    outcome.withLinks = mapper.report().filesWithLinks;
    outcome.links = mapper.report().linksFound;
    outcome.events = std::move(recorder.events);
    outcome.map = std::move(recorder.map);
    outcome.unread = recorder.unread;
    return outcome;
}

TEST_F(ParallelRunsTest, MapsAreTheSameByteForByte)
{
    const MapOutcome one = map(1, s_site->path());
    const MapOutcome four = map(4, s_site->path());
    EXPECT_EQ(four.events, one.events);
    EXPECT_TRUE(four.map == one.map) << "the maps differ";
    EXPECT_EQ(four.searched, one.searched);
    EXPECT_EQ(four.withLinks, one.withLinks);
    EXPECT_EQ(four.links, one.links);
    EXPECT_GT(one.links, 100);
    EXPECT_GT(one.withLinks, 20);
    EXPECT_LT(one.withLinks, one.searched);
    EXPECT_GE(one.unread, 2);
}

} // namespace
