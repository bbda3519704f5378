// Taking a replacement run back: every route, either way of keeping the
// originals, files changed since, a later process, a run cut short.
#include "engine/runs/replace.h"
#include "engine/undo/undo_journal.h"
#include "engine/undo/undo_run.h"

#include "platform/fs/posix_file_services.h"
#include "tests/support/acl_text.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/state_home.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using testsupport::aclText;

namespace fs = std::filesystem;
using testsupport::FaultyFileServices;
using testsupport::StateHome;
using testsupport::TempDir;
using Names = std::vector<std::string>;

dev_t deviceOf(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

std::string xattrsOf(const std::string &path)
{
    char names[1024];
    const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    std::vector<std::string> found;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const std::string name = names + at;
        if (name.starts_with("system."))
            continue; // the ACL, compared on its own
        char value[256] = {};
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        found.push_back(name + "=" + std::string(value, length > 0 ? length : 0));
    }
    std::sort(found.begin(), found.end());
    std::string result;
    for (const std::string &item : found)
        result += item + ";";
    return result;
}

// Everything a tree holds, one line per entry, plus each regular file's
// inode: equal snapshots mean equal bytes, modes, owners, modification
// times, ACLs, attributes, links and hard-link groups. Temporaries of a run
// cut short are not the user's.
struct Snapshot
{
    std::vector<std::string> lines;
    std::map<std::string, ino_t> inodes;
};

Snapshot snapshot(const std::string &top)
{
    Snapshot result;
    std::map<ino_t, std::string> firstName;
    std::vector<fs::path> paths;
    for (const auto &entry : fs::recursive_directory_iterator(top))
        paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path &path : paths) {
        const std::string name = path.filename().string();
        if (name.starts_with(".orvane-"))
            continue;
        const std::string relative = path.string().substr(top.size());
        struct stat info
        {
        };
        ::lstat(path.c_str(), &info);
        std::string line = relative + " mode=" + std::to_string(info.st_mode) +
                           " owner=" + std::to_string(info.st_uid) + ":" +
                           std::to_string(info.st_gid);
        if (S_ISLNK(info.st_mode)) {
            line += " -> " + fs::read_symlink(path).string();
        } else if (S_ISREG(info.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            const auto [first, fresh] = firstName.emplace(info.st_ino, relative);
            line += " mtime=" + std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec) +
                    " links=" + std::to_string(info.st_nlink) + " group=" + first->second +
                    " acl=" + aclText(path) + " xattr=" + xattrsOf(path) + " bytes=" + bytes;
            result.inodes[relative] = info.st_ino;
        }
        result.lines.push_back(line);
    }
    return result;
}

void setTimes(const std::string &path, std::int64_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

enum class Route { Selected, Directory, Tree };
enum class Keeping { Link, Copy };

struct Case
{
    Route route;
    Keeping keeping;
};

std::string caseName(const testing::TestParamInfo<Case> &info)
{
    static const char *routes[] = {"Selected", "Directory", "Tree"};
    return std::string(routes[static_cast<int>(info.param.route)]) +
           (info.param.keeping == Keeping::Link ? "ByLink" : "ByCopy");
}

// The tree of every test:
//   a.htm        "OLD OLD"          plain
//   b.htm        "OLD"              0640, another owner, an ACL, an attribute
//   c.htm        "none"             never changes
//   linked.htm   "OLD"              hard link to sub/linked-too.htm
//   ln.htm                          symbolic link to a.htm
//   notes.txt    "OLD"              outside the pattern
//   sub/d.htm    "OLD" + lone LF
//   sub/deep/e.htm "OLD"
class UndoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state->made());
        dir.write("a.htm", "OLD OLD\r\n");
        b = dir.write("b.htm", "OLD\r\n");
        dir.write("c.htm", "none\r\n");
        dir.write("linked.htm", "OLD\r\n");
        dir.mkdir("sub");
        fs::create_hard_link(dir.path() + "linked.htm", dir.path() + "sub/linked-too.htm");
        fs::create_symlink("a.htm", dir.path() + "ln.htm");
        dir.write("notes.txt", "OLD\r\n");
        dir.write("sub/d.htm", "OLD\nlone LF\r\n");
        dir.write("sub/deep/e.htm", "OLD\r\n");
        ::chmod(b.c_str(), 0640);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(b.c_str(), 4321, 4322), 0);
        }
        acl_t acl = ::acl_from_text("u::rw-,u:65534:rw-,g::r--,m::rw-,o::---");
        if (acl) {
            ::acl_set_file(b.c_str(), ACL_TYPE_ACCESS, acl);
            ::acl_free(acl);
        }
        ::setxattr(b.c_str(), "user.origin", "site", 4, 0);
        for (const char *name :
             {"a.htm", "b.htm", "c.htm", "linked.htm", "notes.txt", "sub/d.htm", "sub/deep/e.htm"})
            setTimes(dir.path() + name, 1000000000 + static_cast<int>(std::strlen(name)));
    }

    engine::ReplaceReport replace(Route route, const std::string &oldText = "OLD",
                                  const std::string &newText = "NEW")
    {
        engine::UndoStore *store = files.undoStore();
        std::string error;
        auto journal = store->startJournal({oldText, newText, dir.path()}, error);
        EXPECT_TRUE(journal) << error;
        engine::ReplaceRun run(files, oldText, newText);
        run.keepOriginals(*journal);
        switch (route) {
        case Route::Selected: {
            const Names paths{dir.path() + "a.htm", dir.path() + "b.htm", dir.path() + "linked.htm",
                              dir.path() + "sub/d.htm"};
            run.ReplaceSelected(paths);
            break;
        }
        case Route::Directory:
            run.ReplaceInDirectory(dir.path(), "*.htm");
            break;
        case Route::Tree:
            run.ReplaceInDirectory(dir.path(), "*.htm");
            run.ReplaceTree(dir.path(), "*.htm");
            break;
        }
        return run.report();
    }

    engine::UndoReport undo(engine::FileServices &services)
    {
        engine::UndoRun run(*services.undoStore());
        return run.restoreAll();
    }

    bool storeIsEmpty()
    {
        engine::UndoRunInfo run;
        std::vector<engine::UndoEntry> entries;
        std::string error;
        return !files.undoStore()->lastRun(run, entries, error) && error.empty() &&
               (!fs::exists(state->store()) || fs::is_empty(state->store()));
    }

    std::unique_ptr<StateHome> state = std::make_unique<StateHome>("/tmp");
    TempDir dir;
    std::string b;
    platform::PosixFileServices posix;
    FaultyFileServices files{posix};
};

class UndoRouteTest : public UndoTest, public testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        if (GetParam().keeping == Keeping::Copy) {
            if (deviceOf("/dev/shm") == 0 || deviceOf("/dev/shm") == deviceOf(dir.path()))
                GTEST_SKIP() << "no second file system for the store";
            state.reset(); // puts the environment back first
            state = std::make_unique<StateHome>("/dev/shm");
        }
        UndoTest::SetUp();
    }
};

TEST_P(UndoRouteTest, TreeComesBackAsItWas)
{
    const Snapshot before = snapshot(dir.path());
    const engine::ReplaceReport report = replace(GetParam().route);
    ASSERT_TRUE(report.failed.empty())
        << report.failed.front().path << ": " << report.failed.front().reason;
    const std::int64_t changed = GetParam().route == Route::Directory ? 3 : 4;
    ASSERT_EQ(dir.read("a.htm"), "NEW NEW\r\n");
    ASSERT_EQ(dir.read("sub/linked-too.htm"), "NEW\r\n");
    if (GetParam().route == Route::Tree) {
        ASSERT_EQ(dir.read("sub/deep/e.htm"), "NEW\r\n");
    }
    ASSERT_NE(snapshot(dir.path()).lines, before.lines);

    engine::UndoRunInfo run;
    std::int64_t files = 0;
    std::string error;
    ASSERT_TRUE(engine::UndoRun(*this->files.undoStore()).pending(run, files, error)) << error;
    EXPECT_EQ(files, GetParam().route == Route::Tree ? 5 : changed);
    EXPECT_EQ(run.oldText, "OLD");
    EXPECT_EQ(run.newText, "NEW");
    EXPECT_EQ(run.directory, dir.path());

    const engine::UndoReport undone = undo(this->files);

    EXPECT_EQ(undone.restored, files);
    EXPECT_EQ(undone.changedSince, Names{});
    EXPECT_TRUE(undone.failed.empty()) << undone.failed.front().reason;
    const Snapshot after = snapshot(dir.path());
    EXPECT_EQ(after.lines, before.lines);
    // Kept by link, a file is its own original inode again; a file with
    // hard links never left its inode.
    EXPECT_EQ(after.inodes.at("linked.htm"), before.inodes.at("linked.htm"));
    if (GetParam().keeping == Keeping::Link) {
        EXPECT_EQ(after.inodes, before.inodes);
    }
    EXPECT_TRUE(storeIsEmpty());
}

// An undo cut short (killed, a power loss) after it put a file's bytes back
// and before its times: the next undo puts the times back and counts the
// file as restored, never as changed since.
TEST_P(UndoRouteTest, UndoCutShortBeforeTheTimesIsFinished)
{
    const Snapshot before = snapshot(dir.path());
    struct stat a
    {
    };
    ASSERT_EQ(::stat((dir.path() + "a.htm").c_str(), &a), 0);
    replace(GetParam().route);
    // What the first undo left: the original bytes with the time of now, in
    // a new inode where the original was copied, in its own where it had
    // hard links.
    if (GetParam().keeping == Keeping::Copy) {
        const std::string back = dir.write(".a-back", "OLD OLD\r\n");
        ASSERT_EQ(::chmod(back.c_str(), a.st_mode & 07777), 0);
        ASSERT_EQ(::chown(back.c_str(), a.st_uid, a.st_gid), 0);
        fs::rename(back, dir.path() + "a.htm");
    }
    std::ofstream(dir.path() + "linked.htm", std::ios::binary | std::ios::trunc) << "OLD\r\n";

    const engine::UndoReport undone = undo(this->files);

    EXPECT_EQ(undone.changedSince, Names{});
    EXPECT_TRUE(undone.failed.empty()) << undone.failed.front().reason;
    EXPECT_EQ(snapshot(dir.path()).lines, before.lines);
    EXPECT_TRUE(storeIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, UndoRouteTest,
    testing::Values(Case{Route::Selected, Keeping::Link}, Case{Route::Directory, Keeping::Link},
                    Case{Route::Tree, Keeping::Link}, Case{Route::Selected, Keeping::Copy},
                    Case{Route::Directory, Keeping::Copy}, Case{Route::Tree, Keeping::Copy}),
    caseName);

TEST_F(UndoTest, FileChangedSinceIsLeftAndNamed)
{
    const Snapshot before = snapshot(dir.path());
    replace(Route::Tree);
    {
        std::ofstream edit(dir.path() + "a.htm", std::ios::binary | std::ios::app);
        edit << "typed later\r\n";
    }
    fs::remove(dir.path() + "sub/deep/e.htm");
    // Written again in its own inode, same size: only the content tells.
    {
        std::ofstream edit(dir.path() + "linked.htm", std::ios::binary | std::ios::in);
        edit << "WEN";
    }

    const engine::UndoReport undone = undo(files);

    Names changed = undone.changedSince;
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (Names{dir.path() + "a.htm", dir.path() + "linked.htm",
                              dir.path() + "sub/deep/e.htm"}));
    EXPECT_EQ(undone.restored, 2);
    EXPECT_EQ(dir.read("a.htm"), "NEW NEW\r\ntyped later\r\n");
    EXPECT_EQ(dir.read("linked.htm"), "WEN\r\n");
    EXPECT_EQ(dir.read("b.htm"), "OLD\r\n");
    EXPECT_EQ(dir.read("sub/d.htm"), "OLD\nlone LF\r\n");
    EXPECT_TRUE(storeIsEmpty());
    (void)before;
}

// A later process finds the run in the store and takes it back.
TEST_F(UndoTest, UndoAfterARestart)
{
    const Snapshot before = snapshot(dir.path());
    const pid_t child = ::fork();
    if (child == 0) {
        platform::PosixFileServices own;
        std::string error;
        auto journal = own.undoStore()->startJournal({"OLD", "NEW", dir.path()}, error);
        engine::ReplaceRun run(own, "OLD", "NEW");
        if (journal)
            run.keepOriginals(*journal);
        run.ReplaceInDirectory(dir.path(), "*.htm");
        run.ReplaceTree(dir.path(), "*.htm");
        ::_exit(journal && run.report().failed.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(dir.read("b.htm"), "NEW\r\n");

    platform::PosixFileServices fresh;
    const engine::UndoReport undone = undo(fresh);

    EXPECT_EQ(undone.restored, 5);
    EXPECT_EQ(snapshot(dir.path()).lines, before.lines);
    EXPECT_TRUE(storeIsEmpty());
}

// A run killed after its first batch (its second was handed over, so the
// first is replaced): what was replaced comes back, the rest never changed,
// and nothing is named.
TEST_F(UndoTest, RunKilledHalfWayIsTakenBack)
{
    for (int i = 0; i < 700; ++i)
        dir.write("many/p" + std::to_string(1000 + i) + ".htm",
                  "OLD " + std::to_string(i) + "\r\n");
    const Snapshot before = snapshot(dir.path());
    const pid_t child = ::fork();
    if (child == 0) {
        platform::PosixFileServices own;
        FaultyFileServices cut{own};
        int commits = 0;
        cut.before = [&](const char *operation, const std::string &) {
            if (std::string_view(operation) == "rewriteFile" && ++commits == 600)
                ::_exit(0); // killed: no destructor, no flush
        };
        std::string error;
        auto journal = own.undoStore()->startJournal({"OLD", "NEW", dir.path()}, error);
        if (!journal)
            ::_exit(1);
        engine::ReplaceRun run(cut, "OLD", "NEW");
        run.keepOriginals(*journal);
        run.ReplaceInDirectory(dir.path() + "many/", "*.htm");
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int replaced = 0;
    for (int i = 0; i < 700; ++i)
        replaced += dir.read("many/p" + std::to_string(1000 + i) + ".htm").starts_with("NEW");
    ASSERT_GT(replaced, 0);
    ASSERT_LT(replaced, 600);

    const engine::UndoReport undone = undo(files);

    EXPECT_EQ(undone.restored, replaced);
    EXPECT_EQ(undone.changedSince, Names{});
    EXPECT_TRUE(undone.failed.empty());
    EXPECT_EQ(snapshot(dir.path()).lines, before.lines);
    EXPECT_TRUE(storeIsEmpty());
}

// A file named twice in one run comes back through both rewrites, and a
// new run's store replaces the last one's.
TEST_F(UndoTest, TwiceRewrittenFileAndALaterRun)
{
    {
        std::string error;
        auto journal = files.undoStore()->startJournal({"OLD", "NEW", dir.path()}, error);
        engine::ReplaceRun run(files, "OLD", "OLD OLD");
        run.keepOriginals(*journal);
        const Names twice{dir.path() + "b.htm", dir.path() + "b.htm"};
        run.ReplaceSelected(twice);
    }
    ASSERT_EQ(dir.read("b.htm"), "OLD OLD OLD OLD\r\n");
    const Snapshot between = snapshot(dir.path());
    {
        std::string error;
        auto journal = files.undoStore()->startJournal({"none", "some", dir.path()}, error);
        engine::ReplaceRun run(files, "none", "some");
        run.keepOriginals(*journal);
        run.ReplaceInDirectory(dir.path(), "*.htm");
    }
    ASSERT_EQ(dir.read("c.htm"), "some\r\n");

    const engine::UndoReport undone = undo(files);
    EXPECT_EQ(undone.restored, 1);
    EXPECT_EQ(snapshot(dir.path()).lines, between.lines);

    // Two rewrites of one file, both taken back, last first.
    {
        std::string error;
        auto journal = files.undoStore()->startJournal({"OLD", "x", dir.path()}, error);
        engine::ReplaceRun run(files, "OLD", "OLD!");
        run.keepOriginals(*journal);
        const Names twice{dir.path() + "a.htm", dir.path() + "a.htm"};
        run.ReplaceSelected(twice);
    }
    ASSERT_EQ(dir.read("a.htm"), "OLD!! OLD!!\r\n");
    EXPECT_EQ(undo(files).restored, 2);
    EXPECT_EQ(dir.read("a.htm"), "OLD OLD\r\n");
}

// What the store no longer needs (the run's files after an undo, the last
// run's originals when a new run starts) is freed aside, and a new run's
// store is not taken with it.
TEST_F(UndoTest, WhatIsNoLongerNeededIsFreed)
{
    const auto trashLeft = [this] {
        std::error_code error;
        const fs::path folder = fs::path(state->store()).parent_path().parent_path();
        for (int waited = 0; waited < 600; ++waited) {
            bool any = false;
            for (const auto &entry : fs::directory_iterator(folder, error))
                any |= entry.path().filename().string().starts_with("undo-trash-");
            if (!any)
                return false;
            ::usleep(50000);
        }
        return true;
    };
    const Snapshot before = snapshot(dir.path());
    replace(Route::Tree);
    const Snapshot afterFirst = snapshot(dir.path());
    replace(Route::Tree, "NEW", "NEWER");
    EXPECT_FALSE(trashLeft());
    ASSERT_EQ(dir.read("a.htm"), "NEWER NEWER\r\n");

    // The second run's originals are the first run's files: back they come.
    const engine::UndoReport undone = undo(files);
    EXPECT_EQ(undone.restored, 5);
    EXPECT_TRUE(undone.failed.empty());
    EXPECT_EQ(snapshot(dir.path()).lines, afterFirst.lines);
    EXPECT_NE(afterFirst.lines, before.lines);
    EXPECT_TRUE(storeIsEmpty());
    EXPECT_FALSE(trashLeft());
    // Nothing of either run is left in the user's state.
    std::size_t left = 0;
    for (const auto &entry :
         fs::recursive_directory_iterator(fs::path(state->store()).parent_path().parent_path()))
        left += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(left, 0u);
}

TEST_F(UndoTest, CopiesAreCountedOnlyWhereALinkCannotKeep)
{
    engine::UndoStore &store = *files.undoStore();
    const std::uint64_t budget = store.copyBudget();
    EXPECT_GT(budget, 0u);
    EXPECT_LE(budget, std::uint64_t(1) << 30);
    // One file system: nothing to copy but a file with several hard links.
    EXPECT_EQ(engine::undoCopyEstimate(files, store, dir.path(), "*.htm", true), 0u);
    const Names selected{dir.path() + "a.htm", dir.path() + "linked.htm"};
    EXPECT_EQ(engine::undoCopyEstimate(files, store, selected), 5u);

    if (deviceOf("/dev/shm") == 0 || deviceOf("/dev/shm") == deviceOf(dir.path()))
        GTEST_SKIP() << "no second file system for the store";
    StateHome elsewhere("/dev/shm");
    platform::PosixFileServices other;
    engine::UndoStore &far = *other.undoStore();
    // Every candidate counts, under each of its names: a.htm, b.htm, c.htm,
    // linked.htm, ln.htm; then sub/d.htm, sub/linked-too.htm, sub/deep/e.htm.
    EXPECT_EQ(engine::undoCopyEstimate(other, far, dir.path(), "*.htm", false), 9u + 5 + 6 + 5 + 9);
    EXPECT_EQ(engine::undoCopyEstimate(other, far, dir.path(), "*.htm", true),
              9u + 5 + 6 + 5 + 9 + 13 + 5 + 5);
    EXPECT_EQ(engine::undoCopyEstimate(other, far, dir.path(), "", true), 0u);
}

TEST(UndoJournalText, RoundTripsAnyBytesAndDropsATornLine)
{
    engine::UndoRunInfo run{std::string("a\tb\r\n%\0c", 9), "", "/dir with\nline/"};
    engine::UndoEntry entry;
    entry.path = "/x/%25\x01\xff.htm";
    entry.keptBy = engine::KeptBy::InPlace;
    entry.keptName = "17";
    entry.original = {1, 2, 3, -4, 5};
    entry.written = {6, 7, 8, 9, 999999999};
    entry.writtenHash = 0xfedcba9876543210ull;
    entry.mode = 0640;
    entry.owner = 4321;
    entry.group = 4322;
    entry.atimeSeconds = 1700000000;
    entry.atimeNanoseconds = 1;
    const std::string line = engine::encodeUndoEntry(entry);
    const std::string text = engine::encodeUndoHeader(run) + line + line.substr(0, 20);

    engine::UndoRunInfo decodedRun;
    std::vector<engine::UndoEntry> entries;
    ASSERT_TRUE(engine::decodeUndoJournal(text, decodedRun, entries));
    EXPECT_EQ(decodedRun.oldText, run.oldText);
    EXPECT_EQ(decodedRun.newText, run.newText);
    EXPECT_EQ(decodedRun.directory, run.directory);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, entry.path);
    EXPECT_EQ(entries[0].keptBy, entry.keptBy);
    EXPECT_EQ(entries[0].original, entry.original);
    EXPECT_EQ(entries[0].written, entry.written);
    EXPECT_EQ(entries[0].writtenHash, entry.writtenHash);
    EXPECT_EQ(entries[0].owner, 4321u);
    EXPECT_EQ(encodeUndoEntry(entries[0]), line);

    EXPECT_FALSE(engine::decodeUndoJournal("something else\n", decodedRun, entries));
    EXPECT_FALSE(engine::decodeUndoJournal(engine::encodeUndoHeader(run).substr(0, 30), decodedRun,
                                           entries));
}

// A disk that fills, or a byte gone wrong, spoils one line: every other
// whole line still undoes its file.
TEST(UndoJournalText, DamagedLinesAreLeftOutAlone)
{
    const engine::UndoRunInfo run{"old", "new", "/site/"};
    std::vector<std::string> lines;
    for (int i = 1; i <= 3; ++i) {
        engine::UndoEntry entry;
        entry.path = "/site/p" + std::to_string(i) + ".htm";
        entry.keptName = std::to_string(i);
        lines.push_back(engine::encodeUndoEntry(entry));
    }
    std::string flipped = lines[1];
    flipped[flipped.find("p2")] = 'q'; // still a well-formed line, not the one written
    std::string v1 = lines[0];
    v1.erase(v1.rfind('\t'), v1.size() - 1 - v1.rfind('\t'));
    std::string header1 = engine::encodeUndoHeader(run);
    header1.replace(header1.find(" 2\n"), 3, " 1\n");
    struct Case
    {
        const char *what;
        std::string text;
        std::vector<std::string> paths;
    };
    const std::string header = engine::encodeUndoHeader(run);
    const Case cases[] = {
        {"whole",
         header + lines[0] + lines[1] + lines[2],
         {"/site/p1.htm", "/site/p2.htm", "/site/p3.htm"}},
        {"torn last line",
         header + lines[0] + lines[1] + lines[2].substr(0, 40),
         {"/site/p1.htm", "/site/p2.htm"}},
        {"torn line cut short inside",
         header + lines[0] + lines[1].substr(0, 25) + "\n" + lines[2],
         {"/site/p1.htm", "/site/p3.htm"}},
        {"a line not as written",
         header + lines[0] + flipped + lines[2],
         {"/site/p1.htm", "/site/p3.htm"}},
        {"a line of zeros after a power loss",
         header + lines[0] + std::string(40, '\0') + "\n",
         {"/site/p1.htm"}},
        {"written by the version before", header1 + v1, {"/site/p1.htm"}},
    };
    for (const Case &c : cases) {
        engine::UndoRunInfo decoded;
        std::vector<engine::UndoEntry> entries;
        ASSERT_TRUE(engine::decodeUndoJournal(c.text, decoded, entries)) << c.what;
        std::vector<std::string> paths;
        for (const engine::UndoEntry &entry : entries)
            paths.push_back(entry.path);
        EXPECT_EQ(paths, c.paths) << c.what;
        EXPECT_EQ(decoded.directory, "/site/") << c.what;
    }
}

TEST(ContentHashTest, PiecesDoNotMatterContentDoes)
{
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
    engine::ContentHash whole, pieces, other;
    whole.update(text);
    for (std::size_t at = 0; at < text.size(); at += 5)
        pieces.update(std::string_view(text).substr(at, 5));
    other.update(text.substr(0, text.size() - 1) + "Z");
    EXPECT_EQ(whole.value(), pieces.value());
    EXPECT_NE(whole.value(), other.value());
    engine::ContentHash shorter;
    shorter.update(std::string(7, '\0'));
    engine::ContentHash longer;
    longer.update(std::string(8, '\0'));
    EXPECT_NE(shorter.value(), longer.value());
}

// Picked files may come from several directories; the undo names the one
// that holds them all, by their names alone.
TEST(undoDirectoryOfFiles, IsTheDeepestDirectoryHoldingThemAll)
{
    struct Case
    {
        Names files;
        std::string directory;
    };
    const Case cases[] = {
        {{"/s/a/x.htm"}, "/s/a/"},                                 // one file: its own
        {{"/s/a/x.htm", "/s/a/y.htm"}, "/s/a/"},                   // two in one directory
        {{"/s/a/x.htm", "/s/b/y.htm"}, "/s/"},                     // sibling directories
        {{"/s/a/x.htm", "/s/b/y.htm", "/s/a/z.htm"}, "/s/"},       // back and forth
        {{"/s/a/x.htm", "/s/a/b/c/y.htm"}, "/s/a/"},               // nested, outer first
        {{"/s/a/b/c/y.htm", "/s/a/x.htm"}, "/s/a/"},               // nested, inner first
        {{"/s/a/b/x.htm", "/s/a/b/c/y.htm", "/s/a/d/z"}, "/s/a/"}, // nested and siblings
        {{"/s/ab/x.htm", "/s/a/y.htm"}, "/s/"},                    // a name is not a prefix
        {{"/s/a/../b/x.htm", "/s/b/y.htm"}, "/s/b/"},              // ".." taken out first
        {{"/s/a/x.htm", "/t/y.htm"}, "/"},                         // only the root shared
        {{"/x.htm"}, "/"},                                         // a file in the root
        {{}, ""},                                                  // nothing picked
    };
    for (const Case &c : cases)
        EXPECT_EQ(engine::undoDirectoryOfFiles(c.files), c.directory)
            << "files: " << testing::PrintToString(c.files);
}

} // namespace
