// Runs on several worker threads must tell their listeners exactly what a run
// on one thread tells, in the same order: a generated tree is searched,
// mapped and rewritten with one worker and with four, and every effect is
// compared.
#include "engine/jobs/dry_run_files.h"
#include "engine/jobs/replace_job.h"
#include "engine/links/link_extraction.h"
#include "engine/runs/replace.h"
#include "engine/runs/search.h"
#include "platform/fs/posix_file_services.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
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
    // A fixed seed gives the same tree on every run of the suite, so any difference found can be
    // reproduced.
    std::mt19937 random(15);
    // Returns a value from 0 to n - 1; for example, pick(3) chooses one of the three line endings
    // below.
    const auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    const char *const endings[] = {"\r\n", "\r", "\n"};
    const char *const names[] = {"index.htm", "Page.HTML", "news.htm", "a.htm", "Z.htm",
                                 "notes.txt", "b.htm",     "c.htm",    "d.htm", "e.html"};
    // The empty string is the root, so the first files go straight into the tree's top directory.
    std::vector<std::string> dirs{""};
    // Each new directory goes under one picked from those made so far, giving uneven depths. The
    // first pass can only pick "", giving "dir0/"; later ones may give, say, "dir0/dir3/".
    for (int d = 0; d < 24; ++d)
        dirs.push_back(dirs[pick(static_cast<unsigned>(dirs.size()))] + "dir" + std::to_string(d) +
                       "/");
    // Added after the loop, so no generated directory lies beneath it, but it still gets files of
    // its own below.
    dirs.push_back(".hidden/");
    // The running number prefixes every name in the whole tree, so two picks of the same name in
    // one directory, such as "7a.htm" and "12a.htm", never collide.
    int serial = 0;
    for (const std::string &dir : dirs) {
        // From 3 to 32 files in each directory.
        const unsigned files = 3 + pick(30);
        for (unsigned f = 0; f < files; ++f) {
            const std::string name = std::to_string(serial++) + names[pick(std::size(names))];
            // Mostly small pages; now and then one of several pieces.
            const unsigned lines = pick(20) == 0 ? 6000 + pick(8000) : 1 + pick(120);
            std::string page;
            for (unsigned l = 0; l < lines; ++l) {
                // Cases 0 to 4 each come up about once in forty lines; the other 35 in 40 are
                // plain text with no hit and no link.
                switch (pick(40)) {
                case 0:
                    page += "see OLDTEXT here";
                    break;
                case 1:
                    page += "lower oldtext";
                    break;
                case 2:
                    // A well-formed quoted link whose target is named after the line number.
                    page += "<a href=\"" + std::to_string(l) + ".htm\">go</a>";
                    break;
                case 3:
                    // An unquoted upper-case link, followed by an attribute left without a value
                    // just before the line ending.
                    page += "<A HREF=x" + std::to_string(l) + ">X</A><a href";
                    break;
                case 4:
                    // An attribute with no value at all.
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
            // The link's name matches "*.htm*", so every run below reaches it and must report it
            // the same way.
            if (::symlink("/proc/self/mem", link.c_str()) != 0)
                throw std::runtime_error("symlink failed");
        }
    }
}

// Turns each callback into one string so that whole runs compare as lists, order included.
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

// Both calls go to one run, and the report is read only after both have finished.
SearchOutcome search(unsigned workers, const std::string &dir, const engine::SearchRequest &request)
{
    // The worker count is the only thing that differs between the two runs compared.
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

// Keeps the failures in reported order, so the comparison also checks the order in which they were
// told.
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
        // Built once and shared by every test of the suite, so no test may change it: the rewrite
        // works on copies, and the dry run checks the tree afterwards.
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
    // The first four requests cover each combination of the two flags; the fifth searches for text
    // that begins with a line feed, across two file patterns.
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
        // With an empty pattern the thresholds below do not apply, so only the equality checks
        // above are made.
        if (request.pattern.empty())
            continue;
        // A comparison of nothing would prove nothing: the tree has files
        // taken and left, and files that fail.
        EXPECT_GT(one.tally.hitCount, 10);
        // Files that were done but not taken.
        EXPECT_GT(one.tally.filesDone - one.tally.hitCount, 10);
        // At least two of the unreadable links must have been reached and reported.
        EXPECT_GE(one.tally.failed.size(), 2u);
    }
}

// Builds the map text from the line callbacks, so a byte comparison of the map also checks the
// order of its lines.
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
        // Only a marker goes into the events list; the text of the line goes into the map.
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
    // Counts the failure callbacks, so the test can require that unreadable files were actually
    // reported.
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
    // Some pages searched have no links, so the count of pages with links must differ from the
    // count searched.
    EXPECT_LT(one.withLinks, one.searched);
    EXPECT_GE(one.unread, 2);
}

class ReplaceRecorder : public engine::RunListener
{
public:
    Events events;
    void fileReached(const std::string &path) override { events.push_back("reached " + path); }
    void patternMissing(const std::string &directory) override
    {
        events.push_back("no pattern " + directory);
    }
};

std::string readAll(const std::string &path)
{
    // Binary mode keeps CR and CR LF bytes exactly as stored. A file that cannot be opened reads
    // as empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string &path, const std::string &bytes)
{
    // Binary mode writes the bytes unchanged, including CR LF and NUL.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // Checks that the write succeeded, so a failed setup stops the test instead of silently
    // leaving a file missing.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

struct ReplaceOutcome
{
    Events events;
    Events report;
    std::map<std::string, std::string> tree; // relative path -> bytes, or "-> target"
};

// Every file and link of a tree, so two rewritten trees compare byte for byte.
std::map<std::string, std::string> treeOf(const std::string &root)
{
    namespace fs = std::filesystem;
    // A sorted map, so two trees compare equal whatever order the directories were listed in.
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = entry.path().lexically_relative(root).string();
        // Checked before is_regular_file, which follows links. Because of this order, the link to
        // /proc/self/mem is stored by its target and never read.
        if (entry.is_symlink())
            tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            tree[relative] = readAll(entry.path().string());
    }
    return tree;
}

// The site copied, with what a rewrite must meet besides plain pages: a link
// to a page of the tree and one in its own directory, a file with two hard
// links, a page with a NUL byte, a read-only page and a very long line.
ReplaceOutcome replace(unsigned workers, const std::string &site, const std::string &copy)
{
    namespace fs = std::filesystem;
    // copy_symlinks copies links as links, so the unreadable links stay unreadable in the copy.
    fs::copy(site, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(copy + "/extra/deep");
    fs::create_directories(copy + "/more");
    // A relative target, resolved from more/ back up into extra/.
    fs::create_symlink("../extra/index-link-target.htm", copy + "/more/x-link.htm");
    writeAll(copy + "/extra/index-link-target.htm", "OLDTEXT by a link\r\n");
    // The link and its target lie in the same directory.
    fs::create_symlink("a-near.htm", copy + "/b-near-link.htm");
    writeAll(copy + "/a-near.htm", "OLDTEXT near\n");
    writeAll(copy + "/extra/deep/twice.htm", "OLDTEXT twice\r\n");
    // Both names share one file, so the rewrite must leave the same bytes under each of them.
    fs::create_hard_link(copy + "/extra/deep/twice.htm", copy + "/more/twice-too.htm");
    // The length is given as 14, covering 7 letters, the NUL, "here" and CR LF. Without it, the
    // string would stop at the NUL.
    writeAll(copy + "/nul.htm", std::string("OLDTEXT\0here\r\n", 14));
    writeAll(copy + "/read-only.htm", "OLDTEXT kept\r\n");
    // A line longer than a worker may buffer.
    writeAll(copy + "/more/long-line.htm", std::string(5 << 20, 'x') + "OLDTEXT\r\nOLDTEXT");
    ::chmod((copy + "/read-only.htm").c_str(), 0444);

    platform::PosixFileServices files(workers);
    ReplaceRecorder recorder;
    engine::ReplaceRun run(files, "OLDTEXT", "NEW TEXT", &recorder, 4096);
    run.ReplaceInDirectory(copy + "/", "*.htm*");
    run.ReplaceTree(copy + "/", "*.htm*");
    // extra/ is visited a second time, now with an empty pattern.
    run.ReplaceInDirectory(copy + "/extra/", "");
    ReplaceOutcome outcome;
    outcome.events = std::move(recorder.events);
    const engine::ReplaceReport &report = run.report();
    // Counts, failures and skips go into one list of strings, so the two runs compare in a single
    // check.
    outcome.report.push_back("files " + std::to_string(report.filesDone) + ", hits " +
                             std::to_string(report.hits));
    for (const engine::FileFailure &problem : report.failed)
        outcome.report.push_back("failed " + problem.path + ": " + problem.reason);
    for (const engine::FileFailure &skipped : report.skipped)
        outcome.report.push_back("skipped " + skipped.path);
    outcome.tree = treeOf(copy);
    return outcome;
}

TEST_F(ParallelRunsTest, ReplacementsRewriteTheSameBytesAndTellTheSame)
{
    // Both copies at one path in turn, so that the paths told compare too.
    const TempDir place;
    const std::string copy = place.path() + "site";
    // The first copy is removed so the second starts at the same path with a fresh copy.
    const ReplaceOutcome one = replace(1, s_site->path(), copy);
    std::filesystem::remove_all(copy);
    const ReplaceOutcome four = replace(4, s_site->path(), copy);

    EXPECT_EQ(four.events, one.events);
    EXPECT_EQ(four.report, one.report);
    EXPECT_TRUE(four.tree == one.tree) << "the rewritten trees differ";
    // Something of each kind happened.
    EXPECT_EQ(one.tree.at("extra/index-link-target.htm"), "NEW TEXT by a link\r\n");
    EXPECT_EQ(one.tree.at("more/twice-too.htm"), "NEW TEXT twice\r\n");
    EXPECT_EQ(one.tree.at("a-near.htm"), "NEW TEXT near\n");
    // The read-only page keeps its bytes.
    EXPECT_EQ(one.tree.at("read-only.htm"), "OLDTEXT kept\r\n");
    // 5 << 20 is 5,242,880 bytes of 'x' before the first hit.
    EXPECT_EQ(one.tree.at("more/long-line.htm"),
              std::string(5 << 20, 'x') + "NEW TEXT\r\nNEW TEXT");
    EXPECT_GE(one.report.size(), 4u); // counts, the read-only page, the links out, the NUL page
    // Proves the rewrite changed the copy, so the comparison above compared two rewritten trees
    // rather than two untouched ones.
    EXPECT_TRUE(one.tree != treeOf(s_site->path()));
}

// A dry run reads on every worker of the services it wraps, and tells what
// it would write, each file's new content too, exactly as on one thread.
Events dryRun(unsigned workers, const std::string &site)
{
    platform::PosixFileServices files(workers);
    // The dry-run wrapper must report the same number of workers as the services it wraps.
    EXPECT_EQ(engine::jobs::DryRunFiles(files).workers(), workers);
    engine::jobs::ReplaceRequest request;
    request.scope = engine::RunScope::ofDirectory(site, "*.htm*", true);
    request.oldText = "OLDTEXT";
    request.newText = "NEW TEXT";
    request.dryRun = true;
    request.keepNewContent = true;
    engine::jobs::ReplaceJob job(files, std::move(request));
    EXPECT_TRUE(job.prepare({}));
    ReplaceRecorder recorder;
    Events changes;
    const engine::jobs::ReplaceOutcome outcome =
        job.run(&recorder, [&](const engine::jobs::FileChange &change) {
            changes.push_back("would " + change.path + " " + std::to_string(change.hits) + " " +
                              change.encoding + " " + std::to_string(change.keptBytes) + " " +
                              change.newTail);
        });
    Events events = std::move(recorder.events);
    // The changes follow the listener's events, so order is compared within each list but not
    // across the two lists.
    events.insert(events.end(), changes.begin(), changes.end());
    for (const engine::jobs::FileChange &change : outcome.wouldRewrite)
        events.push_back("listed " + change.path + " " + std::to_string(change.hits));
    events.push_back("files " + std::to_string(outcome.report.filesDone) + ", hits " +
                     std::to_string(outcome.report.hits));
    for (const engine::FileFailure &problem : outcome.report.failed)
        events.push_back("failed " + problem.path + ": " + problem.reason);
    for (const engine::FileFailure &skipped : outcome.report.skipped)
        events.push_back("skipped " + skipped.path);
    return events;
}

// Works on the shared site itself, which is why the tree is compared before and after.
TEST_F(ParallelRunsTest, DryRunsTellTheSameBytesOnOneWorkerAndOnTwo)
{
    const std::map<std::string, std::string> before = treeOf(s_site->path());
    const Events one = dryRun(1, s_site->path());
    const Events two = dryRun(2, s_site->path());
    EXPECT_EQ(two, one);
    // Ensures the dry run told enough for the comparison of the two runs to mean something.
    EXPECT_GT(one.size(), 50u);
    EXPECT_TRUE(treeOf(s_site->path()) == before) << "a dry run wrote";
}

} // namespace
