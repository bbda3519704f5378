/*
 * Tests the engine's line-level view of a replacement: changedLines and changedLineNumbers on raw
 * text, changedLinesInFile on a file's bytes in its own encoding, and the exact form of
 * unifiedDiff. The table cases check each changed line's number, its old and new text with the
 * occurrences bracketed by the local marked helper, and the old line end. The random test ties
 * changedLines to ReplaceLines: rebuilt splices the changed lines back among the untouched ones,
 * and the result must equal what ReplaceLines wrote, with one old span per replacement it counted.
 * The diff tests compare headers and hunks byte for byte.
 */
#include "engine/text/line_changes.h"
#include "engine/text/line_replacer.h"

#include "engine/runs/replace.h"
#include "engine/text/lines.h"
#include "tests/support/utf16_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The whole text as ReplaceLines writes it, rebuilt from the changed lines
// alone: every other line is written back as it was, its end with it.
std::string rebuilt(std::string_view text, const std::vector<engine::ChangedLine> &lines)
{
    // Each entry keeps a line's text and its end apart, so an unchanged line can be written back
    // exactly; CR LF, a lone CR and a lone LF each end a line here.
    std::vector<std::pair<std::string_view, std::string_view>> editorLines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        // Two bytes for CR LF, one for a lone CR or LF, zero only for a last line running to the
        // end of the text; for "a\r\nb" at start 0, end is 1, substr(1, 2) is "\r\n", so ending is
        // 2 and the next line starts at 3.
        const std::size_t ending = text.substr(end, 2) == "\r\n" ? 2 : end < text.size() ? 1 : 0;
        editorLines.emplace_back(text.substr(start, end - start), text.substr(end, ending));
        start = end + ending;
    }
    std::string out;
    std::size_t next = 0;
    // Walks the split lines and the changed lines together; only lines[next] is ever compared, so
    // the changed lines must come in ascending number order.
    for (std::size_t i = 0; i < editorLines.size();) {
        // Numbers are 1-based, so split line i matches a change numbered i + 1.
        if (next < lines.size() && lines[next].number == static_cast<std::int64_t>(i + 1)) {
            // The change's new text and its old end replace the split line; for the old line "a\nb
            // x", which holds one LF, i then advances by 2, so the split line "b x" is not written
            // a second time.
            out.append(lines[next].newLine).append(lines[next].end);
            // A change spans the lines its old text's LFs join.
            i += 1 + std::count(lines[next].oldLine.begin(), lines[next].oldLine.end(), '\n');
            ++next;
        } else {
            out.append(editorLines[i].first).append(editorLines[i].second);
            ++i;
        }
    }
    // Every changed line must have been used; one left over had a number past the text or out of
    // order.
    EXPECT_EQ(next, lines.size());
    return out;
}

// Wraps each span's bytes in brackets, so offset 0 size 1 in "xb" gives "[x]b"; spans must be
// sorted by offset and must not overlap, as the text between them is taken from at onward. A
// zero-size span gives "[]", which is how the deletion case shows where text was removed.
std::string marked(const std::string &line, const std::vector<engine::LineSpan> &spans)
{
    std::string out;
    std::size_t at = 0;
    for (const engine::LineSpan &span : spans) {
        out += line.substr(at, span.offset - at) + "[" + line.substr(span.offset, span.size) + "]";
        at = span.offset + span.size;
    }
    return out + line.substr(at);
}

// Each case is checked field by field, and changedLineNumbers must then return exactly the numbers
// of those same lines.
TEST(ChangedLines, Cases)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::string oldText;
        std::string newText;
        // Each changed line: number, old line marked, new line marked, old end.
        std::vector<std::tuple<std::int64_t, std::string, std::string, std::string>> lines;
    };
    const Case cases[] = {
        {"CR LF lines without the text are no change",
         "a\r\nxb\r\nc\r\n",
         "x",
         "yy",
         {{2, "[x]b", "[yy]b", "\r\n"}}},
        {"an LF ends a line", "one\nx two\n", "x", "y", {{2, "[x] two", "[y] two", "\n"}}},
        {"CR LF, LF and a lone CR each end a line, and stay",
         "a\r\nb\nc\rx\n",
         "x",
         "y",
         {{4, "[x]", "[y]", "\n"}}},
        {"a lone CR stays a lone CR", "x\ry\r\n", "x", "z", {{1, "[x]", "[z]", "\r"}}},
        {"a last line without a line end stays without",
         "a\r\nbx",
         "x",
         "y",
         {{2, "b[x]", "b[y]", ""}}},
        {"a file without the text has no changed line", "a\rb\nc", "x", "y", {}},
        {"occurrences never overlap", "aaa\r\n", "aa", "b", {{1, "[aa]a", "[b]a", "\r\n"}}},
        {"the new text is not searched",
         "aXa\r\n",
         "a",
         "ba",
         {{1, "[a]X[a]", "[ba]X[ba]", "\r\n"}}},
        {"an empty new text deletes", "xaxa\r\n", "a", "", {{1, "x[a]x[a]", "x[]x[]", "\r\n"}}},
        {"an old text holding a CR matches nothing", "a\rb\r\n", "a\rb", "c", {}},
        {"an old text holding an LF makes the lines it spans one change",
         "0\na\nb x\nc\n",
         "a\nb",
         "c",
         {{2, "[a\nb] x", "[c] x", "\n"}}},
        {"the LF of a CR LF starts no occurrence",
         "a\r\nb\nb",
         "\nb",
         "c",
         {{2, "b[\nb]", "b[c]", ""}}},
        {"an empty text has no lines", "", "a", "b", {}},
    };
    for (const Case &c : cases) {
        const std::vector<engine::ChangedLine> got =
            engine::changedLines(c.text, c.oldText, c.newText);
        // ASSERT leaves the whole test on a count mismatch, so the loop below never indexes past
        // got.
        ASSERT_EQ(got.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto &[number, oldMarked, newMarked, oldEnd] = c.lines[i];
            EXPECT_EQ(got[i].number, number) << c.name;
            EXPECT_EQ(marked(got[i].oldLine, got[i].oldSpans), oldMarked) << c.name;
            EXPECT_EQ(marked(got[i].newLine, got[i].newSpans), newMarked) << c.name;
            EXPECT_EQ(got[i].end, oldEnd) << c.name;
        }
        std::vector<std::int64_t> numbers;
        for (const engine::ChangedLine &line : got)
            numbers.push_back(line.number);
        EXPECT_EQ(engine::changedLineNumbers(c.text, c.oldText, c.newText), numbers) << c.name;
    }
}

// The changed lines are the whole of what ReplaceLines does: with the other
// lines they rebuild its output, and their spans add up to its count.
TEST(ChangedLines, RebuildWhatReplaceLinesWritesOnRandomTexts)
{
    // A fixed seed draws the same 3000 texts on every run, so a failure repeats; each assertion
    // prints the text that failed.
    std::mt19937 random(29);
    // Both line-end bytes are drawn, so CR LF, lone CR and lone LF all occur next to the letters
    // the old texts use.
    const char alphabet[] = {'a', 'b', '\r', '\n', 'x'};
    // A replacement, a deletion, an old text that can overlap itself, one crossing an LF, and a
    // new text that holds its old text.
    const std::pair<std::string, std::string> texts[] = {
        {"a", "b"}, {"ab", ""}, {"aa", "a"}, {"a\nb", "xx"}, {"b", "ab"}};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Sizes run from 0 to 23, so the empty text is drawn too.
        const int size = static_cast<int>(random() % 24);
        for (int i = 0; i < size; ++i)
            text.push_back(alphabet[random() % sizeof alphabet]);
        const auto &[oldText, newText] = texts[random() % std::size(texts)];
        std::string expected;
        // ReplaceLines writes the whole output into expected and returns its count, which the
        // spans below must add up to.
        const std::int64_t hits = engine::ReplaceLines(text, oldText, newText, expected);
        const std::vector<engine::ChangedLine> lines = engine::changedLines(text, oldText, newText);
        std::int64_t spans = 0;
        for (const engine::ChangedLine &line : lines) {
            spans += static_cast<std::int64_t>(line.oldSpans.size());
            // Each occurrence gives one span on each side, so the two lists must be the same
            // length.
            ASSERT_EQ(line.oldSpans.size(), line.newSpans.size());
        }
        ASSERT_EQ(rebuilt(text, lines), expected) << "text: " << testing::PrintToString(text);
        ASSERT_EQ(spans, hits) << "text: " << testing::PrintToString(text);
    }
}

TEST(ChangedLines, StopsAtTheLinesAskedFor)
{
    const auto lines = engine::changedLines("x\r\nx\r\nx\r\n", "x", "y", 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].number, 2);
}

using testsupport::utf16;

// A file's lines as the run takes them in its encoding: typed texts as the
// characters it holds, a UTF-16 file's lines on its code units.
TEST(ChangedLines, InTheFilesOwnEncoding)
{
    struct Case
    {
        const char *name;
        std::string file;
        bool isPage;
        std::string oldText;
        std::string newText;
        // The name changedLinesInFile reports for the encoding the returned lines are in.
        std::string linesEncoding;
        // Each changed line: number, old line marked, new line marked, in
        // the lines' encoding.
        std::vector<std::tuple<std::int64_t, std::string, std::string>> lines;
    };
    // Old and new texts are written as UTF-8; the cases show them matched in the page's own
    // encoding, a new character the page cannot hold written as a numeric reference, an old text
    // it cannot hold matching nothing, and UTF-16 lines returned as UTF-8.
    const Case cases[] = {
        {"UTF-8 page",
         "caf\xC3\xA9 au lait\r\n",
         true,
         "caf\xC3\xA9",
         "th\xC3\xA9",
         "UTF-8",
         {{1, "[caf\xC3\xA9] au lait", "[th\xC3\xA9] au lait"}}},
        {"windows-1252 page: a typed text as its bytes",
         "\x93la caf\xE9\x94\r\nno\r\n",
         true,
         "caf\xC3\xA9",
         "th\xC3\xA9",
         "windows-1252",
         {{1, "\x93la [caf\xE9]\x94", "\x93la [th\xE9]\x94"}}},
        {"windows-1252 page: an ASCII text, the lines in their encoding",
         "caf\xE9 cat\r\n",
         true,
         "cat",
         "dog",
         "windows-1252",
         {{1, "caf\xE9 [cat]", "caf\xE9 [dog]"}}},
        {"a character the page cannot hold as its reference",
         "caf\xE9\r\n",
         true,
         "\xC3\xA9",
         "\xC5\x91",
         "windows-1252",
         {{1, "caf[\xE9]", "caf[&#337;]"}}},
        {"an old text the encoding cannot hold leaves the file as it is",
         "caf\xE9\rx",
         true,
         "\xC5\x91",
         "o",
         "windows-1252",
         {}},
        {"ISO-8859-15 declared",
         "<meta charset=\"iso-8859-15\">\r\n\xA4 10\r\n",
         true,
         "\xE2\x82\xAC",
         "EUR",
         "ISO-8859-15",
         {{2, "[\xA4] 10", "[EUR] 10"}}},
        {"UTF-16LE: a code unit of bytes 0D 0A is no line end",
         utf16(u"\u0A0Dcat\r\nx", false),
         true,
         "cat",
         "dog",
         "UTF-8",
         {{1, "\xE0\xA8\x8D[cat]", "\xE0\xA8\x8D[dog]"}}},
        {"UTF-16BE: a typed text",
         utf16(u"a\nb caf\u00E9\r\n", true),
         false,
         "caf\xC3\xA9",
         "th\xC3\xA9",
         "UTF-8",
         {{2, "b [caf\xC3\xA9]", "b [th\xC3\xA9]"}}},
        {"UTF-16 that is not valid UTF-16 is left as it is",
         std::string("\xFF\xFE"
                     "a\0\x00\xD8\r\0",
                     8),
         true,
         "a",
         "b",
         "UTF-8",
         {}},
    };
    for (const Case &c : cases) {
        engine::TextEncoding encoding;
        // Starting from "unset" proves the call writes the name, even in the cases with no changed
        // line.
        encoding.name = "unset";
        const std::vector<engine::ChangedLine> got = engine::changedLinesInFile(
            c.file, c.isPage, engine::defaultFallbackEncoding, c.oldText, c.newText, &encoding);
        EXPECT_EQ(encoding.name, c.linesEncoding) << c.name;
        ASSERT_EQ(got.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto &[number, oldMarked, newMarked] = c.lines[i];
            EXPECT_EQ(got[i].number, number) << c.name;
            EXPECT_EQ(marked(got[i].oldLine, got[i].oldSpans), oldMarked) << c.name;
            EXPECT_EQ(marked(got[i].newLine, got[i].newSpans), newMarked) << c.name;
        }
        // Not asked for the encoding: the same lines.
        const std::vector<engine::ChangedLine> unasked = engine::changedLinesInFile(
            c.file, c.isPage, engine::defaultFallbackEncoding, c.oldText, c.newText, nullptr);
        // Only old lines and new spans are compared here; numbers and marked texts were already
        // checked against the table.
        ASSERT_EQ(unasked.size(), got.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(unasked[i].oldLine, got[i].oldLine) << c.name;
            EXPECT_EQ(unasked[i].newSpans, got[i].newSpans) << c.name;
        }
    }
}

// A name that would be cut at its blank, or misread, is quoted.
TEST(UnifiedDiff, HeaderNames)
{
    // A plain path gets the a/ and b/ prefixes as it is; a blank, quote, backslash, tab or control
    // byte quotes the whole name with backslash escapes, a control byte as three octal digits,
    // while a high byte alone leaves the name unquoted.
    const std::pair<std::string, std::string> cases[] = {
        {"sub/page.htm", "--- a/sub/page.htm\n+++ b/sub/page.htm\n"},
        {"my page.htm", "--- \"a/my page.htm\"\n+++ \"b/my page.htm\"\n"},
        {"q\"\\\t.htm", "--- \"a/q\\\"\\\\\\t.htm\"\n+++ \"b/q\\\"\\\\\\t.htm\"\n"},
        {"bell\a", "--- \"a/bell\\007\"\n+++ \"b/bell\\007\"\n"},
        {"caf\xe9.htm", "--- a/caf\xe9.htm\n+++ b/caf\xe9.htm\n"},
    };
    for (const auto &[path, header] : cases) {
        // Only the two header lines are compared, for the texts "a\n" and "b\n".
        const std::string diff = engine::unifiedDiff("a\n", "b\n", path);
        EXPECT_EQ(diff.substr(0, header.size()), header) << path;
    }
}

TEST(UnifiedDiff, EqualTextsGiveNothing)
{
    // Equal texts give an empty string, not headers without hunks.
    EXPECT_EQ(engine::unifiedDiff("a\r\nb", "a\r\nb", "f"), "");
}

// The exact form patch and git apply read: headers, ranges, a line without
// LF marked as such, context of three lines merged where it touches.
TEST(UnifiedDiff, Form)
{
    struct Case
    {
        const char *name;
        std::string before;
        std::string after;
        std::string diff;
    };
    // Body lines keep their own ends, so a CR LF line shows its CR before the diff's LF; far
    // changes get three lines of context each side in separate hunks, and an empty before text
    // gives the range -0,0.
    const Case cases[] = {
        {"one line changed among CR LF lines", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n",
         "--- a/p\n+++ b/p\n@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\r\n"},
        {"a last line without LF", "a\nb", "a\nb\r\n",
         "--- a/p\n+++ b/p\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\r\n"},
        {"far apart changes make two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
         "X\n2\n3\n4\n5\n6\n7\n8\nY\n",
         "--- a/p\n+++ b/p\n@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n@@ -6,4 +6,4 @@\n 6\n 7\n "
         "8\n-9\n+Y\n"},
        {"from nothing", "", "a\n", "--- a/p\n+++ b/p\n@@ -0,0 +1,1 @@\n+a\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(engine::unifiedDiff(c.before, c.after, "p"), c.diff) << c.name;
}

} // namespace
