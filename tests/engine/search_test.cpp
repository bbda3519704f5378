/*
 * Tests the engine's line-wise containment checks and the directory search run against real files
 * in a temporary directory. The file services are wrapped so that reads arrive in small pieces,
 * are counted, come from a fixed text, or fail on request. The containment tests check a table of
 * expected answers in both case modes at several piece sizes, then check early stopping, hits at
 * every position, and error reporting. The search run tests build one fixed tree in SetUp and
 * check the paths taken, the listener events in order, and the counts and failures in the report.
 */
#include "engine/runs/search.h"
#include "platform/fs/posix_file_services.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/small_pieces.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::Containment;
using testsupport::FaultyFileServices;
using testsupport::SmallPieces;
using testsupport::TempDir;

// One table case: why labels a failing expectation, text is searched for in a file holding
// content, and the two flags give the expected answer with and without case folding.
struct ContainsCaseRow
{
    const char *why;
    std::string text;
    std::string content;
    bool exact;  // ContainsCase
    bool folded; // ContainsNoCase
};

// CR, or CR LF, ends a line, so a text never matches across them; a lone LF stays inside its line.
// Bytes that are not valid UTF-8 fold only in ASCII, so a pair differing by the case bit alone,
// such as @ and `, does not match.
const ContainsCaseRow containsRows[] = {
    {"plain hit", "cat", "a cat\r\n", true, true},
    {"hit at the very start and end", "ab", "ab", true, true},
    {"last line without terminator", "end", "x\r\nthe end", true, true},
    {"empty file", "x", "", false, false},
    {"text longer than the file", "abcdef", "abc", false, false},
    {"across CR LF", "ab", "a\r\nb", false, false},
    {"across a lone CR", "ab", "a\rb", false, false},
    {"partial match before the hit", "OLDTEXT", "OLDOLDTEXT", true, true},
    {"upper-case text, lower-case line", "CAT", "cat\r\n", false, true},
    {"lower-case text, mixed-case line", "cat", "CaT\r\n", false, true},
    {"letters beyond ASCII fold too (UTF-8)", "\xc3\x89", "\xc3\xa9", false, true},
    {"bytes that are not UTF-8 fold in ASCII only", "\xc9", "\xe9", false, false},
    {"@ and ` differ by the case bit only", "@", "`", false, false},
    {"[ and { differ by the case bit only", "x[", "x{", false, false},
    {"a lone LF is a character of its line", "a\nb", "a\nb\r\n", true, true},
    {"the LF of CR LF is no character", "a\nb", "a\r\nb", false, false},
    {"text starting with LF after CR LF", "\nb", "a\r\nb", false, false},
    {"text starting with LF after a lone LF", "\nb", "a\n\nb", true, true},
    {"text starting with LF at the file start", "\nB", "\nb", false, true},
    {"text holding CR is never found", "a\r\nb", "a\r\nb", false, false},
    {"NUL bytes are ordinary", std::string("a\0b", 3), std::string("x\0a\0b", 5), true, true},
};

// The parameter is the piece size that SmallPieces splits each read into; the largest value, 1 <<
// 20, exceeds every file here, so the whole file arrives as one piece.
class ContainsTest : public testing::TestWithParam<std::size_t>
{
protected:
    TempDir dir;
    platform::PosixFileServices real;
};

TEST_P(ContainsTest, LineByLineInEveryPieceSize)
{
    SmallPieces files(real, GetParam());
    // The same lines with long neighbours, so the wide comparison path runs
    // over the hit too; lines are independent, so the answer is the same.
    const std::string filler(40, '.');
    for (const ContainsCaseRow &row : containsRows) {
        for (const bool padded : {false, true}) {
            // Padding an empty file would make it non-empty and break the case's point, so the
            // empty file is checked only unpadded.
            if (padded && row.content.empty())
                continue;
            const std::string content =
                padded ? filler + "\r\n" + row.content + "\r\n" + filler : row.content;
            // The same file name is rewritten for each case, so every check reads only the current
            // content.
            const std::string path = dir.write("f.htm", content);
            std::string error;
            const auto expect = [](bool hit) {
                return hit ? Containment::Contains : Containment::DoesNotContain;
            };
            // The error string is shared and left unchecked, since no case here is expected to
            // fail.
            EXPECT_EQ(engine::ContainsCase(files, path, row.text, error), expect(row.exact))
                << row.why << (padded ? " (padded)" : "");
            EXPECT_EQ(engine::ContainsNoCase(files, path, row.text, error), expect(row.folded))
                << row.why << (padded ? " (padded)" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, ContainsTest, testing::Values(1, 2, 3, 5, 16, 1u << 20));

// Counts the pieces a reader asks for.
class CountingPieces : public SmallPieces
{
public:
    using SmallPieces::SmallPieces;
    // Counts every piece passed through; it is reset by hand between checks.
    std::size_t pieces = 0;

    bool readChunks(const std::string &path, const std::function<bool(std::string_view)> &sink,
                    std::string &error) override
    {
        return SmallPieces::readChunks(
            path,
            [&](std::string_view piece) {
                ++pieces;
                // The sink's answer is returned unchanged, so a reader that asks to stop still
                // stops and the count shows where.
                return sink(piece);
            },
            error);
    }
};

// With 4-byte pieces, the hit "efg" is complete in the second piece, so reading must end there and
// leave the 100 x's unread.
TEST(ContainsStop, ReadingStopsAtTheFirstHitAndAfterOnePieceForACarriageReturn)
{
    TempDir dir;
    platform::PosixFileServices real;
    CountingPieces files(real, 4);
    const std::string path = dir.write("f.htm", "abcdefghij" + std::string(100, 'x'));
    std::string error;
    EXPECT_EQ(engine::ContainsCase(files, path, "efg", error), Containment::Contains);
    EXPECT_EQ(files.pieces, 2u); // "abcd", "efgh"
    files.pieces = 0;
    EXPECT_EQ(engine::ContainsCase(files, path, "a\rb", error), Containment::DoesNotContain);
    // A text holding CR is never found, yet one piece is still requested before the answer is
    // given.
    EXPECT_EQ(files.pieces, 1u);
}

// Feeds the same bytes for every path, in one piece: the whole text lies in
// the reader's buffer as a real read of a small file gives it.
class OneText : public FaultyFileServices
{
public:
    using FaultyFileServices::FaultyFileServices;
    // When text is empty the sink is never called, which is what an empty file gives.
    std::string text;
    bool readChunks(const std::string &, const std::function<bool(std::string_view)> &sink,
                    std::string &) override
    {
        if (!text.empty())
            sink(text);
        return true;
    }
};

// Each text length from 7 to 100 is built from repeated filler, which holds no folded "oldtext",
// and then a 7-letter word is placed at each start position in turn.
TEST(ContainsPlaces, AHitIsFoundAtEveryPlaceOfTextsOfEveryLength)
{
    // Near misses all around: the probes of the fast path see many candidates.
    const std::string filler = "OLDTEX_oldtexOLDTEX tLDTEXT ";
    platform::PosixFileServices real;
    OneText files(real);
    std::string error;
    for (std::size_t length = 7; length <= 100; ++length) {
        std::string hay;
        while (hay.size() < length)
            hay += filler;
        hay.resize(length);
        files.text = hay;
        // The unaltered text must give no hit, so any later hit comes from the placed word alone.
        ASSERT_EQ(engine::ContainsNoCase(files, "f", "oldText", error), Containment::DoesNotContain)
            << hay;
        for (std::size_t at = 0; at + 7 <= length; ++at) {
            files.text = hay;
            files.text.replace(at, 7, "OLDTEXT");
            ASSERT_EQ(engine::ContainsCase(files, "f", "OLDTEXT", error), Containment::Contains)
                << files.text;
            // Overwriting the same place with mixed case must defeat the exact check but still be
            // found by the folding check.
            files.text.replace(at, 7, "OldTeXt");
            ASSERT_EQ(engine::ContainsCase(files, "f", "OLDTEXT", error),
                      Containment::DoesNotContain)
                << files.text;
            ASSERT_EQ(engine::ContainsNoCase(files, "f", "oldTEXT", error), Containment::Contains)
                << files.text;
        }
    }
}

// An injected read failure must come back as Unreadable with its message unchanged; a file that
// does not exist must give the system's own reason.
TEST(ContainsFailure, AnUnreadableFileIsReportedWithItsReason)
{
    TempDir dir;
    platform::PosixFileServices real;
    FaultyFileServices files(real);
    const std::string path = dir.write("f.htm", "cat");
    files.failOn(FaultyFileServices::Operation::Read, path, "cannot read: Input/output error");
    std::string error;
    EXPECT_EQ(engine::ContainsNoCase(files, path, "cat", error), Containment::Unreadable);
    EXPECT_EQ(error, "cannot read: Input/output error");
    EXPECT_EQ(engine::ContainsCase(files, dir.path() + "missing.htm", "cat", error),
              Containment::Unreadable);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// Records what a run reports, in order.
class Recorder : public engine::SearchListener
{
public:
    std::vector<std::string> events;
    std::vector<std::string> takenPaths;
    void fileReached(const std::string &path) override { events.push_back("searching " + path); }
    void taken(const std::string &dir, const std::string &name) override
    {
        events.push_back("taken " + dir + " | " + name);
        // The directory and the name are joined with nothing between them, so dir already ends
        // with a separator.
        takenPaths.push_back(dir + name);
    }
    void patternMissing(const std::string &) override { events.push_back("empty pattern"); }
};

class SearchRunTest : public testing::Test
{
protected:
    TempDir dir;
    platform::PosixFileServices real;
    FaultyFileServices files{real};
    Recorder recorder;
    engine::SearchReport tally;

    // top: a.htm (hit), b.HTM (hit in other case), c.htm (no hit), d.txt (hit,
    // other pattern), .e.htm (hidden, hit), empty.htm; sub/a.htm (hit),
    // sub/deep/z.htm (no hit), .hid/h.htm (hit, hidden directory).
    void SetUp() override
    {
        dir.write("a.htm", "x\r\nthe CAT sat\r\n");
        dir.write("b.HTM", "a cat\r\n");
        dir.write("c.htm", "C\r\nAT\r\n");
        dir.write("d.txt", "CAT");
        dir.write(".e.htm", "CAT");
        dir.write("empty.htm", "");
        dir.write("sub/a.htm", "CAT");
        dir.write("sub/deep/z.htm", "dog");
        dir.write(".hid/h.htm", "CAT");
    }

    // SearchInDirectory covers the top's own files and SearchTree the subdirectories below it; the
    // report is copied once both calls are done.
    void runTree(const engine::SearchRequest &request)
    {
        engine::SearchRun run(files, request, recorder);
        run.SearchInDirectory(dir.path());
        run.SearchTree(dir.path());
        tally = run.report();
    }
};

TEST_F(SearchRunTest, TreeRunsInBothModesAndCases)
{
    const std::string top = dir.path();
    struct Row
    {
        bool caseSensitive;
        bool containing;
        std::vector<std::string> taken;
    };
    // The pattern *.htm matches b.HTM but not d.txt or the hidden .e.htm. In containing mode,
    // files holding CAT are taken; otherwise the rest are taken. c.htm never matches because CAT
    // is split over two lines.
    const Row rows[] = {
        {true, true, {top + "a.htm", top + "sub/a.htm"}},
        {false, true, {top + "a.htm", top + "b.HTM", top + "sub/a.htm"}},
        {true, false, {top + "b.HTM", top + "c.htm", top + "empty.htm", top + "sub/deep/z.htm"}},
        {false, false, {top + "c.htm", top + "empty.htm", top + "sub/deep/z.htm"}},
    };
    for (const Row &row : rows) {
        // Recorder and tally are reset so each case starts empty.
        recorder = Recorder();
        tally = {};
        runTree({"*.htm", "CAT", row.caseSensitive, row.containing});
        EXPECT_EQ(recorder.takenPaths, row.taken)
            << "case " << row.caseSensitive << " containing " << row.containing;
        // Six files match the pattern whatever the mode: four at the top, sub/a.htm and
        // sub/deep/z.htm.
        EXPECT_EQ(tally.filesDone, 6);
        // hitCount counts taken files, so in non-containing mode it counts files without the text.
        EXPECT_EQ(tally.hitCount, static_cast<std::int64_t>(row.taken.size()));
        EXPECT_TRUE(tally.failed.empty());
    }
}

TEST_F(SearchRunTest, EachFileIsAnnouncedBeforeItIsTaken)
{
    engine::SearchRun run(files, {"*.htm", "CAT", true, true}, recorder);
    // SearchInDirectory reads only sub/ itself, so sub/deep/z.htm gives no events here.
    run.SearchInDirectory(dir.path() + "sub/");
    const std::string sub = dir.path() + "sub/";
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"searching " + sub + "a.htm",
                                                         "taken " + sub + " | a.htm"}));
}

TEST_F(SearchRunTest, EmptyPatternComesOncePerDirectoryAndSearchesNothing)
{
    // An empty pattern is reported instead of searching, once for each directory visited.
    runTree({"", "CAT", true, false});
    // The top, sub and sub/deep; the hidden directory is not visited.
    EXPECT_EQ(recorder.events, std::vector<std::string>(3, "empty pattern"));
    EXPECT_EQ(tally.filesDone, 0);
    EXPECT_EQ(tally.hitCount, 0);
}

TEST_F(SearchRunTest, AnUnreadableFileIsNeitherSearchedNorTakenAndTheRunGoesOn)
{
    files.failOn(FaultyFileServices::Operation::Read, dir.path() + "c.htm", "cannot read: denied");
    files.failOn(FaultyFileServices::Operation::List, dir.path() + "sub/", "cannot list: gone");
    // c.htm cannot be read and sub/ cannot be listed, so sub/a.htm is never searched, yet
    // sub/deep/z.htm is still reached.
    runTree({"*.htm", "CAT", true, false});
    EXPECT_EQ(recorder.takenPaths,
              (std::vector<std::string>{dir.path() + "b.HTM", dir.path() + "empty.htm",
                                        dir.path() + "sub/deep/z.htm"}));
    EXPECT_EQ(tally.filesDone, 4); // a, b, empty, z
    EXPECT_EQ(tally.hitCount, 3);
    ASSERT_EQ(tally.failed.size(), 2u);
    // Failures are recorded in the order they are met, c.htm before sub/.
    EXPECT_EQ(tally.failed[0].path, dir.path() + "c.htm");
    EXPECT_EQ(tally.failed[0].reason, "cannot read: denied");
    EXPECT_EQ(tally.failed[1].path, dir.path() + "sub/");
    EXPECT_EQ(tally.failed[1].reason, "cannot list: gone");
}

} // namespace
