// What a replacement run promises about the files it writes: once per file,
// never outside its directory, no path length limit, never blocked by what
// is not a regular file, in pieces of bounded size, everything the file had
// kept, nothing lost to another writer.
#include "engine/runs/replace.h"
#include "engine/runs/search.h"
#include "engine/text/block.h"
#include "engine/text/line_replacer.h"

#include "engine/undo/undo_journal.h"
#include "engine/undo/undo_run.h"
#include "platform/fs/posix_file_services.h"
#include "platform/fs/posix_in_place_records.h"
#include "platform/fs/posix_rewrite_batch.h"
#include "tests/support/acl_text.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/small_disk.h"
#include "tests/support/state_home.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using testsupport::aclText;

namespace fs = std::filesystem;
using testsupport::FaultyFileServices;
using testsupport::TempDir;
using Names = std::vector<std::string>;

class Listener : public engine::RunListener
{
public:
    void fileReached(const std::string &path) override { reached.push_back(path); }
    void patternMissing(const std::string &directory) override { missing.push_back(directory); }
    Names reached;
    Names missing;
};

Names failedPaths(const engine::ReplaceReport &report)
{
    Names paths;
    for (const engine::FileFailure &problem : report.failed)
        paths.push_back(problem.path);
    return paths;
}

struct stat statOf(const std::string &path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

class RewriteTest : public testing::Test
{
protected:
    engine::ReplaceReport tree(const std::string &top, const std::string &oldText,
                               const std::string &newText, const std::string &pattern = "*.htm")
    {
        engine::ReplaceRun run(files, oldText, newText, &listener);
        run.ReplaceInDirectory(top, pattern);
        run.ReplaceTree(top, pattern);
        return run.report();
    }

    TempDir dir;
    platform::PosixFileServices posix;
    FaultyFileServices files{posix};
    Listener listener;
};

TEST_F(RewriteTest, FileReachedBySeveralNamesIsRewrittenOnce)
{
    dir.write("x.htm", "10\r\n");
    dir.mkdir("sub");
    fs::create_symlink("x.htm", dir.path() + "a-link.htm");
    fs::create_symlink("../x.htm", dir.path() + "sub/link.htm");
    dir.write("y.htm", "10\r\n");
    fs::create_hard_link(dir.path() + "y.htm", dir.path() + "sub/y-too.htm");

    const engine::ReplaceReport report = tree(dir.path(), "10", "100");

    EXPECT_EQ(dir.read("x.htm"), "100\r\n");
    EXPECT_EQ(dir.read("y.htm"), "100\r\n");
    EXPECT_EQ(dir.read("sub/y-too.htm"), "100\r\n");
    EXPECT_EQ(report.filesDone, 2);
    EXPECT_EQ(report.hits, 2);
    EXPECT_EQ(failedPaths(report), Names{}) << report.failed.front().reason;
    EXPECT_TRUE(fs::is_symlink(dir.path() + "a-link.htm"));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "sub/link.htm"));
}

// Picked files too: a file picked under several names (its path, a hard
// link, a link, another spelling) is rewritten once, and the names passed
// over are told; the same name picked twice is two rewrites of it.
TEST_F(RewriteTest, FilePickedUnderSeveralNamesIsRewrittenOnce)
{
    const std::string page = dir.write("page.htm", "<p>Widget 2</p>\r\n");
    const std::string plain = dir.write("plain.htm", "<p>Widget 2</p>\r\n");
    fs::create_hard_link(page, dir.path() + "hard.htm");
    fs::create_symlink("page.htm", dir.path() + "soft.htm");
    dir.mkdir("sub");
    const Names picked{page,
                       dir.path() + "hard.htm",
                       dir.path() + "soft.htm",
                       dir.path() + "sub/../page.htm",
                       plain,
                       plain};

    engine::ReplaceRun run(files, "Widget 2", "Widget 2 X", &listener);
    run.ReplaceSelected(picked);

    EXPECT_EQ(dir.read("page.htm"), "<p>Widget 2 X</p>\r\n");
    EXPECT_EQ(dir.read("plain.htm"), "<p>Widget 2 X X</p>\r\n");
    EXPECT_EQ(run.report().filesDone, 3);
    EXPECT_EQ(run.report().hits, 3);
    EXPECT_EQ(run.report().sameFileAgain, (Names{dir.path() + "hard.htm", dir.path() + "soft.htm",
                                                 dir.path() + "sub/../page.htm"}));
    EXPECT_EQ(failedPaths(run.report()), Names{});
    EXPECT_EQ(statOf(dir.path() + "hard.htm").st_nlink, 2u);
    EXPECT_TRUE(fs::is_symlink(dir.path() + "soft.htm"));
}

TEST_F(RewriteTest, LinkLeadingOutsideTheTreeIsLeftAloneAndNamed)
{
    TempDir outside;
    const std::string foreign = outside.write("foreign.htm", "OLD\r\n");
    const std::string top = dir.mkdir("site");
    fs::create_symlink(foreign, top + "in.htm");
    dir.write("site/own.htm", "OLD\r\n");

    const engine::ReplaceReport report = tree(top, "OLD", "NEW");

    EXPECT_EQ(outside.read("foreign.htm"), "OLD\r\n");
    EXPECT_EQ(dir.read("site/own.htm"), "NEW\r\n");
    ASSERT_EQ(failedPaths(report), Names{top + "in.htm"});
    EXPECT_EQ(report.failed[0].reason, "link leads outside the directory of the run");
    EXPECT_EQ(report.filesDone, 1);
}

TEST_F(RewriteTest, TreeDeeperThanThePathLimitIsDoneWhole)
{
    const std::string segment(200, 'd');
    std::string relative;
    for (int depth = 0; depth < 30; ++depth) // about 6,000 bytes of path
        relative += segment + "/";
    // Made relative to descriptors: the tree is deeper than any one path call takes.
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int depth = 0; depth < 30; ++depth) {
        ASSERT_EQ(::mkdirat(fd, segment.c_str(), 0755), 0);
        const int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int page = ::openat(fd, "deep.htm", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(page, 0);
    ASSERT_EQ(::write(page, "OLD\r\n", 5), 5);
    ::close(page);

    const engine::ReplaceReport report = tree(dir.path(), "OLD", "NEW");

    EXPECT_TRUE(report.failed.empty())
        << report.failed.front().path.size() << " " << report.failed.front().reason;
    EXPECT_EQ(report.filesDone, 1);
    EXPECT_EQ(report.hits, 1);
    char content[16] = {};
    const int reread = ::openat(fd, "deep.htm", O_RDONLY);
    ASSERT_GE(reread, 0);
    EXPECT_EQ(::read(reread, content, sizeof content), 5);
    EXPECT_STREQ(content, "NEW\r\n");
    ::close(reread);
    ::close(fd);
}

// Thousands of levels deep, beyond any path a call takes: each directory's
// files are opened in the directory the walk holds, on the workers and on
// the run's thread, and every level is done. Made and removed through
// descriptors, as no path reaches the bottom.
TEST_F(RewriteTest, TreeThousandsOfLevelsDeepIsDoneWhole)
{
    constexpr int levels = 3000;
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < levels; ++level) {
        const int page = ::openat(fd, "page.htm", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(page, 0);
        ASSERT_EQ(::write(page, "OLD\r\n", 5), 5);
        ::close(page);
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }

    platform::PosixFileServices deep(2);
    engine::ReplaceRun run(deep, "OLD", "NEW");
    run.ReplaceInDirectory(dir.path(), "*.htm");
    run.ReplaceTree(dir.path(), "*.htm");
    const engine::ReplaceReport &report = run.report();

    EXPECT_TRUE(report.failed.empty())
        << report.failed.front().path.size() << " " << report.failed.front().reason;
    EXPECT_EQ(report.filesDone, levels);
    EXPECT_EQ(report.hits, levels);
    // Up from the bottom: each level's page, then the level below it, gone.
    int unchanged = 0;
    for (int level = levels; level > 0; --level) {
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(up, 0);
        fd = up;
        char content[16] = {};
        const int page = ::openat(fd, "page.htm", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(page, 0);
        if (::read(page, content, sizeof content) != 5 || std::strcmp(content, "NEW\r\n") != 0)
            ++unchanged;
        ::close(page);
        ASSERT_EQ(::unlinkat(fd, "page.htm", 0), 0);
        ASSERT_EQ(::unlinkat(fd, "d", AT_REMOVEDIR), 0);
    }
    ::close(fd);
    EXPECT_EQ(unchanged, 0);
}

// A directory changed after the walk listed it: its files are opened in the
// directory listed, never through a link put in its place, wherever that
// leads, and never once it lies outside the run's directory; the same
// whether the walk held it from the top or reached it by its path.
TEST_F(RewriteTest, DirectorySwappedAfterItsListingIsNotFollowed)
{
    enum class Swap { LinkOut, LinkToHidden, MovedOut };
    struct Case
    {
        const char *what;
        Swap swap;
    };
    const Case cases[] = {
        {"swapped for a link leading out of the run's directory", Swap::LinkOut},
        {"swapped for a link to a hidden directory of the run's", Swap::LinkToHidden},
        {"moved out of the run's directory, a link to it in its place", Swap::MovedOut},
    };
    for (const Case &c : cases) {
        for (const std::size_t holdDepth :
             {platform::PosixFileServices::defaultWalkHoldDepth, std::size_t{0}}) {
            const TempDir site, outside;
            site.write("A/a.htm", "OLD\r\n");
            site.write(".hidden/a.htm", "OLD\r\n");
            outside.write("a.htm", "OLD\r\n");
            const std::string listed = site.path() + "A/";
            platform::PosixFileServices real;
            real.setWalkHoldDepth(holdDepth);
            FaultyFileServices faulty(real);
            bool swapped = false;
            faulty.before = [&](const char *operation, const std::string &path) {
                if (swapped || std::string_view(operation) != "readFile" ||
                    path != listed + "a.htm")
                    return;
                swapped = true;
                const std::string moved =
                    c.swap == Swap::MovedOut ? outside.path() + "A" : site.path() + ".A-moved";
                fs::rename(site.path() + "A", moved);
                fs::create_directory_symlink(c.swap == Swap::LinkOut ? outside.path()
                                             : c.swap == Swap::LinkToHidden
                                                 ? site.path() + ".hidden"
                                                 : moved,
                                             site.path() + "A");
            };

            engine::ReplaceRun run(faulty, "OLD", "NEW");
            run.ReplaceInDirectory(site.path(), "*.htm");
            run.ReplaceTree(site.path(), "*.htm");
            const engine::ReplaceReport &report = run.report();

            const std::string at =
                std::string(c.what) + ", hold depth " + std::to_string(holdDepth);
            EXPECT_TRUE(swapped) << at;
            EXPECT_EQ(outside.read("a.htm"), "OLD\r\n") << at;
            EXPECT_EQ(site.read(".hidden/a.htm"), "OLD\r\n") << at;
            if (c.swap == Swap::MovedOut) {
                ASSERT_EQ(failedPaths(report), Names{listed + "a.htm"}) << at;
                EXPECT_EQ(report.failed[0].reason, "outside the directory of the run") << at;
                EXPECT_EQ(outside.read("A/a.htm"), "OLD\r\n") << at;
                EXPECT_EQ(report.filesDone, 0) << at;
            } else {
                EXPECT_EQ(failedPaths(report), Names{}) << at;
                EXPECT_EQ(site.read(".A-moved/a.htm"), "NEW\r\n") << at;
                EXPECT_EQ(report.filesDone, 1) << at;
            }
        }
    }
}

// A FIFO would block a plain open or read for ever.
TEST_F(RewriteTest, FifoNamedLikeAPageIsNamedWithoutBlocking)
{
    ASSERT_EQ(::mkfifo((dir.path() + "pipe.htm").c_str(), 0644), 0);
    dir.write("page.htm", "OLD\r\n");
    dir.write("swapped.htm", "OLD\r\n");
    // Swapped for a FIFO after the directory was listed.
    files.before = [&](const char *operation, const std::string &path) {
        if (std::string_view(operation) == "readFile" && path == dir.path() + "swapped.htm") {
            fs::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        }
    };

    engine::ReplaceRun run(files, "OLD", "NEW", &listener);
    run.ReplaceInDirectory(dir.path(), "*.htm");

    EXPECT_EQ(failedPaths(run.report()), Names{dir.path() + "swapped.htm"});
    EXPECT_EQ(run.report().failed[0].reason, "not a regular file");
    EXPECT_EQ(dir.read("page.htm"), "NEW\r\n");
    EXPECT_EQ(run.report().filesDone, 1);

    // Named directly, through a link, and to the reading services too.
    fs::create_symlink("/dev/zero", dir.path() + "zero.htm");
    const Names selected = {dir.path() + "pipe.htm", dir.path() + "zero.htm"};
    engine::ReplaceRun direct(files, "OLD", "NEW", &listener);
    direct.ReplaceSelected(selected);
    EXPECT_EQ(failedPaths(direct.report()), selected);
    std::string bytes, error;
    EXPECT_FALSE(posix.readFile(dir.path() + "zero.htm", bytes, error));
    EXPECT_EQ(error, "not a regular file");
    EXPECT_FALSE(posix.readChunks(
        dir.path() + "pipe.htm", [](std::string_view) { return true; }, error));
}

TEST_F(RewriteTest, PatternOfBlanksAndSeparatorsIsNoPattern)
{
    dir.write("page.htm", "OLD\r\n");
    dir.write("style.css", "OLD\r\n");
    for (const char *pattern : {" ", ";", ";;", " ; ", "\t"}) {
        listener.missing.clear();
        engine::ReplaceRun run(files, "OLD", "NEW", &listener);
        run.ReplaceInDirectory(dir.path(), pattern);
        EXPECT_EQ(listener.missing, Names{dir.path()}) << '"' << pattern << '"';
        EXPECT_EQ(run.report().filesDone, 0) << '"' << pattern << '"';
    }
    EXPECT_EQ(dir.read("style.css"), "OLD\r\n");
    // Blanks around a pattern do not count.
    const engine::ReplaceReport report = tree(dir.path(), "OLD", "NEW", " *.css ; ");
    EXPECT_EQ(report.filesDone, 1);
    EXPECT_EQ(dir.read("style.css"), "NEW\r\n");
    EXPECT_EQ(dir.read("page.htm"), "OLD\r\n");
}

// Pieces far smaller than the lines, so that every way a piece can end
// (inside a line, inside an occurrence, between CR and LF, behind a lone CR)
// is met, with new texts long enough to fill a piece's output early.
TEST_F(RewriteTest, FileLargerThanAPieceIsDoneInPiecesAsIfWhole)
{
    const std::string alphabet = "abOLD\r\n";
    const std::string oldTexts[] = {"OLD", "\nO", "D\n", "a", "OLDOLD"};
    const std::string newTexts[] = {"New!", "", "a much longer new text"};
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::string input(random() % 300, ' ');
        for (char &c : input)
            c = alphabet[random() % alphabet.size()];
        const std::string &oldText = oldTexts[random() % std::size(oldTexts)];
        const std::string &newText = newTexts[random() % std::size(newTexts)];
        const std::size_t pieceSize = 1 + random() % 9;
        const std::string path = dir.write("page.htm", input);
        std::string expected;
        std::int64_t hits = 0;
        if (engine::isBlock(oldText)) {
            // Its line breaks match any of the three: the whole text at once.
            const engine::BlockText block(oldText, newText, false);
            engine::LineReplacement result;
            engine::BlockReplacer(block).take(input, true, expected, result);
            if (!result.changed)
                expected = input;
            hits = result.hits;
        } else {
            hits = engine::ReplaceLines(input, oldText, newText, expected);
        }

        engine::ReplaceRun run(files, oldText, newText, nullptr, pieceSize);
        run.ReplaceSelected(Names{path});

        ASSERT_EQ(dir.read("page.htm"), expected)
            << testing::PrintToString(input) << " " << testing::PrintToString(oldText)
            << " pieces of " << pieceSize;
        ASSERT_EQ(run.report().hits, hits);
    }
}

// Services that note the largest read a rewrite asks for: what a run holds
// of a file at once.
class ReadSizes : public platform::PosixFileServices
{
public:
    using PosixFileServices::PosixFileServices;

    std::unique_ptr<engine::RewriteBatch> startRewrites(const std::string &top) override
    {
        return std::make_unique<Batch>(*this, PosixFileServices::startRewrites(top));
    }
    std::size_t largestRead = 0;

private:
    class Rewrite : public engine::FileRewrite
    {
    public:
        Rewrite(ReadSizes &owner, std::unique_ptr<engine::FileRewrite> real)
            : m_owner(owner)
            , m_real(std::move(real))
        {
        }
        bool read(char *buffer, std::size_t size, std::size_t &got, std::string &error) override
        {
            m_owner.largestRead = std::max(m_owner.largestRead, size);
            return m_real->read(buffer, size, got, error);
        }
        bool start(std::uint64_t keep, std::string &error) override
        {
            return m_real->start(keep, error);
        }
        bool write(std::string_view bytes, std::string &error) override
        {
            return m_real->write(bytes, error);
        }
        std::unique_ptr<engine::FileRewrite> release() { return std::move(m_real); }

    private:
        ReadSizes &m_owner;
        std::unique_ptr<engine::FileRewrite> m_real;
    };
    class Batch : public engine::RewriteBatch
    {
    public:
        Batch(ReadSizes &owner, std::unique_ptr<engine::RewriteBatch> real)
            : m_owner(owner)
            , m_real(std::move(real))
        {
        }
        std::unique_ptr<engine::FileRewrite> open(const std::string &path, Opened &opened,
                                                  std::string &error) override
        {
            std::unique_ptr<engine::FileRewrite> real = m_real->open(path, opened, error);
            return real ? std::make_unique<Rewrite>(m_owner, std::move(real)) : nullptr;
        }
        bool commit(std::unique_ptr<engine::FileRewrite> rewrite, std::size_t tag,
                    std::string &error) override
        {
            return m_real->commit(static_cast<Rewrite &>(*rewrite).release(), tag, error);
        }
        void flush(const std::function<void(std::size_t, const std::string &)> &failed) override
        {
            m_real->flush(failed);
        }

    private:
        ReadSizes &m_owner;
        std::unique_ptr<engine::RewriteBatch> m_real;
    };
};

// A line hundreds of pieces long is held a piece at a time, not whole: the
// reads never grow beyond a piece and what the last one left.
TEST_F(RewriteTest, LongLineIsHeldAPieceAtATime)
{
    const std::string longLine = std::string(10000, 'x') + "OLD" + std::string(10000, 'y');
    const std::string path = dir.write("long.htm", "a\r\n" + longLine + "\r\n" + longLine);
    ReadSizes sizes(1);
    engine::ReplaceRun run(sizes, "OLD", "N", nullptr, 64);
    run.ReplaceSelected(Names{path});
    const std::string newLine = std::string(10000, 'x') + "N" + std::string(10000, 'y');
    EXPECT_EQ(dir.read("long.htm"), "a\r\n" + newLine + "\r\n" + newLine);
    EXPECT_EQ(run.report().hits, 2);
    EXPECT_GT(sizes.largestRead, 0u);
    EXPECT_LE(sizes.largestRead, 64u + 3u);
}

TEST_F(RewriteTest, NulFoundLateLeavesTheFileAndNoTemporary)
{
    std::string input = "OLD\r\n" + std::string(5000, 'z') + "\r\n";
    input += std::string("\0", 1);
    const std::string path = dir.write("late.htm", input);
    engine::ReplaceRun run(files, "OLD", "NEW", nullptr, 16);
    run.ReplaceSelected(Names{path});
    ASSERT_EQ(run.report().skipped.size(), 1u);
    EXPECT_EQ(run.report().skipped[0].path, path);
    EXPECT_EQ(dir.read("late.htm"), input);
    EXPECT_EQ(dir.allNames(), Names{"late.htm"});
}

TEST_F(RewriteTest, WriterBetweenReadAndReplaceIsDetectedAndLosesNothing)
{
    const std::string first = dir.write("a.htm", "OLD\r\n");
    dir.write("b.htm", "OLD\r\n");
    // While the run holds a's new content, another program appends to a.
    files.before = [&](const char *operation, const std::string &path) {
        if (std::string_view(operation) == "readFile" && path == dir.path() + "b.htm") {
            std::ofstream(first, std::ios::app) << "appended\r\n";
        }
    };

    engine::ReplaceRun run(files, "OLD", "NEW", &listener);
    Names told;
    run.tellRewritten([&](const std::string &path, std::int64_t, const std::string &) {
        // Told only once the file is in place: the count already has it.
        EXPECT_EQ(run.report().filesDone, static_cast<std::int64_t>(told.size()) + 1);
        told.push_back(path);
    });
    run.ReplaceInDirectory(dir.path(), "*.htm");

    // The file that failed at its replacement was never told as rewritten.
    EXPECT_EQ(told, Names{dir.path() + "b.htm"});
    EXPECT_EQ(dir.read("a.htm"), "OLD\r\nappended\r\n");
    EXPECT_EQ(dir.read("b.htm"), "NEW\r\n");
    ASSERT_EQ(failedPaths(run.report()), Names{first});
    EXPECT_EQ(run.report().failed[0].reason, "changed during the run");
    EXPECT_EQ(run.report().filesDone, 1);
    EXPECT_EQ(run.report().hits, 1);
    EXPECT_EQ(dir.allNames(), (Names{"a.htm", "b.htm"}));
}

// Two processes, each with its own run over one tree: every file ends with
// both changes, whichever came first.
TEST_F(RewriteTest, TwoRunsAtOnceLoseNothing)
{
    for (int i = 0; i < 300; ++i)
        dir.write("d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".htm",
                  "alpha beta\r\n" + std::string(i * 37 % 5000, 'x') + "\r\n");
    const auto runInChild = [&](const char *oldText, const char *newText) {
        const pid_t child = ::fork();
        if (child == 0) {
            platform::PosixFileServices own;
            engine::ReplaceRun run(own, oldText, newText);
            run.ReplaceInDirectory(dir.path(), "*.htm");
            run.ReplaceTree(dir.path(), "*.htm");
            for (const engine::FileFailure &problem : run.report().failed)
                std::fprintf(stderr, "%s: %s\n", problem.path.c_str(), problem.reason.c_str());
            ::_exit(run.report().failed.empty() && run.report().filesDone == 300 ? 0 : 1);
        }
        return child;
    };
    const pid_t one = runInChild("alpha", "ALPHA");
    const pid_t two = runInChild("beta", "BETA");
    int status = 0;
    ASSERT_EQ(::waitpid(one, &status, 0), one);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(::waitpid(two, &status, 0), two);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < 300; ++i) {
        const std::string content =
            dir.read("d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".htm");
        ASSERT_EQ(content.substr(0, 12), "ALPHA BETA\r\n") << i;
    }
}

// What a killed run left beside the files (its temporary, named for its
// process) goes with the next run or undo that reaches the directory,
// whatever its kind; a live process's temporary and the user's own files
// stay.
TEST_F(RewriteTest, TemporaryOfAGoneProcessIsRemovedALiveOneKept)
{
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string stale = ".orvane-" + std::to_string(gone) + "-abcdEFGH";
    const std::string live = ".orvane-" + std::to_string(::getppid()) + "-abcdEFGH";
    const std::string users = ".orvane-notes";
    enum class Kind { Tree, Picked, Undo };
    for (const Kind kind : {Kind::Tree, Kind::Picked, Kind::Undo}) {
        TempDir site, home;
        const testsupport::StateHome state(home.path());
        platform::PosixFileServices own(1);
        const std::string page = site.write("page.htm", "OLD\r\n");
        if (kind == Kind::Undo) {
            std::string error;
            auto journal = own.undoStore()->startJournal({"OLD", "NEW", site.path()}, error);
            ASSERT_TRUE(journal) << error;
            engine::ReplaceRun run(own, "OLD", "NEW");
            run.keepOriginals(*journal);
            run.ReplaceSelected(Names{page});
        }
        for (const std::string &name : {stale, live, users})
            site.write(name, "half");

        if (kind == Kind::Undo) {
            EXPECT_TRUE(engine::UndoRun(*own.undoStore()).restoreAll().failed.empty());
        } else {
            engine::ReplaceRun run(own, "OLD", "NEW");
            if (kind == Kind::Tree)
                run.ReplaceInDirectory(site.path(), "*.htm");
            else
                run.ReplaceSelected(Names{page});
        }

        Names expected{users, live, "page.htm"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(site.allNames(), expected) << static_cast<int>(kind);
        EXPECT_EQ(site.read("page.htm"), kind == Kind::Undo ? "OLD\r\n" : "NEW\r\n");
    }
}

// A real file system with no room left: the page is named, kept whole, and
// no temporary stays behind to fill the disk further.
TEST_F(RewriteTest, FullFileSystemNamesThePageAndKeepsIt)
{
    const std::string mountPoint = dir.mkdir("small");
    const testsupport::SmallDisk disk(mountPoint);
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    std::string page;
    while (page.size() < 400 * 1024)
        page += "OLD line of a page\r\n";
    {
        std::ofstream(mountPoint + "page.htm", std::ios::binary) << page;
        // Filler up to the last byte the file system takes.
        std::ofstream filler(mountPoint + "filler.txt", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    engine::ReplaceRun run(posix, "OLD", "NEWER", &listener);
    run.ReplaceInDirectory(mountPoint, "*.htm");
    const engine::ReplaceReport report = run.report();
    std::string kept, error;
    const bool read = posix.readFile(mountPoint + "page.htm", kept, error);

    ASSERT_EQ(failedPaths(report), Names{mountPoint + "page.htm"});
    EXPECT_NE(report.failed[0].reason.find("No space left on device"), std::string::npos)
        << report.failed[0].reason;
    EXPECT_EQ(report.filesDone, 0);
    EXPECT_EQ(report.hits, 0);
    EXPECT_TRUE(read) << error;
    EXPECT_EQ(kept, page);
    EXPECT_EQ(dir.allNames("small"), (Names{"filler.txt", "page.htm"}));
}

TEST_F(RewriteTest, MissingTopDirectoryIsAFailure)
{
    const std::string missing = dir.path() + "gone/";
    const engine::ReplaceReport report = tree(missing, "OLD", "NEW");
    EXPECT_EQ(failedPaths(report), Names{missing});
}

bool aclsAvailable(const std::string &path)
{
    acl_t acl = ::acl_from_text("u::rw-,u:65534:rw-,g::r--,m::rw-,o::r--");
    const bool set = acl && ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    if (acl)
        ::acl_free(acl);
    return set;
}

TEST_F(RewriteTest, AclAttributesAndHardLinksAreKept)
{
    const std::string withAcl = dir.write("acl.htm", "OLD\r\n");
    const std::string withAttribute = dir.write("attr.htm", "OLD\r\n");
    const std::string linked = dir.write("linked.htm", "OLD\r\n");
    fs::create_hard_link(linked, dir.path() + "other-name.txt");
    if (!aclsAvailable(withAcl) ||
        ::setxattr(withAttribute.c_str(), "user.origin", "site", 4, 0) != 0)
        GTEST_SKIP() << "this file system takes no ACLs or user attributes";
    const std::string aclBefore = aclText(withAcl);
    const ino_t linkedInode = statOf(linked).st_ino;

    engine::ReplaceRun run(files, "OLD", "NEW", &listener);
    run.ReplaceInDirectory(dir.path(), "*.htm");

    EXPECT_EQ(failedPaths(run.report()), Names{}) << run.report().failed.front().reason;
    EXPECT_EQ(run.report().filesDone, 3);
    EXPECT_EQ(dir.read("acl.htm"), "NEW\r\n");
    EXPECT_EQ(aclText(withAcl), aclBefore);
    char value[16] = {};
    EXPECT_EQ(::getxattr(withAttribute.c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "site");
    EXPECT_EQ(dir.read("other-name.txt"), "NEW\r\n");
    EXPECT_EQ(statOf(linked).st_ino, linkedInode);
    EXPECT_EQ(statOf(linked).st_nlink, 2u);
    EXPECT_EQ(dir.allNames(), (Names{"acl.htm", "attr.htm", "linked.htm", "other-name.txt"}));
}

// A user who may write another user's file must not become its owner.
TEST_F(RewriteTest, NonRootRunKeepsTheOwnerOfAWritableFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user and run as nobody";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string page = dir.write("page.htm", "OLD\r\n");
    ASSERT_EQ(::chown(page.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(page.c_str(), 0666), 0);

    // The in-place rewrite records itself in the user's own state folder.
    TempDir state;
    ASSERT_EQ(::chown(state.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        platform::PosixFileServices own;
        engine::ReplaceRun run(own, "OLD", "NEW");
        run.ReplaceInDirectory(dir.path(), "*.htm");
        ::_exit(run.report().failed.empty() && run.report().filesDone == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.read("page.htm"), "NEW\r\n");
    EXPECT_EQ(statOf(page).st_uid, 4321u);
    EXPECT_EQ(statOf(page).st_gid, 4321u);
    EXPECT_EQ(statOf(page).st_mode & 07777, 0666u);
    EXPECT_EQ(dir.allNames(), Names{"page.htm"});
}

} // namespace

namespace {

// What a later start finds of a rewrite in place that a run left, by how far
// it got: the page ends whole, old or new, and its backup is gone.
struct CutShort
{
    const char *what;
    bool backupWhole;
    const char *pageAfter; // what the run had written into the page
    bool runAlive;
    const char *pageSettled;
    bool backupLeft;
    const char *told; // "" when nothing is said
};

// Records a rewrite in place of name in directory to newContent, as a run
// does, with the backup already written beside it (and whole, when said so).
void recordInPlace(platform::PosixInPlaceRecords &records, const std::string &directory,
                   const std::string &name, const std::string &newContent, bool whole,
                   platform::PosixInPlaceRecords::Held &held)
{
    const std::string backupPath = directory + "." + name + ".orvane-backup";
    const int backup = ::open(backupPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(backup, 0) << backupPath;
    const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    engine::ContentHash hash;
    hash.update(newContent);
    std::string error;
    EXPECT_TRUE(records.record(folder, directory, name, statOf(directory + name),
                               "." + name + ".orvane-backup", statOf(backupPath), newContent.size(),
                               hash.value(), held, error))
        << error;
    if (whole) {
        EXPECT_TRUE(records.backupWhole(held, backup, error)) << error;
    }
    ::close(folder);
    ::close(backup);
}

TEST(InPlaceRecordsTest, ALaterStartSettlesWhatACutShortRunLeft)
{
    const std::string oldContent = "OLD line one\r\nOLD line two\r\n";
    const std::string newContent = "NEW line one\r\nNEW line two\r\n";
    const std::string half = newContent.substr(0, 14) + oldContent.substr(14);
    const CutShort cases[] = {
        {"killed while writing the page", true, half.c_str(), false, oldContent.c_str(), false,
         "was cut short while being rewritten; put back from its backup"},
        {"killed before forgetting its record", true, newContent.c_str(), false, newContent.c_str(),
         false, "was rewritten whole by a run that was cut short; its backup was removed"},
        {"killed while writing the backup", false, oldContent.c_str(), false, oldContent.c_str(),
         false, "was about to be rewritten by a run that was cut short; left as it was"},
        {"still running", true, half.c_str(), true, half.c_str(), true, ""},
    };
    for (const CutShort &c : cases) {
        TempDir dir, state;
        const std::string page = dir.write("p.htm", oldContent);
        ASSERT_EQ(::link(page.c_str(), (dir.path() + "q.htm").c_str()), 0);
        dir.write(".p.htm.orvane-backup", c.backupWhole ? oldContent : oldContent.substr(0, 5));
        platform::PosixInPlaceRecords records(state.path());
        auto held = std::make_unique<platform::PosixInPlaceRecords::Held>();
        const struct stat info = statOf(page);
        recordInPlace(records, dir.path(), "p.htm", newContent, c.backupWhole, *held);
        {
            std::fstream written(page, std::ios::in | std::ios::out | std::ios::binary);
            written.write(c.pageAfter, static_cast<std::streamsize>(std::strlen(c.pageAfter)));
        }
        if (!c.runAlive)
            held.reset(); // the process is gone: its record is no longer held

        const std::vector<engine::FileRecovery> told =
            platform::PosixInPlaceRecords(state.path()).recoverGone();

        EXPECT_EQ(dir.read("p.htm"), c.pageSettled) << c.what;
        EXPECT_EQ(statOf(page).st_ino, info.st_ino) << c.what;
        EXPECT_EQ(statOf(page).st_nlink, 2u) << c.what;
        EXPECT_EQ(std::filesystem::exists(dir.path() + ".p.htm.orvane-backup"), c.backupLeft)
            << c.what;
        if (*c.told) {
            ASSERT_EQ(told.size(), 1u) << c.what;
            EXPECT_EQ(told[0].path, page) << c.what;
            EXPECT_EQ(told[0].what, c.told) << c.what;
            EXPECT_FALSE(told[0].failed) << c.what;
            EXPECT_EQ(platform::PosixInPlaceRecords(state.path()).recoverGone().size(), 0u)
                << c.what << ": settled once";
        } else {
            EXPECT_TRUE(told.empty()) << c.what;
        }
    }
}

// A run meets a page whose rewrite in place a gone run left and that cannot
// be put back (what stands at its backup's name is not the copy it made): it
// does not write over it.
TEST(InPlaceRecordsTest, ARunLeavesAnUnsettledPageAlone)
{
    TempDir dir, state;
    const std::string page = dir.write("p.htm", "NEW half OLD\r\n");
    ASSERT_EQ(::link(page.c_str(), (dir.path() + "q.htm").c_str()), 0);
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    {
        platform::PosixInPlaceRecords records;
        platform::PosixInPlaceRecords::Held held;
        dir.write(".p.htm.orvane-backup", "OLD half OLD\r\n");
        recordInPlace(records, dir.path(), "p.htm", "NEW half NEW\r\n", true, held);
    }
    // Something else than the backup it made now stands at its name.
    ::unlink((dir.path() + ".p.htm.orvane-backup").c_str());
    ASSERT_EQ(::mkdir((dir.path() + ".p.htm.orvane-backup").c_str(), 0700), 0);
    platform::PosixFileServices files;
    engine::ReplaceRun run(files, "half", "whole");
    run.ReplaceInDirectory(dir.path(), "p.htm");
    ::unsetenv("XDG_STATE_HOME");

    ASSERT_EQ(run.report().recovered.size(), 1u);
    EXPECT_TRUE(run.report().recovered[0].failed);
    ASSERT_EQ(run.report().failed.size(), 1u);
    EXPECT_EQ(run.report().failed[0].path, page);
    EXPECT_EQ(dir.read("p.htm"), "NEW half OLD\r\n");
    EXPECT_EQ(run.report().filesDone, 0);
}

} // namespace

namespace {

// What the owner of a page's directory may put at its backup's name in
// place of the copy a rewrite in place made.
enum class Planted { LinkToRootsFile, OwnFile, Fifo, BackupAltered };

struct Plant
{
    const char *what;
    Planted planted;
};

// Puts it there; secret is a file only root may read.
void plant(Planted planted, const std::string &backup, const std::string &secret)
{
    switch (planted) {
    case Planted::LinkToRootsFile:
        ::unlink(backup.c_str());
        ASSERT_EQ(::symlink(secret.c_str(), backup.c_str()), 0);
        return;
    case Planted::OwnFile:
        ::unlink(backup.c_str());
        std::ofstream(backup, std::ios::binary) << "the directory owner's own bytes\r\n";
        return;
    case Planted::Fifo:
        ::unlink(backup.c_str());
        ASSERT_EQ(::mkfifo(backup.c_str(), 0600), 0);
        return;
    case Planted::BackupAltered: {
        std::fstream altered(backup, std::ios::in | std::ios::out | std::ios::binary);
        altered << "X";
        return;
    }
    }
}

// A later start finds something else than the backup a killed run made at
// its name: it reads nothing from it, leaves the page as it is and names
// it, and never blocks.
TEST(InPlaceRecordsTest, ASettleTakesOnlyTheBackupItsRunMade)
{
    const std::string oldContent = "OLD line one\r\nOLD line two\r\n";
    const std::string newContent = "NEW line one\r\nNEW line two\r\n";
    const std::string half = newContent.substr(0, 14) + oldContent.substr(14);
    const Plant cases[] = {
        {"a link to a file only root may read", Planted::LinkToRootsFile},
        {"a file of the directory's owner", Planted::OwnFile},
        {"a FIFO", Planted::Fifo},
        {"the backup itself, changed", Planted::BackupAltered},
    };
    for (const Plant &c : cases) {
        TempDir dir, state, other;
        const std::string secret = other.write("secret.txt", "root's secret\r\n");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        const std::string page = dir.write("p.htm", oldContent);
        ASSERT_EQ(::link(page.c_str(), (dir.path() + "q.htm").c_str()), 0);
        const std::string backup = dir.write(".p.htm.orvane-backup", oldContent);
        {
            platform::PosixInPlaceRecords records(state.path());
            platform::PosixInPlaceRecords::Held held;
            recordInPlace(records, dir.path(), "p.htm", newContent, true, held);
            std::fstream(page, std::ios::in | std::ios::out | std::ios::binary) << half;
        }
        plant(c.planted, backup, secret);

        const std::vector<engine::FileRecovery> told =
            platform::PosixInPlaceRecords(state.path()).recoverGone();

        EXPECT_EQ(dir.read("p.htm"), half) << c.what;
        ASSERT_EQ(told.size(), 1u) << c.what;
        EXPECT_EQ(told[0].path, page) << c.what;
        EXPECT_TRUE(told[0].failed) << c.what;
        EXPECT_NE(told[0].what.find(".p.htm.orvane-backup"), std::string::npos)
            << c.what << ": " << told[0].what;
        EXPECT_NE(told[0].what.find("left as it is"), std::string::npos)
            << c.what << ": " << told[0].what;
        EXPECT_EQ(other.read("secret.txt"), "root's secret\r\n") << c.what;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(backup)))
            << c.what << ": what stands at the backup's name is not the run's to remove";
    }
}

// The owner of the directory swaps the backup of a page root rewrites in
// place and fills the file system, so root's write into the page fails:
// the page gets its old bytes back from the backup the run holds open,
// never from what now stands at the backup's name, and the run does not
// block on a FIFO there.
TEST_F(RewriteTest, BackupSwappedWhileTheDiskFillsIsNeverReadBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system and act as another user";
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody here";
    const Plant cases[] = {
        {"a link to a file only root may read", Planted::LinkToRootsFile},
        {"a file of the directory's owner", Planted::OwnFile},
        {"a FIFO", Planted::Fifo},
    };
    std::string oldContent;
    while (oldContent.size() < 100 * 1024)
        oldContent += "OLD line of a page\r\n";
    for (const Plant &c : cases) {
        TempDir base, state, other;
        ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
        const std::string site = base.mkdir("site");
        const testsupport::SmallDisk disk(site);
        if (!disk.unavailable().empty())
            GTEST_SKIP() << disk.unavailable();
        ASSERT_EQ(::chown(site.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::chmod(site.c_str(), 0755), 0);
        const std::string secret = other.write("secret.txt", "root's secret\r\n");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        const std::string page = base.write("site/page.htm", oldContent);
        ASSERT_EQ(::chmod(page.c_str(), 0644), 0);
        ASSERT_EQ(::link(page.c_str(), (site + "page-link.htm").c_str()), 0);
        const std::string backup = site + ".page.htm.orvane-backup";

        platform::PosixRewriteBatch batch(site, state.path());
        // Right after the backup is whole, the directory's owner takes it
        // away, puts something else at its name and fills the disk.
        batch.inPlaceRecords().onBackupWhole = [&] {
            const pid_t user = ::fork();
            if (user == 0) {
                if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0 ||
                    ::rename(backup.c_str(), (site + "taken").c_str()) != 0)
                    ::_exit(1);
                plant(c.planted, backup, secret);
                std::ofstream filler(site + "filler", std::ios::binary);
                const std::string block(4096, 'f');
                while (filler.write(block.data(), block.size()) && filler.flush()) {
                }
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(user, &status, 0), user);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        };
        // Should the run open a FIFO there, a writer lets it go on.
        pid_t writer = -1;
        if (c.planted == Planted::Fifo) {
            writer = ::fork();
            if (writer == 0) {
                while (::access(backup.c_str(), F_OK) != 0 ||
                       !std::filesystem::is_fifo(std::filesystem::symlink_status(backup)))
                    ::usleep(1000);
                ::close(::open(backup.c_str(), O_WRONLY));
                ::_exit(0);
            }
        }
        engine::RewriteBatch::Opened opened;
        std::string error;
        std::unique_ptr<engine::FileRewrite> rewrite = batch.open(page, opened, error);
        ASSERT_TRUE(rewrite) << error;
        std::string newContent = oldContent;
        for (std::size_t at = 0; (at = newContent.find("OLD", at)) != std::string::npos; at += 5)
            newContent.replace(at, 3, "NEWER");
        ASSERT_TRUE(rewrite->start(0, error)) << error;
        ASSERT_TRUE(rewrite->write(newContent, error)) << error;
        const bool committed = batch.commit(std::move(rewrite), 0, error);
        if (writer > 0) {
            ::kill(writer, SIGKILL);
            ::waitpid(writer, nullptr, 0);
        }

        EXPECT_FALSE(committed) << c.what;
        EXPECT_NE(error.find("No space left on device"), std::string::npos)
            << c.what << ": " << error;
        EXPECT_TRUE(base.read("site/page.htm") == oldContent) << c.what;
        EXPECT_EQ(statOf(page).st_nlink, 2u) << c.what;
        EXPECT_EQ(other.read("secret.txt"), "root's secret\r\n") << c.what;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(backup)))
            << c.what << ": what the user put there is theirs";
        // Settled: nothing is left for a later start to put back.
        EXPECT_TRUE(platform::PosixInPlaceRecords(state.path()).recoverGone().empty()) << c.what;
    }
}

} // namespace

namespace {

// Another program renames a directory of the tree, or removes one, after
// the walk listed it and before the run got there: the run names it, with
// why, as a failure; the rest is done.
TEST(WalkTest, DirectoryGoneDuringATreeRunIsNamed)
{
    struct Change
    {
        const char *what;
        bool rename;
    };
    const Change changes[] = {{"renamed", true}, {"removed", false}};
    for (const Change &change : changes) {
        for (const bool replacing : {true, false}) {
            TempDir dir;
            dir.write("a/p.htm", "OLD\r\n");
            dir.write("b/p.htm", "OLD\r\n");
            dir.write("b/deep/p.htm", "OLD\r\n");
            dir.write("c/p.htm", "OLD\r\n");
            platform::PosixFileServices posix(1);
            FaultyFileServices files(posix);
            files.before = [&](const char *operation, const std::string &path) {
                if (std::strcmp(operation, "listFiles") != 0 || path != dir.path() + "a/" ||
                    !std::filesystem::exists(dir.path() + "b"))
                    return;
                if (change.rename)
                    std::filesystem::rename(dir.path() + "b", dir.path() + "moved");
                else
                    std::filesystem::remove_all(dir.path() + "b");
            };
            std::vector<engine::FileFailure> failed;
            if (replacing) {
                engine::ReplaceRun run(files, "OLD", "NEW");
                run.ReplaceTree(dir.path(), "*.htm");
                failed = run.report().failed;
                EXPECT_EQ(dir.read("c/p.htm"), "NEW\r\n") << change.what;
            } else {
                struct Taken : engine::SearchListener
                {
                    void taken(const std::string &, const std::string &) override {}
                } listener;
                engine::SearchRun run(files, {"*.htm", "OLD"}, listener);
                run.SearchTree(dir.path());
                failed = run.report().failed;
            }
            const std::string what =
                std::string(change.what) + (replacing ? ", replace" : ", search");
            ASSERT_EQ(failed.size(), 1u) << what;
            EXPECT_EQ(failed[0].path, dir.path() + "b/") << what;
            EXPECT_FALSE(failed[0].reason.empty()) << what;
            if (change.rename) {
                EXPECT_EQ(dir.read("moved/p.htm"), "OLD\r\n") << what;
            }
        }
    }
}

} // namespace
