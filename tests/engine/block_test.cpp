// Blocks: old texts of several lines, matched whatever line ends a page
// writes, with or without its indentation, over a page that comes in pieces.
#include "engine/text/block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The result of one page fed in pieces: the output text, the total of matches, and the most bytes
// any piece left unconsumed.
struct Piecewise
{
    std::string text;
    std::int64_t hits = 0;
    std::size_t mostLeft = 0;
};

// Feeds input to a block's replacer cut at cuts, as a run does: what a call
// leaves goes again in front of the next piece.
Piecewise replaceInPieces(std::string_view input, const engine::BlockText &block,
                          std::vector<std::size_t> cuts, std::size_t outLimit = SIZE_MAX)
{
    // The end of the input as a last cut makes the final piece run to the end; cuts must rise, and
    // a cut at 0 or at the end gives an empty piece.
    cuts.push_back(input.size());
    Piecewise whole;
    engine::BlockReplacer replacer(block);
    std::string pending;
    std::size_t at = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        // Only the final piece tells take that no more input follows, so everything must be
        // settled then, as the check after the loop requires.
        const bool last = i + 1 == cuts.size();
        pending.append(input.substr(at, cuts[i] - at));
        at = cuts[i];
        std::size_t done = 0;
        for (;;) {
            std::string out;
            engine::LineReplacement result;
            // take reports how many bytes it consumed; when result.changed is set, out replaces
            // those bytes, otherwise they pass through as they were.
            const std::size_t took =
                replacer.take(std::string_view(pending).substr(done), last, out, result, outLimit);
            whole.text += result.changed ? out : pending.substr(done, took);
            whole.hits += result.hits;
            done += took;
            // Zero taken means take needs more input to decide, so the rest waits in pending, in
            // front of the next piece.
            if (took == 0 || done == pending.size())
                break;
        }
        whole.mostLeft = std::max(whole.mostLeft, pending.size() - done);
        pending.erase(0, done);
    }
    EXPECT_EQ(pending, "") << "the last piece takes everything";
    return whole;
}

struct Case
{
    const char *name;
    std::string page;
    std::string oldText;
    std::string newText;
    bool ignoreIndent;
    std::string expected;
    std::int64_t hits;
};

// In "replaced text is not matched again", the first two lines become three, and the scan goes on
// at the page's third line, whose single A cannot match the two-line block, so there is one hit
// and four lines.
const std::vector<Case> &cases()
{
    // In "mixed line ends" the first matched break is CR LF, so X and Y both end in CR LF although
    // the page's later breaks are LF and CR; in the least-indentation row the new text's six
    // spaces give way to the page's four, so its eight-space line gets six.
    static const std::vector<Case> all = {
        {"LF page, LF block", "<p>\n<nav>\n<a>\n</nav>\n</p>\n", "<nav>\n<a>\n</nav>\n",
         "<menu/>\n", false, "<p>\n<menu/>\n</p>\n", 1},
        {"CR LF page, LF block: new breaks as the page's",
         "<p>\r\n<nav>\r\n<a>\r\n</nav>\r\n</p>\r\n", "<nav>\n<a>\n</nav>\n", "<m>\n</m>\n", false,
         "<p>\r\n<m>\r\n</m>\r\n</p>\r\n", 1},
        {"CR page, CR LF block", "x\rA\rB\ry", "A\r\nB\r\n", "C\nD\n", false, "x\rC\rD\ry", 1},
        {"mixed line ends take the first break's form", "a\r\nb\nc\rd", "a\nb\nc\n", "X\nY\n",
         false, "X\r\nY\r\nd", 1},
        {"at the start of a page", "A\nB\nrest\n", "A\nB\n", "C\n", false, "C\nrest\n", 1},
        {"at the end, last line without a break", "x\nA\nB", "A\nB", "C\nD", false, "x\nC\nD", 1},
        {"first and last lines inside page lines", "pre A\nB post\n", "A\nB", "Z", false,
         "pre Z post\n", 1},
        {"two blocks back to back", "A\nB\nA\nB\n", "A\nB\n", "C\n", false, "C\nC\n", 2},
        {"a near miss in its last line", "A\nB\nC\n", "A\nB\nD", "X", false, "A\nB\nC\n", 0},
        {"a block ending in a break against a page that ends first", "A\nB", "A\nB\n", "X", false,
         "A\nB", 0},
        {"a middle line must be the whole page line", "A\nxB\nC\n", "A\nB\nC", "X", false,
         "A\nxB\nC\n", 0},
        {"tabs against spaces, indentation compared", "\tA\n\tB\n", "  A\n  B\n", "X\n", false,
         "\tA\n\tB\n", 0},
        {"tabs against spaces, indentation ignored", "\t\tA  \n\t\tB\n", "  A\n  B\n", "X\n  Y\n",
         true, "\t\tX\n\t\t  Y\n", 1},
        {"the new text's least indentation gives way to the page's",
         "<ul>\n    <li>a</li>\n    <li>b</li>\n</ul>\n", "<li>a</li>\n<li>b</li>",
         "      <li>A</li>\n        <li>B</li>", true,
         "<ul>\n    <li>A</li>\n      <li>B</li>\n</ul>\n", 1},
        {"an empty new text removes whole lines and their break", "x\nA\nB\ny\n", "A\nB", "", false,
         "x\ny\n", 1},
        {"and their indentation, with indentation ignored", "x\n  A\n\tB  \ny\n", "A\nB\n", "",
         true, "x\ny\n", 1},
        {"an empty new text inside lines keeps them", "pA\nBq\n", "A\nB", "", false, "pq\n", 1},
        {"a lone CR at the page's end", "A\rB\r", "A\nB\n", "C\n", false, "C\r", 1},
        {"a block replaced by itself changes nothing", "A\r\nB\r\n", "A\r\nB\r\n", "A\nB\n", false,
         "A\r\nB\r\n", 1},
        {"replaced text is not matched again", "A\nA\nA\n", "A\nA\n", "A\nA\nA\n", false,
         "A\nA\nA\nA\n", 1},
        {"a blank line of the block, indentation ignored", "a\n   \nb\n", "a\n\nb", "c", true,
         "c\n", 1},
    };
    return all;
}

TEST(Block, ReplacesAsTheTableSays)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const engine::BlockText block(c.oldText, c.newText, c.ignoreIndent);
        const Piecewise whole = replaceInPieces(c.page, block, {});
        EXPECT_EQ(whole.text, c.expected);
        EXPECT_EQ(whole.hits, c.hits);
    }
}

// The result must not depend on where the pieces are cut: every single cut from 0 to the page's
// size, then pieces of 1 to 3 bytes with an outLimit of 1 instead of SIZE_MAX.
TEST(Block, EveryCutAndSmallPiecesGiveTheWholeResult)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const engine::BlockText block(c.oldText, c.newText, c.ignoreIndent);
        for (std::size_t cut = 0; cut <= c.page.size(); ++cut) {
            SCOPED_TRACE(cut);
            const Piecewise two = replaceInPieces(c.page, block, {cut});
            EXPECT_EQ(two.text, c.expected);
            EXPECT_EQ(two.hits, c.hits);
        }
        for (std::size_t size = 1; size <= 3; ++size) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = size; at < c.page.size(); at += size)
                cuts.push_back(at);
            const Piecewise small = replaceInPieces(c.page, block, cuts, 1);
            EXPECT_EQ(small.text, c.expected) << "pieces of " << size;
            EXPECT_EQ(small.hits, c.hits);
        }
    }
}

// matchesNothing is true for texts of line breaks alone, in any mix, or with indentation ignored
// for texts of breaks and blanks; " \n" with indentation compared and "\nx" are texts to match.
TEST(Block, TextsOfBreaksAloneMatchNothing)
{
    struct Text
    {
        const char *oldText;
        bool ignoreIndent;
        bool nothing;
    };
    for (const Text &t :
         {Text{"\n", false, true}, Text{"\r\n\n\r", false, true}, Text{" \n\t", true, true},
          Text{" \n", false, false}, Text{"\nx", false, false}}) {
        SCOPED_TRACE(t.oldText);
        const engine::BlockText block(t.oldText, "new", t.ignoreIndent);
        EXPECT_EQ(block.matchesNothing(), t.nothing);
        if (t.nothing) {
            // A page of empty lines, blank lines and CR LF breaks must still give such a block no
            // match.
            EXPECT_EQ(replaceInPieces("a\n\nb\r\n \n", block, {}).hits, 0);
        }
    }
}

// A page far larger than any buffer, its lines long and short, the block
// near its end: what the replacer leaves between pieces stays the size of a
// candidate.
TEST(Block, HoldsOneCandidateNeverThePage)
{
    const std::string block = "<div class=\"footer\">\n  <p>old</p>\n</div>\n";
    const engine::BlockText text(block, "<footer/>\n", false);
    engine::BlockReplacer replacer(text);
    // Each repeat of lines holds a 5000-byte line and a near miss of the block whose middle line
    // says new.
    const std::string lines = std::string(5000, 'x') + "\n<div class=\"footer\">\n  <p>new</p>\n" +
                              std::string(70, 'y') + "\n";
    // 64 KiB pieces up to 200 MiB make 3200 turns, and last is set on the 3200th, when fed stands
    // at 200 MiB less one piece.
    const std::size_t pieceSize = 64 << 10;
    const std::size_t total = 200 << 20;
    std::string pending;
    std::string tail;
    std::int64_t hits = 0;
    std::size_t mostLeft = 0;
    std::size_t fed = 0;
    while (fed < total) {
        const bool last = fed + pieceSize >= total;
        while (pending.size() < pieceSize)
            pending += lines;
        if (last)
            pending += "<div class=\"footer\">\r\n  <p>old</p>\r\n</div>\r\n</body>\r\n";
        fed += pieceSize;
        std::size_t done = 0;
        for (;;) {
            std::string out;
            engine::LineReplacement result;
            const std::size_t took =
                replacer.take(std::string_view(pending).substr(done), last, out, result, pieceSize);
            hits += result.hits;
            if (last)
                tail += result.changed ? out : pending.substr(done, took);
            done += took;
            if (took == 0 || done == pending.size())
                break;
        }
        mostLeft = std::max(mostLeft, pending.size() - done);
        pending.erase(0, done);
    }
    EXPECT_EQ(hits, 1);
    // The leftover stays under 43 bytes, the 41-byte block plus two, far below the 5000-byte
    // lines, so a long line that cannot start a match is not held back.
    EXPECT_LT(mostLeft, block.size() + 2);
    ASSERT_GE(tail.size(), 20U);
    // The last 20 bytes show the new text's LF written as the CR LF of the lines it replaced, then
    // the page's own last line.
    EXPECT_EQ(tail.substr(tail.size() - 20), "<footer/>\r\n</body>\r\n");
}

TEST(Block, ChangedLinesJoinTheLinesAMatchSpans)
{
    const engine::BlockText block("A\nB\n", "C\n", false);
    // The second match starts on the line where the first one ends: one
    // change of both; the third is a change of its own.
    const std::string page = "x\r\nA\r\nB\r\ny A\r\nB\r\nz\r\nq\r\nA\r\nB\r\n";
    const std::vector<engine::ChangedLine> lines = engine::changedLinesByBlock(page, block, 10);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].number, 2);
    EXPECT_EQ(lines[0].oldLine, "A\r\nB\r\ny A\r\nB\r\nz");
    EXPECT_EQ(lines[0].newLine, "C\r\ny C\r\nz");
    EXPECT_EQ(lines[0].end, "\r\n");
    EXPECT_EQ(lines[0].oldSpans, (std::vector<engine::LineSpan>{{0, 6}, {8, 6}}));
    EXPECT_EQ(lines[0].newSpans, (std::vector<engine::LineSpan>{{0, 3}, {5, 3}}));
    EXPECT_EQ(lines[1].number, 8);
    EXPECT_EQ(lines[1].oldLine, "A\r\nB\r\n");
    EXPECT_EQ(lines[1].newLine, "C\r\n");
    EXPECT_EQ(lines[1].end, "");
    // With 1 as the third argument only the first change comes back.
    EXPECT_EQ(engine::changedLinesByBlock(page, block, 1).size(), 1U);
}

} // namespace
