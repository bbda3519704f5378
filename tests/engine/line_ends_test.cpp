/*
 * Runs ReplaceRun over real files in a temporary directory and checks that it writes back only the
 * occurrences, keeping each page's line ends and encoding, and that a page without the old text
 * keeps its inode and modification time. Stamp reads both from stat. Each case first runs a search
 * that cannot match, then compares changedLinesInFile's line numbers with the table, then runs the
 * real replacement and compares the bytes.
 */
#include "engine/runs/replace.h"
#include "engine/text/line_changes.h"
#include "platform/fs/posix_file_services.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

using testsupport::TempDir;
using testsupport::utf16;

namespace {

// A rewritten file changes its modification time and one replaced by a new file changes its inode,
// so an equal Stamp means the file was left alone.
struct Stamp
{
    ino_t inode = 0;
    timespec modified{};

    bool operator==(const Stamp &other) const
    {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

Stamp stampOf(const std::string &path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    // st_mtim carries nanoseconds, so writes within one second can still differ where the file
    // system keeps that precision.
    return {info.st_ino, info.st_mtim};
}

struct LineEndCase
{
    const char *name;
    const char *file;
    std::string before;
    std::string oldText;
    std::string newText;
    std::string after;
    // Replacements the run must report for the file.
    std::int64_t hits;
    // The lines the preview and the dry run name, as editors number them.
    std::vector<std::int64_t> lines;
};

// A page keeps its own line ends: only the occurrences change, and a page
// without one is not written at all, whatever its line ends.
TEST(LineEnds, ARunChangesTheOccurrencesAndNothingElse)
{
    // The windows-1252 case types the old text as a universal character name while the page holds
    // its single-byte form, and the run still finds it.
    const LineEndCase cases[] = {
        {"LF", "lf.htm", "one\ntwo x\nthree\n", "x", "yy", "one\ntwo yy\nthree\n", 1, {2}},
        {"CR LF", "crlf.htm", "one\r\nx\r\nx\r\n", "x", "y", "one\r\ny\r\ny\r\n", 2, {2, 3}},
        {"lone CR", "cr.htm", "a\rb x\rc\r", "x", "y", "a\rb y\rc\r", 1, {2}},
        {"mixed", "mixed.htm", "a\r\nb\nc\rd x\ne", "x", "", "a\r\nb\nc\rd \ne", 1, {4}},
        {"no last line end", "open.htm", "a\nb x", "x", "y", "a\nb y", 1, {2}},
        {"empty", "empty.htm", "", "x", "y", "", 0, {}},
        {"UTF-16 with LF",
         "utf16.htm",
         utf16(u"one\ntwo x\n", false),
         "x",
         "y",
         utf16(u"one\ntwo y\n", false),
         1,
         {2}},
        {"windows-1252 page with LF",
         "latin.htm",
         "<p>a</p>\n<p>caf\xe9</p>\n",
         "caf\u00e9",
         "cafe",
         "<p>a</p>\n<p>cafe</p>\n",
         1,
         {2}},
    };
    for (const LineEndCase &c : cases) {
        TempDir dir;
        const std::string path = dir.write(c.file, c.before);
        const Stamp original = stampOf(path);

        platform::PosixFileServices files;
        {
            // "zzz" occurs in no case, so the file is read and counted as done but must be neither
            // changed nor rewritten.
            engine::ReplaceRun missing(files, "zzz", "yyy");
            missing.ReplaceInDirectory(dir.path(), "*.htm");
            EXPECT_EQ(missing.report().filesDone, 1) << c.name;
            EXPECT_TRUE(missing.report().failed.empty()) << c.name;
        }
        EXPECT_EQ(dir.read(c.file), c.before) << c.name;
        EXPECT_EQ(stampOf(path), original) << c.name << ": a file without the text was written";

        std::vector<std::int64_t> numbers;
        // An empty fallback encoding is passed, and the numbers must still match the table.
        for (const engine::ChangedLine &line : engine::changedLinesInFile(
                 c.before, true, std::string_view(), c.oldText, c.newText, nullptr))
            numbers.push_back(line.number);
        EXPECT_EQ(numbers, c.lines) << c.name;

        engine::ReplaceRun found(files, c.oldText, c.newText);
        found.ReplaceInDirectory(dir.path(), "*.htm");
        EXPECT_EQ(found.report().hits, c.hits) << c.name;
        EXPECT_EQ(found.report().filesDone, 1) << c.name;
        EXPECT_TRUE(found.report().failed.empty()) << c.name;
        EXPECT_EQ(dir.read(c.file), c.after) << c.name;
    }
}

// A tree of LF pages, as a git checkout holds them: the pages holding the
// text change and nothing else does, not even a time stamp.
TEST(LineEnds, OnlyThePagesHoldingTheTextChangeInAnLfTree)
{
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> pages;
    for (int i = 0; i < 30; ++i) {
        // Thirty pages over three subdirectories; every fourth, i = 0, 4, ... 28, holds "Widget
        // 2", which gives the 8 hits expected below.
        const std::string name = "d" + std::to_string(i % 3) + "/p" + std::to_string(i) + ".htm";
        const std::string body =
            "<html>\n<p>" + std::string(i % 4 == 0 ? "Widget 2" : "Gadget") + "</p>\n</html>\n";
        pages.emplace_back(name, body);
        dir.write(name, body);
    }
    std::vector<Stamp> before;
    for (const auto &[name, body] : pages)
        before.push_back(stampOf(dir.path() + name));

    platform::PosixFileServices files;
    engine::ReplaceRun run(files, "Widget 2", "Widget 3");
    run.ReplaceTree(dir.path(), "*.htm");

    EXPECT_EQ(run.report().filesDone, 30);
    EXPECT_EQ(run.report().hits, 8);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto &[name, body] = pages[i];
        const bool holds = body.find("Widget 2") != std::string::npos;
        std::string expected = body;
        if (holds)
            expected.replace(expected.find("Widget 2"), 8, "Widget 3");
        EXPECT_EQ(dir.read(name), expected) << name;
        // Stamps are compared only for pages without the text; the others are rewritten.
        if (!holds) {
            EXPECT_EQ(stampOf(dir.path() + name), before[i]) << name;
        }
    }
}

} // namespace
