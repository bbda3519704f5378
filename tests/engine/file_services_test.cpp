/*
 * Tests the POSIX file services the engine uses, and the folder walk built on them, against real
 * files in a temporary directory. They cover listing (files by pattern, subdirectories, links to
 * directories, or all three from one pass), reading whole or in chunks by path or through a held
 * directory, and replacing files whole or in pieces so that a reader only sees the old file or the
 * new one. A fault-injecting wrapper with a `before` hook lets tests fail a chosen call or change
 * the tree at the moment a chosen call is about to run. Walk tests compare a walk that holds
 * directories open with one that goes by paths alone. Process limits are lowered for some tests
 * and restored before their checks.
 */
#include "engine/files/folder_walk.h"
#include "engine/jobs/forwarding_files.h"
#include "platform/fs/posix_file_services.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::FaultyFileServices;
using testsupport::TempDir;
using Names = std::vector<std::string>;

// Uses lstat, so a link is described as itself and not as its target. The zeroed struct is
// returned if the call fails, and the test is marked failed.
struct stat statOf(const std::string &path)
{
    struct stat info
    {
    };
    // The path is streamed into the failure message so a failing lstat names which file it was.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Fixture giving each test a fresh temporary directory, one real file services object and an error
// string the calls fill in.
class FileServicesTest : public testing::Test
{
protected:
    TempDir dir;
    platform::PosixFileServices files;
    std::string error;

    // Lists files in the temporary directory, or in rel below it (rel ends in '/'), as joined onto
    // dir.path(), which ends in '/'. EXPECT rather than ASSERT lets a failed listing still return
    // names for comparison.
    Names listed(const std::string &pattern, const std::string &rel = std::string())
    {
        Names names;
        EXPECT_TRUE(files.listFiles(dir.path() + rel, pattern, names, error)) << error;
        return names;
    }
};

TEST_F(FileServicesTest, ListsMatchingFilesSortedIgnoringCase)
{
    // Mixed case, a name starting with '_', names with no dot or two dots, and a hidden name test
    // both pattern matching and sort order.
    for (const char *name :
         {"b.htm", "A.HTM", "c.html", "B.htm", "readme", "notes.txt", ".hidden.htm", "_u.htm"})
        dir.write(name, "x");
    dir.mkdir("dir.htm");
    dir.mkdir(".hid");
    fs::create_symlink("c.html", dir.path() + "link.htm");
    fs::create_symlink("dir.htm", dir.path() + "dirlink.htm");
    fs::create_symlink("missing", dir.path() + "dangling.htm");

    struct Case
    {
        const char *pattern;
        Names names;
    };
    // The expected order puts "_u.htm" before "A.HTM" and "B.htm" before "b.htm". That fits
    // comparing lowercased names ('_' is below 'a') with byte order breaking ties. "*.*" matches
    // "readme", which has no dot. "?.HTM" matches any case. ';' separates patterns, with the blank
    // after it ignored.
    const Case cases[] = {
        // Directories, hidden names and links that lead nowhere or to a
        // directory stay out; a link to a file is a file.
        {"*.htm", {"_u.htm", "A.HTM", "B.htm", "b.htm", "link.htm"}},
        {"*.htm*", {"_u.htm", "A.HTM", "B.htm", "b.htm", "c.html", "link.htm"}},
        {"*.*", {"_u.htm", "A.HTM", "B.htm", "b.htm", "c.html", "link.htm", "notes.txt", "readme"}},
        {"*.txt; readme", {"notes.txt", "readme"}},
        {"?.HTM", {"A.HTM", "B.htm", "b.htm"}},
        {"*.css", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listed(c.pattern), c.names) << "pattern " << c.pattern;
}

TEST_F(FileServicesTest, ListsRealSubdirectoriesOnly)
{
    for (const char *name : {"beta", "Alpha", "alpha", "gamma/inner", ".git"})
        dir.mkdir(name);
    dir.write("file", "x");
    // A link to a directory must not show up as a subdirectory. Otherwise a walk could enter
    // "beta" twice or loop.
    fs::create_directory_symlink("beta", dir.path() + "loop");

    Names names;
    ASSERT_TRUE(files.listSubdirectories(dir.path(), names, error)) << error;
    // "Alpha" and "alpha" are both kept and ordered as in the file listing. "gamma" is listed once
    // though it has a child, and ".git" is left out as hidden.
    EXPECT_EQ(names, (Names{"Alpha", "alpha", "beta", "gamma"}));
    // The links the two lists leave out, as a link check needs them.
    fs::create_symlink("file", dir.path() + "fileLink");
    // The same names vector is reused, so listDirectoryLinks must replace its contents rather than
    // append. "fileLink" points at a file and is left out.
    ASSERT_TRUE(files.listDirectoryLinks(dir.path(), names, error)) << error;
    EXPECT_EQ(names, (Names{"loop"}));
    // isDirectory accepts a trailing slash and follows links, so "loop" counts. A missing path
    // gives false rather than an error.
    EXPECT_TRUE(files.isDirectory(dir.path() + "gamma/"));
    EXPECT_TRUE(files.isDirectory(dir.path() + "loop"));
    EXPECT_FALSE(files.isDirectory(dir.path() + "file"));
    EXPECT_FALSE(files.isDirectory(dir.path() + "missing/"));
}

// One pass over a directory sorts each entry as the three lists would: a
// check takes its listings this way, the walk and the map the other.
TEST_F(FileServicesTest, OneListingGivesTheThreeLists)
{
    for (const char *name : {"b.htm", "A.HTM", ".hidden.htm", "readme"})
        dir.write(name, "x");
    for (const char *name : {"sub", "Sub2", ".git"})
        dir.mkdir(name);
    // A link to a file, a dangling link, a link to a directory and a FIFO are the entries the
    // three lists split between them or drop.
    fs::create_symlink("b.htm", dir.path() + "toFile.htm");
    fs::create_symlink("missing", dir.path() + "dangling");
    fs::create_directory_symlink("sub", dir.path() + "toDir");
    ::mkfifo((dir.path() + "pipe").c_str(), 0600);

    engine::FileServices::DirectoryEntries entries;
    files.listDirectory(dir.path(), entries);
    Names names;
    ASSERT_TRUE(files.listFiles(dir.path(), "*", names, error)) << error;
    // The FIFO and the dangling link are not files for this listing. A link to a regular file is.
    EXPECT_EQ(names, (Names{"A.HTM", "b.htm", "readme", "toFile.htm"}));
    EXPECT_EQ(entries.files, names);
    ASSERT_TRUE(files.listSubdirectories(dir.path(), names, error)) << error;
    EXPECT_EQ(entries.subdirectories, names);
    ASSERT_TRUE(files.listDirectoryLinks(dir.path(), names, error)) << error;
    EXPECT_EQ(entries.directoryLinks, (Names{"toDir"}));
    EXPECT_EQ(entries.directoryLinks, names);
    // The three flags tell a caller which lists are valid. Here all are, because the directory
    // could be read.
    EXPECT_TRUE(entries.filesListed && entries.subdirectoriesListed && entries.linksKnown);

    // A directory that cannot be listed gives no list, and nothing stale.
    files.listDirectory(dir.path() + "gone/", entries);
    EXPECT_FALSE(entries.filesListed || entries.subdirectoriesListed || entries.linksKnown);
    EXPECT_TRUE(entries.files.empty() && entries.subdirectories.empty() &&
                entries.directoryLinks.empty());
    // With the reason listFiles and listSubdirectories give.
    Names none;
    EXPECT_FALSE(files.listFiles(dir.path() + "gone/", "*", none, error));
    // Both error strings carry the same text listFiles reports for the same directory.
    EXPECT_EQ(entries.filesError, error);
    EXPECT_EQ(entries.subdirectoriesError, error);
}

TEST_F(FileServicesTest, MissingDirectoryFailsWithReason)
{
    dir.write("file", "x");
    // A path through a regular file ("file/") fails just like a missing directory.
    for (const std::string &path : {dir.path() + "gone/", dir.path() + "file/"}) {
        // Seeded with "stale" to show that a failed listing empties the output rather than leaving
        // old names.
        Names names = {"stale"};
        EXPECT_FALSE(files.listFiles(path, "*.*", names, error)) << path;
        EXPECT_TRUE(names.empty());
        // Only the prefix is checked, since the rest is the system's text for the error.
        EXPECT_NE(error.find("cannot list: "), std::string::npos) << error;
        names = {"stale"};
        error.clear();
        EXPECT_FALSE(files.listSubdirectories(path, names, error)) << path;
        EXPECT_TRUE(names.empty());
        EXPECT_FALSE(error.empty());
    }
}

// The directory is read from the kernel in pieces: a big one is listed to
// its end, its hidden names left out in every piece.
TEST_F(FileServicesTest, ListsADirectoryOfManyReads)
{
    Names expected;
    for (int i = 0; i < 3000; ++i) {
        char name[80];
        // The fixed-width %04d numbering makes sorted order equal creation order, so expected
        // needs no sort. The long names make 3000 visible and 3000 hidden entries take many kernel
        // reads.
        std::snprintf(name, sizeof name, "page-with-a-long-name-to-fill-the-buffer-%04d.htm", i);
        dir.write(name, "");
        dir.write(std::string(".") + name, "");
        expected.emplace_back(name);
    }
    EXPECT_EQ(listed("*.htm"), expected);
}

// A listing is a snapshot: a file created while the caller works through it
// does not show up in it.
TEST_F(FileServicesTest, ListingIsASnapshot)
{
    dir.write("a.htm", "x");
    Names names;
    ASSERT_TRUE(files.listFiles(dir.path(), "*.htm", names, error));
    dir.write("b.htm", "x");
    // names was filled before "b.htm" existed and is a plain vector, so the later file cannot
    // appear in it.
    EXPECT_EQ(names, Names{"a.htm"});
}

TEST_F(FileServicesTest, ReadsEveryByte)
{
    // 600 KiB plus 7 bytes of a repeating pattern covering every byte value, so the data is more
    // than two 256 KiB chunks and does not end on a chunk boundary.
    std::string big(600 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 % 256);
    // Empty content, content with CR LF, an embedded NUL and 0xFF, and the large buffer. The
    // length 5 is passed so the NUL is kept.
    const std::string contents[] = {std::string(), std::string("a\r\n\0\xff", 5), big};
    for (const std::string &content : contents) {
        const std::string path = dir.write("f", content);
        // Starting from "stale" checks that readFile replaces the string rather than appending to
        // it.
        std::string bytes = "stale";
        ASSERT_TRUE(files.readFile(path, bytes, error)) << error;
        EXPECT_EQ(bytes, content);

        std::string joined;
        int pieces = 0;
        ASSERT_TRUE(files.readChunks(
            path,
            [&](std::string_view piece) {
                joined.append(piece);
                ++pieces;
                // Returning true asks readChunks to keep going.
                return true;
            },
            error));
        EXPECT_EQ(joined, content);
        // Bounds the number of sink calls. For the large file 614407 / 262144 gives 2, so at most
        // 3 pieces. For the small files the bound is 1.
        EXPECT_LE(pieces, static_cast<int>(content.size() / (256 * 1024)) + 1);
    }
}

TEST_F(FileServicesTest, ReadChunksStopsWhenTheSinkSaysSo)
{
    const std::string path = dir.write("f", std::string(1024 * 1024, 'x'));
    std::size_t seen = 0;
    int calls = 0;
    ASSERT_TRUE(files.readChunks(
        path,
        [&](std::string_view piece) {
            seen += piece.size();
            // The first call returns true (calls becomes 1) and the second returns false (calls
            // becomes 2), so reading stops after two pieces.
            return ++calls < 2;
        },
        error));
    // Stopping at the sink's request still counts as success, and no third call is made.
    EXPECT_EQ(calls, 2);
    // Fewer bytes than the file holds shows the rest was never read.
    EXPECT_LT(seen, 1024u * 1024u);
}

TEST_F(FileServicesTest, ReadFailuresNameTheReason)
{
    std::string bytes = "stale";
    EXPECT_FALSE(files.readFile(dir.path() + "none", bytes, error));
    // The reason is a fixed prefix followed by the system's message for errno.
    EXPECT_EQ(error, "cannot open: No such file or directory");
    EXPECT_TRUE(bytes.empty());
    error.clear();
    // A directory opens but cannot be read, so its failure is reported at the read step, not the
    // open step.
    EXPECT_FALSE(files.readFile(dir.mkdir("sub"), bytes, error));
    EXPECT_EQ(error, "cannot read: Is a directory");
    error.clear();
    EXPECT_FALSE(files.readChunks(
        dir.path() + "none", [](std::string_view) { return true; }, error));
    EXPECT_EQ(error, "cannot open: No such file or directory");
}

// Reading a listed file relative to its held directory gives what reading it
// by its path gives, bytes or reason, and keeps to the directory as listed
// when that moves away.
TEST_F(FileServicesTest, HeldDirectoryReadsAsThePathDoes)
{
    const std::string site = dir.mkdir("site");
    dir.write("site/page.htm", "<a href=x>");
    dir.write("site/empty.htm", "");
    dir.mkdir("site/sub.htm");
    ASSERT_EQ(::mkfifo((site + "pipe.htm").c_str(), 0600), 0);
    fs::create_symlink("page.htm", site + "link.htm");
    fs::create_symlink("sub.htm", site + "dirlink.htm");

    // holdDirectory returns a shared handle to the directory as it is now. Reads through it go to
    // that directory even if its path later changes.
    const std::shared_ptr<const engine::HeldDirectory> held = files.holdDirectory(site);
    ASSERT_TRUE(held);
    // Reads one name through the held directory both whole and in chunks, checks the two agree on
    // success, reason and bytes, and returns the whole read's result. The full path is passed too.
    const auto readIn = [&](const engine::HeldDirectory *in, const std::string &name,
                            std::string &bytes, std::string &reason) {
        std::string joined;
        std::string chunkReason;
        const bool whole = files.readFileIn(in, name, site + name, bytes, reason);
        const bool chunks = files.readChunksIn(
            in, name, site + name,
            [&](std::string_view piece) {
                joined.append(piece);
                return true;
            },
            chunkReason);
        EXPECT_EQ(chunks, whole) << name;
        EXPECT_EQ(chunkReason, reason) << name;
        if (whole) {
            EXPECT_EQ(joined, bytes) << name;
        }
        return whole;
    };
    for (const char *name :
         {"page.htm", "empty.htm", "link.htm", "sub.htm", "dirlink.htm", "pipe.htm", "none.htm"}) {
        std::string byPath, byHeld, pathReason, heldReason;
        const bool readByPath = files.readFile(site + name, byPath, pathReason);
        EXPECT_EQ(readIn(held.get(), name, byHeld, heldReason), readByPath) << name;
        EXPECT_EQ(byHeld, byPath) << name;
        EXPECT_EQ(heldReason, pathReason) << name;
    }

    // Renaming the site leaves the held directory pointing at the moved directory, while the old
    // path no longer exists.
    fs::rename(site, dir.path() + "moved");
    std::string bytes, reason;
    EXPECT_TRUE(readIn(held.get(), "page.htm", bytes, reason)) << reason;
    EXPECT_EQ(bytes, "<a href=x>");
    // With no held directory the read goes by the path passed, which is now gone.
    EXPECT_FALSE(readIn(nullptr, "page.htm", bytes, reason));
    EXPECT_EQ(reason, "cannot open: No such file or directory");
    // Holding a path that no longer exists gives a null handle.
    EXPECT_FALSE(files.holdDirectory(site));
}

TEST_F(FileServicesTest, RewriteReplacesContentAndKeepsPermissions)
{
    const std::string path = dir.write("page.htm", "old content that is longer");
    // A file with a temporary-looking name must not be touched or overwritten by the rewrite's own
    // temporary file.
    dir.write("tmp.tmp", "the user's own file");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // The inode is taken before the rewrite so the test can tell whether the file was replaced or
    // written in place.
    const ino_t before = statOf(path).st_ino;

    ASSERT_TRUE(files.rewriteFile(path, "new", error)) << error;
    EXPECT_EQ(dir.read("page.htm"), "new");
    const struct stat after = statOf(path);
    // Only the permission bits are compared. The 0640 set above carries over to the replacement
    // file.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before); // a new file took the name: never half-written
    EXPECT_EQ(after.st_uid, ::geteuid());
    EXPECT_EQ(dir.read("tmp.tmp"), "the user's own file");
    // No temporary file is left behind after the rename.
    EXPECT_EQ(dir.allNames(), (Names{"page.htm", "tmp.tmp"}));
}

TEST_F(FileServicesTest, RewriteThroughALinkKeepsTheLink)
{
    const std::string target = dir.write("real/page.htm", "old");
    const std::string link = dir.mkdir("site") + "page.htm";
    // A relative link from site/ into real/, so the rewrite has to resolve it to reach the target.
    fs::create_symlink("../real/page.htm", link);

    ASSERT_TRUE(files.rewriteFile(link, "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../real/page.htm");
    EXPECT_EQ(dir.read("real/page.htm"), "new");
    // Neither directory holds a leftover temporary, so the replacement was made beside the target
    // and renamed over it, leaving the link itself untouched.
    EXPECT_EQ(dir.allNames("site"), Names{"page.htm"});
    EXPECT_EQ(dir.allNames("real"), Names{"page.htm"});
}

TEST_F(FileServicesTest, RewriteRefusesAndLeavesEverythingAsItWas)
{
    const std::string readOnly = dir.write("ro.htm", "keep");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    dir.mkdir("sub");

    struct Case
    {
        std::string path;
        const char *reason;
    };
    // Each case is one refusal reason: the mode says read-only, the file is missing, its directory
    // is missing, or the path is a directory.
    const Case cases[] = {
        {readOnly, "file is read-only"}, // refused even for root
        {dir.path() + "none.htm", "cannot open: No such file or directory"},
        {dir.path() + "gone/page.htm", "cannot open: No such file or directory"},
        {dir.path() + "sub", "not a regular file"},
    };
    for (const Case &c : cases) {
        error.clear();
        EXPECT_FALSE(files.rewriteFile(c.path, "new", error)) << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
    }
    // After all refusals the read-only file keeps its bytes and mode, and no stray names appear at
    // the top or in sub.
    EXPECT_EQ(dir.read("ro.htm"), "keep");
    EXPECT_EQ(statOf(readOnly).st_mode & 07777, 0444u);
    EXPECT_EQ(dir.allNames(), (Names{"ro.htm", "sub"}));
    EXPECT_TRUE(dir.allNames("sub").empty());
}

// The directory disappears between the caller's listing and the rewrite.
TEST_F(FileServicesTest, RewriteInAVanishedDirectoryCreatesNothing)
{
    const std::string path = dir.write("sub/page.htm", "old");
    fs::remove_all(dir.path() + "sub");
    // rewriteFile needs the file to exist and fails opening it, while writeFile, which may create
    // the file, fails when creating its temporary.
    EXPECT_FALSE(files.rewriteFile(path, "new", error));
    EXPECT_EQ(error, "cannot open: No such file or directory");
    EXPECT_FALSE(files.writeFile(path, "new", error));
    EXPECT_EQ(error, "cannot create temporary file: No such file or directory");
    // Neither call recreated "sub" or left anything in the directory.
    EXPECT_TRUE(dir.allNames().empty());
}

// A file size limit makes the write itself fail, even for root: the
// temporary file must go and the original stay as it was.
TEST_F(FileServicesTest, FailedWriteLeavesNoTemporaryFile)
{
    const std::string path = dir.write("page.htm", "old");
    struct rlimit saved
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // 1000 bytes is well under the 5000 written, so each write exceeds the limit.
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignoring it
    // makes the write fail with EFBIG instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);

    const bool rewritten = files.rewriteFile(path, std::string(5000, 'x'), error);
    // Copied because the following writeFile call overwrites error.
    const std::string rewriteError = error;
    const bool created = files.writeFile(dir.path() + "new.htm", std::string(5000, 'x'), error);

    ::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(rewritten);
    EXPECT_EQ(rewriteError, "cannot write: File too large");
    EXPECT_FALSE(created);
    EXPECT_EQ(error, "cannot write: File too large");
    EXPECT_EQ(dir.read("page.htm"), "old");
    // Neither the rewrite's temporary nor the never-finished "new.htm" is left in the directory.
    EXPECT_EQ(dir.allNames(), Names{"page.htm"});
}

TEST_F(FileServicesTest, WriteCreatesOrReplaces)
{
    const std::string fresh = dir.path() + "Pagelist.htm";
    ASSERT_TRUE(files.writeFile(fresh, "<html>", error)) << error;
    EXPECT_EQ(dir.read("Pagelist.htm"), "<html>");
    // umask can only be read by setting it, so it is set to 0 and then put back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A newly created file gets 0666 with the umask bits cleared.
    EXPECT_EQ(statOf(fresh).st_mode & 07777, 0666u & ~mask);

    ASSERT_EQ(::chmod(fresh.c_str(), 0600), 0);
    // Replacing an existing file with empty content keeps its 0600 mode.
    ASSERT_TRUE(files.writeFile(fresh, "", error)) << error;
    EXPECT_EQ(dir.read("Pagelist.htm"), "");
    EXPECT_EQ(statOf(fresh).st_mode & 07777, 0600u);

    ASSERT_EQ(::chmod(fresh.c_str(), 0400), 0);
    EXPECT_FALSE(files.writeFile(fresh, "x", error));
    EXPECT_EQ(error, "file is read-only");

    fs::create_symlink("nowhere", dir.path() + "dangling");
    // A dangling link is refused, and the link stays a link rather than being replaced by a file.
    EXPECT_FALSE(files.writeFile(dir.path() + "dangling", "x", error));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "dangling"));
    EXPECT_EQ(dir.allNames(), (Names{"Pagelist.htm", "dangling"}));
}

// A map too large to hold goes out in pieces: until the commit the old file
// (or none) is all there is, a writer dropped half way leaves no trace, and
// a refusal stays the answer of every later call.
TEST_F(FileServicesTest, WriteInPiecesShowsNothingBeforeItsCommit)
{
    const std::string fresh = dir.path() + "map.txt";
    // startWrite only starts the write: bytes passed to write stay hidden until commit renames
    // them into place.
    std::unique_ptr<engine::FileWriter> writer = files.startWrite(fresh);
    ASSERT_TRUE(writer->write("a: ", error)) << error;
    ASSERT_TRUE(writer->write("b\r\n", error)) << error;
    EXPECT_FALSE(fs::exists(fresh));
    ASSERT_TRUE(writer->commit(error)) << error;
    EXPECT_EQ(dir.read("map.txt"), "a: b\r\n");

    ASSERT_EQ(::chmod(fresh.c_str(), 0640), 0);
    writer = files.startWrite(fresh);
    ASSERT_TRUE(writer->write("dropped", error)) << error;
    // Destroying the writer without commit drops what it wrote and removes its temporary, as the
    // name list shows.
    writer.reset();
    EXPECT_EQ(dir.read("map.txt"), "a: b\r\n");
    EXPECT_EQ(dir.allNames(), Names{"map.txt"});

    writer = files.startWrite(fresh);
    ASSERT_TRUE(writer->write("new", error)) << error;
    EXPECT_EQ(dir.read("map.txt"), "a: b\r\n");
    ASSERT_TRUE(writer->commit(error)) << error;
    EXPECT_EQ(dir.read("map.txt"), "new");
    // The mode set before the second writer started carries over to the committed file.
    EXPECT_EQ(statOf(fresh).st_mode & 07777, 0640u);

    ASSERT_EQ(::chmod(fresh.c_str(), 0440), 0);
    writer = files.startWrite(fresh);
    // The read-only refusal surfaces on the first write, and commit then reports the same reason
    // again.
    EXPECT_FALSE(writer->write("x", error));
    EXPECT_EQ(error, "file is read-only");
    error.clear();
    EXPECT_FALSE(writer->commit(error));
    EXPECT_EQ(error, "file is read-only");
    EXPECT_EQ(dir.read("map.txt"), "new");

    // No write is made here, so the failure to create the temporary in a missing directory only
    // shows at commit.
    writer = files.startWrite(dir.path() + "missing/map.txt");
    EXPECT_FALSE(writer->commit(error));
    // rfind with position 0 tests that error starts with the prefix, followed by the system's
    // message.
    EXPECT_EQ(error.rfind("cannot create temporary file", 0), 0u) << error;
    EXPECT_EQ(dir.allNames(), Names{"map.txt"});
}

// A disk that fills up half way through a file written in pieces: the
// failure is named, the old file stays whole, no temporary is left to fill
// the disk further, and no new file appears.
TEST_F(FileServicesTest, WriteInPiecesOnAFullDiskLeavesWhatWasThere)
{
    const std::string mountPoint = dir.mkdir("small");
    const testsupport::SmallDisk disk(mountPoint);
    // Skips rather than fails where a small filesystem cannot be mounted, with the reason the
    // helper gives.
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    dir.write("small/map.txt", "old map\r\n");
    // Eight pieces of 256 KiB, 2 MiB in all, which the test expects to be more than the small disk
    // holds.
    const std::string piece(256 * 1024, 'm');
    std::string errors[2];
    // Round 0 replaces an existing file and round 1 creates a new one. Each round stops at its
    // first failed write and commits only if every write succeeded, so a full disk can fail at
    // either step.
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<engine::FileWriter> writer =
            files.startWrite(mountPoint + (i == 0 ? "map.txt" : "new.txt"));
        bool written = true;
        for (int n = 0; n < 8 && written; ++n)
            written = writer->write(piece, errors[i]);
        if (written)
            writer->commit(errors[i]);
    }
    for (const std::string &error : errors)
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(dir.read("small/map.txt"), "old map\r\n");
    // Neither a temporary nor new.txt remains, so the space each writer took is given back.
    EXPECT_EQ(dir.allNames("small"), Names{"map.txt"});
}

TEST_F(FileServicesTest, FaultyServicesFailOnlyWhatTheyAreTold)
{
    const std::string bad = dir.write("bad.htm", "old");
    const std::string good = dir.write("good.htm", "old");
    FaultyFileServices faulty(files);
    // Faults are keyed by operation and path. bad.htm fails only on rewrite and good.htm only on
    // read, so each succeeds at the other.
    faulty.failOn(FaultyFileServices::Operation::Rewrite, bad, "cannot write: Disk full");
    faulty.failOn(FaultyFileServices::Operation::Read, good, "cannot read: I/O error");
    std::vector<std::string> calls;
    faulty.before = [&calls](const char *operation, const std::string &path) {
        // Records the operation and the path's last component. If the path has no '/', rfind gives
        // npos and npos + 1 wraps to 0, keeping the whole path.
        calls.push_back(std::string(operation) + " " + path.substr(path.rfind('/') + 1));
    };

    EXPECT_FALSE(faulty.rewriteFile(bad, "new", error));
    EXPECT_EQ(error, "cannot write: Disk full");
    EXPECT_TRUE(faulty.rewriteFile(good, "new", error)) << error;
    std::string bytes;
    EXPECT_FALSE(faulty.readFile(good, bytes, error));
    EXPECT_EQ(error, "cannot read: I/O error");
    EXPECT_TRUE(faulty.readFile(bad, bytes, error));
    EXPECT_EQ(bytes, "old");
    EXPECT_EQ(dir.read("good.htm"), "new");
    // Calls that were made to fail still appear, so the hook runs before the fault is applied.
    EXPECT_EQ(calls, (Names{"rewriteFile bad.htm", "rewriteFile good.htm", "readFile good.htm",
                            "readFile bad.htm"}));
}

class FolderWalkTest : public testing::Test
{
protected:
    TempDir dir;
    platform::PosixFileServices files;
    Names visited;

    // Each visited path must end in '/'. It is stored relative to the temporary directory, so the
    // top itself would show as an empty string.
    std::function<void(const std::string &)> record()
    {
        return [this](const std::string &path) {
            ASSERT_EQ(path.back(), '/');
            visited.push_back(path.substr(dir.path().size()));
        };
    }
};

TEST_F(FolderWalkTest, VisitsInPreOrderSkippingHiddenAndLinks)
{
    for (const char *path : {"B", "A/A1", ".svn/inner", "A/.cache"})
        dir.mkdir(path);
    dir.write("A/F", "a file is not visited");
    // The link points back up the tree, so following it would visit the same directories without
    // end.
    fs::create_directory_symlink("..", dir.path() + "A/A1/up"); // would loop forever
    fs::create_directory_symlink("B", dir.path() + "C");

    engine::FolderWalk(files, dir.path(), record());
    // Pre-order with children sorted: A and its subtree come before B. The top is not reported,
    // and hidden directories and links to directories are skipped.
    EXPECT_EQ(visited, (Names{"A/", "A/A1/", "B/"}));
}

TEST_F(FolderWalkTest, WithoutSubdirectoriesNothingIsVisited)
{
    dir.write("only.htm", "x");
    engine::FolderWalk(files, dir.path(), record());
    // Only subdirectories are visited, so a top holding only a file gives no calls.
    EXPECT_TRUE(visited.empty());
}

TEST_F(FolderWalkTest, RemovedSubdirectoryDoesNotStopItsSiblings)
{
    for (const char *path : {"A/A1/A11", "A/A2", "B", "C"})
        dir.mkdir(path);
    FaultyFileServices faulty(files);
    // Once the walk is about to list A, the whole of A goes away.
    faulty.before = [this](const char *operation, const std::string &path) {
        // Fires just before A's subdirectories are listed, after A itself was reported, so A is
        // visited but none of its children are.
        if (std::string(operation) == "listSubdirectories" && path == dir.path() + "A/")
            fs::remove_all(path);
    };
    engine::FolderWalk(faulty, dir.path(), record());
    // The failed listing of A does not end the walk, and its siblings B and C are still visited.
    EXPECT_EQ(visited, (Names{"A/", "B/", "C/"}));
}

TEST_F(FolderWalkTest, UnlistableDirectoryAddsNothing)
{
    for (const char *path : {"A/A1", "B/B1"})
        dir.mkdir(path);
    FaultyFileServices faulty(files);
    // Only A's subdirectory listing fails, so A is reported, A1 is not, and B's subtree is walked
    // as usual.
    faulty.failOn(FaultyFileServices::Operation::ListSubdirectories, dir.path() + "A/",
                  "cannot list: Permission denied");
    engine::FolderWalk(faulty, dir.path(), record());
    EXPECT_EQ(visited, (Names{"A/", "B/", "B/B1/"}));
}

// The walk as paths alone give it, each directory looked up whole: what
// holding the directories must not change.
class ByPathFiles : public engine::jobs::ForwardingFiles
{
public:
    using ForwardingFiles::ForwardingFiles;
    // Returning null for every directory means no directory is held during the walk.
    std::shared_ptr<const engine::HeldDirectory>
    holdForWalk(const engine::HeldDirectory *, const std::string &, const std::string &) override
    {
        return nullptr;
    }
};

// Each directory the walk visits with the files a caller lists there and
// what reader reads of them through the directory it holds (or why it
// cannot), and what the walk could not reach, below top.
Names walkAndList(engine::FileServices &files, const std::string &top, engine::FileServices &reader)
{
    Names seen;
    engine::FolderWalk(
        files, top,
        [&](const std::string &path) {
            std::vector<std::string> names;
            std::string bytes, error;
            // Each line is the directory relative to top, then a listing error if any, then
            // name=bytes or name=reason for each file.
            std::string line = path.substr(top.size()) + ":";
            if (!files.listFiles(path, "*", names, error))
                line += " " + error;
            // May be null when the directory is gone. readFileIn then reads by the full path, as
            // the held-directory test shows.
            const std::shared_ptr<const engine::HeldDirectory> held = reader.holdDirectory(path);
            for (const std::string &name : names) {
                line += " " + name + "=";
                line +=
                    reader.readFileIn(held.get(), name, path + name, bytes, error) ? bytes : error;
            }
            seen.push_back(line);
        },
        [&](const std::string &path, const std::string &error) {
            seen.push_back(path.substr(top.size()) + " unreachable: " + error);
        });
    return seen;
}

Names walkAndList(engine::FileServices &files, const std::string &top)
{
    // Uses the same services for walking, listing and reading.
    return walkAndList(files, top, files);
}

// A directory moved, removed or swapped for a link while the walk is below
// it: the walk and its caller see what the paths show, as a walk by paths
// alone does, however far up the change is: whether the walk holds every
// directory from the top, holds them from A/B down (the change then above
// or below the first held), or none at this depth.
TEST(FolderWalk, ChangesDuringTheWalkShowAsByPath)
{
    struct Case
    {
        const char *what;
        std::function<void(const std::string &site)> change;
    };
    const Case cases[] = {
        {"an ancestor two levels up renamed",
         [](const std::string &site) { fs::rename(site + "A", site + "A-moved"); }},
        {"the parent renamed",
         [](const std::string &site) { fs::rename(site + "A/B", site + "A/B-moved"); }},
        {"the top renamed",
         [](const std::string &site) {
             // Drops the trailing '/' so the top directory itself is renamed to a sibling named
             // with "-moved".
             fs::rename(site, site.substr(0, site.size() - 1) + "-moved");
         }},
        {"the directory removed and made again",
         [](const std::string &site) {
             fs::remove_all(site + "A/B/C");
             fs::create_directories(site + "A/B/C/new");
             std::ofstream(site + "A/B/C/new.htm") << "made again";
         }},
        {"the directory swapped for a link",
         [](const std::string &site) {
             fs::rename(site + "A/B/C", site + "C-moved");
             // The absolute link makes the path A/B/C now show E's contents.
             fs::create_directory_symlink(site + "E", site + "A/B/C");
         }},
    };
    // Names in the site's path below which the walk holds directories.
    const auto holds = [](const std::string &site) {
        const auto names = static_cast<std::size_t>(std::count(site.begin(), site.end(), '/'));
        // The three rounds set the hold depth to 0, to a depth derived from the number of '/' in
        // the site's path, and to the platform default.
        return std::vector<std::size_t>{0, names + 2,
                                        platform::PosixFileServices::defaultWalkHoldDepth};
    };
    for (const Case &c : cases) {
        // Each case and round runs twice, walking through ByPathFiles (paths only) and through the
        // real services. seen is indexed by the bool, so seen[true] is the by-path result.
        for (std::size_t round = 0; round < 3; ++round) {
            Names seen[2];
            for (const bool byPath : {true, false}) {
                // A fresh tree each time, since the change leaves the previous tree altered.
                const TempDir dir;
                const std::string site = dir.path() + "site/";
                for (const char *page : {"site/A/a.htm", "site/A/B/b.htm", "site/A/B/C/c.htm",
                                         "site/A/B/C/D/d.htm", "site/E/e.htm"})
                    dir.write(page, "x");
                platform::PosixFileServices real;
                real.setWalkHoldDepth(holds(site)[round]);
                ByPathFiles paths(real);
                FaultyFileServices files(byPath ? static_cast<engine::FileServices &>(paths)
                                                : real);
                bool changed = false;
                // The change happens once, just before C's files are listed, so the walk is inside
                // C when its ancestors or C itself change.
                files.before = [&](const char *operation, const std::string &path) {
                    if (!changed && std::string(operation) == "listFiles" &&
                        path == site + "A/B/C/") {
                        changed = true;
                        c.change(site);
                    }
                };
                seen[byPath] = walkAndList(
                    files, site, byPath ? static_cast<engine::FileServices &>(paths) : real);
                // Ensures the walk really got to C, so the comparison is not between two walks
                // that never saw the change.
                EXPECT_TRUE(changed) << c.what;
            }
            EXPECT_EQ(seen[false], seen[true]) << c.what << ", hold round " << round;
        }
    }
}

// Descriptors held open at once, from the count of the process's.
int openDescriptors()
{
    int count = 0;
    // Counts the entries of /proc/self/fd, which also counts "." and ".." and the descriptor
    // opendir holds, so the figure is a constant above the true count. It is 0 if the directory
    // cannot be opened.
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        while (::readdir(fds))
            ++count;
        ::closedir(fds);
    }
    return count;
}

// Under a limit of descriptors far below the tree's depth the walk reaches
// every directory, in the order of a walk by paths, and the calls made by
// path on the way list the same files, without ever running out.
TEST_F(FolderWalkTest, TreeDeeperThanTheDescriptorsAllowedIsWalkedWhole)
{
    std::string deep;
    for (int depth = 0; depth < 150; ++depth) {
        // Every tenth level, starting at depth 5, is named "Side", so the path is not just
        // repeated "d/" components.
        deep += depth % 10 == 5 ? "Side/" : "d/";
        dir.write(deep + "p.htm", "x");
        // Depths 0, 7, ... 147 get a Leaf directory: 22 of them.
        if (depth % 7 == 0)
            dir.write(deep + "Leaf/q.htm", "x");
    }
    ByPathFiles paths(files);
    // The walk by paths alone gives the expected lines, one per directory: 150 on the main path
    // plus 22 leaves.
    const Names expected = walkAndList(paths, dir.path());
    ASSERT_EQ(expected.size(), 150u + 22u);
    EXPECT_EQ(walkAndList(files, dir.path()), expected);

    struct rlimit saved
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit limited = saved;
    // Allows only 40 descriptors beyond those already open, far fewer than the 150 levels.
    limited.rlim_cur = static_cast<rlim_t>(openDescriptors() + 40);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    Names seen;
    int most = 0;
    {
        platform::PosixFileServices few;
        FaultyFileServices watched(few);
        watched.before = [&](const char *, const std::string &) {
            // Samples the open count before every call, so most is the highest count seen during
            // the walk.
            most = std::max(most, openDescriptors());
        };
        seen = walkAndList(watched, dir.path());
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(seen, expected);
    // The walk stayed below the lowered limit, even counting the extra entries openDescriptors
    // itself adds.
    EXPECT_LT(most, static_cast<int>(limited.rlim_cur));
}

TEST_F(FolderWalkTest, DeepTreeIsWalkedToTheEnd)
{
    std::string rel;
    for (int depth = 0; depth < 100; ++depth)
        rel += "d/";
    dir.mkdir(rel);
    engine::FolderWalk(files, dir.path(), record());
    // 100 nested directories give 100 visits, and the last one is the deepest, showing the walk
    // reached the bottom.
    ASSERT_EQ(visited.size(), 100u);
    EXPECT_EQ(visited.back(), rel);
}

} // namespace
