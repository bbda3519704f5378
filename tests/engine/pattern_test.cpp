// Patterns, whole words and kept case: what a run writes, what its dry run
// and its preview say it would write, and the faults a pattern can bring
// (an invalid one, one that would run away on a long line).
#include "engine/jobs/replace_job.h"
#include "engine/jobs/scan_jobs.h"
#include "engine/runs/search.h"
#include "engine/text/encoding.h"
#include "engine/text/line_changes.h"
#include "engine/text/pattern.h"

#include "platform/fs/posix_file_services.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::MatchOptions;
using testsupport::TempDir;
using testsupport::utf16;

// The three flags are, in order, a pattern, whole words and kept case. A MatchOptions{} with every
// flag off is what the last check in RefusesWhatCannotRunBeforeAnythingRuns calls a literal text.
const MatchOptions regex{true, false, false};
const MatchOptions word{false, true, false};
const MatchOptions regexWord{true, true, false};
const MatchOptions keepCase{false, false, true};
const MatchOptions keepCaseWord{false, true, true};

// One page to rewrite. It is written under name with the bytes before, replaced from oldText to
// newText under options, and must then hold after, with hits matches counted.
struct Row
{
    const char *what;
    const char *oldText;
    const char *newText;
    MatchOptions options;
    const char *name; // of the page, which tells whether it is one
    std::string before;
    std::string after; // equal to before: the run leaves it alone
    // Matches counted by the run, including those whose new text equals the old: "a" for "a" in
    // "aaa" counts 3 while the page stays the same.
    std::int64_t hits;
};

// The page as UTF-8, whatever it is in, split into its lines (without their
// ends): what a preview's lines must equal where they changed.
std::vector<std::string> linesOf(const std::string &bytes, bool isPage)
{
    std::string text;
    // A UTF-16 byte order mark is stripped before converting. The flag given is true only for FE
    // FF, the big-endian mark, and false for FF FE.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        engine::utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE', text);
    } else {
        // Any other page goes through the same encoding decision the engine makes, with isPage
        // passed on, and is decoded to UTF-8 from there.
        const engine::TextEncoding encoding = engine::decideEncoding(bytes, true, isPage);
        engine::decodeText(bytes, encoding, text);
    }
    std::vector<std::string> lines;
    // A byte order mark is no character of the first line.
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // Each line stops at the first CR or LF, and a CR LF is stepped over as one end. So "a\r\nb"
    // gives "a" and "b" with no empty line between, while "a\n\nb" does give an empty middle line.
    // A text ending in a line end yields no empty last line.
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        // At the text's end, compare sees fewer than two bytes, so at becomes size + 1 and the
        // loop stops.
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// The same request runs twice. The first is a dry run that hands each would-be change to a
// callback, and the second writes. The dry run's bytes, its hit count and the changed lines worked
// out separately must all agree with what the real run wrote.
void checkRow(const Row &row)
{
    SCOPED_TRACE(row.what);
    const TempDir site;
    const std::string path = site.write(row.name, row.before);
    platform::PosixFileServices files(2);
    engine::jobs::ReplaceRequest request{engine::RunScope::ofFiles({path}), row.oldText,
                                         row.newText, row.options};
    // The texts must pass the same check that refuses bad patterns before any job is built from
    // them.
    ASSERT_EQ(engine::jobs::textsProblem(row.oldText, row.newText, row.options), "");
    request.keepForUndo = false;
    request.dryRun = true;
    // keepNewContent makes the dry run hand over each file's new bytes through the callback given
    // to run.
    request.keepNewContent = true;
    // Starting from the old bytes means that a page the dry run does not report keeps its old
    // bytes here. That matches a real run that leaves it alone.
    std::string wouldWrite = row.before;
    engine::jobs::ReplaceJob dry(files, request);
    ASSERT_TRUE(dry.prepare({}));
    const engine::jobs::ReplaceOutcome preview =
        dry.run(nullptr, [&](const engine::jobs::FileChange &change) {
            // A change gives the count of leading bytes that stay as they are and the new bytes
            // after them. Prefix plus tail rebuilds the whole file that would be written.
            wouldWrite = row.before.substr(0, change.keptBytes) + change.newTail;
        });
    EXPECT_EQ(site.read(row.name), row.before) << "a dry run writes nothing";

    request.dryRun = false;
    request.keepNewContent = false;
    engine::jobs::ReplaceJob real(files, request);
    // The real run's prepare gets a callback that returns true for any argument, where the dry run
    // got an empty one.
    ASSERT_TRUE(real.prepare([](const auto &) { return true; }));
    const engine::jobs::ReplaceOutcome done = real.run(nullptr);
    // The first failure's reason is read only when there is one, so the message never indexes an
    // empty list.
    EXPECT_TRUE(done.report.failed.empty())
        << (done.report.failed.empty() ? "" : done.report.failed[0].reason);
    const std::string written = site.read(row.name);
    EXPECT_EQ(written, row.after);
    EXPECT_EQ(done.report.hits, row.hits);
    EXPECT_EQ(wouldWrite, written) << "the dry run's bytes are the run's";
    EXPECT_EQ(preview.report.hits, done.report.hits);

    // The preview's lines are the lines written, line for line.
    const bool isPage = engine::isPageName(row.name);
    // Changed lines are worked out from the old bytes alone, apart from either job, with the same
    // texts and options.
    const std::vector<engine::ChangedLine> changed = engine::changedLinesInFile(
        row.before, isPage, "", row.oldText, row.newText, row.options, nullptr);
    const std::vector<std::string> lines = linesOf(written, isPage);
    // No changed line is reported exactly when the page is left as it was, even when matches were
    // counted.
    EXPECT_EQ(changed.empty(), row.before == row.after);
    for (const engine::ChangedLine &line : changed) {
        // Line numbers start at 1, hence the - 1. The ASSERT stops the loop before indexing past
        // the lines written.
        ASSERT_LE(static_cast<std::size_t>(line.number), lines.size());
        EXPECT_EQ(line.newLine, lines[static_cast<std::size_t>(line.number) - 1]);
        // Each changed line pairs every old span with a new one.
        ASSERT_EQ(line.oldSpans.size(), line.newSpans.size());
    }
}

// Lines of every length up to 70 with every line end, so that a CR LF
// falls across each boundary of the words lines are counted in.
std::string manyLines()
{
    static constexpr const char *ends[] = {"\r\n", "\n", "\r"};
    std::string text;
    for (int length = 0; length < 70; ++length)
        text += std::string(static_cast<std::size_t>(length), 'x') + ends[length % 3];
    return text;
}

TEST(PatternReplace, WritesWhatThePatternSaysAndThePreviewShowsIt)
{
    // Each row goes through checkRow. An empty match counts as a hit: "x*" over "abc\n" matches
    // before a, b and c and at the line's end, for 4 hits. In the windows-1252 euro row, the euro
    // sign goes in as the page's own byte, while the arrow, which the page has no byte for, goes
    // in as &#8594;.
    const std::vector<Row> rows = {
        {"lines passed over in bulk are counted", "f(\\w+)", "F$1", regex, "a.txt",
         manyLines() + "four five\n" + manyLines() + "fix\n",
         manyLines() + "Four Five\n" + manyLines() + "Fix\n", 3},
        {"groups", "(\\w+)@(\\w+)", "$2 at $1", regex, "a.htm", "me@host\nyou@there\n",
         "host at me\nthere at you\n", 2},
        {"braced group and a digit after it", "(a)", "${1}1", regex, "a.htm", "abca\n", "a1bca1\n",
         2},
        {"named groups", "(?<y>\\d{4})-(?<m>\\d\\d)", "${m}/${y}", regex, "a.htm",
         "on 2024-06 and 1999-12\r\n", "on 06/2024 and 12/1999\r\n", 2},
        {"a dollar", "USD (\\d+)", "$$$1", regex, "a.htm", "USD 5\n", "$5\n", 1},
        {"case changes", "(\\w)(\\w*)", "\\U$1\\E$2", regex, "a.htm", "hello world\n",
         "Hello World\n", 2},
        {"lower and upper first", "(\\w+) (\\w+)", "\\L$1\\E \\u$2", regex, "a.htm", "ABC def\n",
         "abc Def\n", 1},
        {"a start anchor on each line", "^a", "b", regex, "a.htm", "aaa\naa\r\nxa\ra",
         "baa\nba\r\nxa\rb", 3},
        {"an end anchor before each line's end", "a$", "b", regex, "a.htm", "aa\naa\r\nax\ra",
         "ab\nab\r\nax\rb", 3},
        {"an empty match advances by a character", "x*", "-", regex, "a.txt", "abc\n", "-a-b-c-\n",
         4},
        {"an empty match after a match", "x*", "-", regex, "a.txt", "xab\n", "--a-b-\n", 4},
        {"the line break's position, every line", "$", ";", regex, "a.txt", "a\nb\r\n\nc",
         "a;\nb;\r\n;\nc;", 4},
        {"a pattern never spans a line end", "a\\s+b", "X", regex, "a.txt", "a\nb a  b\n",
         "a\nb X\n", 1},
        {"a lookahead sees a line's end as the end", "a(?!\\s)", "X", regex, "a.txt", "a\na b\n",
         "X\na b\n", 1},
        {"a lookbehind sees a line's start as the start", "(?<![a-z])b", "X", regex, "a.txt",
         "ab\nb\n", "ab\nX\n", 1},
        {"a subject's start is each line's", "\\Ab", "X", regex, "a.txt", "ab\nba\n", "ab\nXa\n",
         1},
        {"a class that takes a line end matches within the line", "\\s*b", "B", regex, "a.txt",
         "a\nb\r\n", "a\nB\r\n", 1},
        {"lines passed over are counted", "f(\\w+)", "F$1", regex, "a.txt",
         "one\r\ntwo\rthree\n\nfour five\n", "one\r\ntwo\rthree\n\nFour Five\n", 2},
        {"a line's start after a UTF-8 byte order mark", "^<p>(\\w+)", "<div>$1", regex, "a.htm",
         "\xEF\xBB\xBF<p>caf\xC3\xA9\r\n<p>b\n", "\xEF\xBB\xBF<div>caf\xC3\xA9\r\n<div>b\n", 2},
        {"characters beyond ASCII in UTF-8", "caf.", "th\xC3\xA9", regex, "a.htm",
         "un caf\xC3\xA9\n", "un th\xC3\xA9\n", 1},
        {"a windows-1252 page matched as characters", "caf(.)", "th$1", regex, "a.htm",
         "<meta charset=windows-1252>un caf\xE9 \xAB\n",
         "<meta charset=windows-1252>un th\xE9 \xAB\n", 1},
        {"a character the page cannot hold goes in as a reference", "euro",
         "\xE2\x82\xAC\xE2\x86\x92", regex, "a.htm", "<meta charset=windows-1252>5 euro caf\xE9\n",
         "<meta charset=windows-1252>5 \x80&#8594; caf\xE9\n", 1},
        {"a UTF-16 page", "\\bcaf\xC3\xA9\\b", "tea", regex, "a.htm",
         utf16(u"un caf\u00E9\r\ncaf\u00E9s\r\n", false), utf16(u"un tea\r\ncaf\u00E9s\r\n", false),
         1},
        {"a match replaced by itself changes nothing", "a", "a", regex, "a.txt", "aaa\n", "aaa\n",
         3},
        {"no match leaves the page", "zz+", "y", regex, "a.txt", "abc\n", "abc\n", 0},
        {"a whole word, literal", "cat", "dog", word, "a.htm",
         "cat concatenate cat_x cat9 (cat) cat\xC3\xA9gorie caT\n",
         "dog concatenate cat_x cat9 (dog) cat\xC3\xA9gorie caT\n", 2},
        {"a whole word before an accented letter in windows-1252", "caf", "X", word, "a.htm",
         "<meta charset=windows-1252>caf caf\xE9\n", "<meta charset=windows-1252>X caf\xE9\n", 1},
        {"a whole word, pattern", "c.t", "dog", regexWord, "a.txt", "cat cut scatter\n",
         "dog dog scatter\n", 2},
        {"a literal's special characters are literal", "a.b(c)", "$1", word, "a.txt",
         "a.b(c) axb(c)\n", "$1 axb(c)\n", 1},
        {"keep case", "widget", "gadget", keepCase, "a.txt", "widget Widget WIDGET wIdGeT\n",
         "gadget Gadget GADGET gadget\n", 4},
        {"keep case beyond ASCII", "\xC3\xA9t\xC3\xA9", "hiver", keepCase, "a.txt",
         "\xC3\x89T\xC3\x89 \xC3\x89t\xC3\xA9 \xC3\xA9t\xC3\xA9\n", "HIVER Hiver hiver\n", 3},
        {"keep case with whole words", "cat", "dog", keepCaseWord, "a.txt", "Cat CATS cat\n",
         "Dog CATS dog\n", 2},
    };
    // checkRow makes a fresh temporary directory for each row, so no row sees another's page.
    for (const Row &row : rows)
        checkRow(row);
}

// Each message must contain the expected text. Positions count characters from 1 and here fall one
// past the end: the three characters of a(b give 4, and the five of caf\xC3\xA9( give 6, not 7 as
// bytes would.
TEST(PatternReplace, RefusesWhatCannotRunBeforeAnythingRuns)
{
    struct Case
    {
        const char *oldText;
        const char *newText;
        MatchOptions options;
        const char *says;
    };
    const std::vector<Case> cases = {
        {"a(b", "x", regex, "missing closing parenthesis at position 4"},
        {"ab[", "x", regex, "at position 4"},
        {"caf\xC3\xA9(", "x", regex, "at position 6"},
        {"(a)", "$2", regex, "the new text: unknown substring"},
        {"(?<n>a)", "${m}", regex, "the new text: unknown substring"},
        {"a", "x", MatchOptions{true, false, true}, "Keep Case works on a literal text"},
    };
    for (const Case &c : cases) {
        const std::string problem = engine::jobs::textsProblem(c.oldText, c.newText, c.options);
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.oldText << ": " << problem;
    }
    // With every flag off, the old text is literal, so an unbalanced parenthesis is no problem.
    EXPECT_EQ(engine::jobs::textsProblem("a(b", "x", MatchOptions{}), "") << "a literal text";
}

// The nested quantifier meets a line of 1 MiB of a with no b, which fails that one file. The other
// two files in the directory are still rewritten.
TEST(PatternReplace, ARunawayPatternFailsItsFileAndTheRunGoesOn)
{
    const TempDir site;
    site.write("a.txt", "aab\n");
    site.write("b.txt", "ok\n" + std::string(1 << 20, 'a') + "\n");
    site.write("c.txt", "xaab\n");
    platform::PosixFileServices files(2);
    engine::jobs::ReplaceRequest request{engine::RunScope::ofDirectory(site.path(), "*.txt"),
                                         "(a+)+b", "B", regex};
    request.keepForUndo = false;
    engine::jobs::ReplaceJob job(files, request);
    ASSERT_TRUE(job.prepare([](const auto &) { return true; }));
    const engine::jobs::ReplaceOutcome outcome = job.run(nullptr);
    ASSERT_EQ(outcome.report.failed.size(), 1u);
    EXPECT_EQ(outcome.report.failed[0].path, site.path() + "b.txt");
    EXPECT_EQ(outcome.report.failed[0].reason, "the pattern needs too much work on line 2");
    EXPECT_EQ(site.read("a.txt"), "B\n");
    EXPECT_EQ(site.read("c.txt"), "xB\n");
    // b.txt keeps its size: 3 bytes for "ok\n", 1 << 20 a's and the final LF.
    EXPECT_EQ(site.read("b.txt").size(), 3u + (1u << 20) + 1u);
    // Only the two rewritten files count as done; the failed one does not.
    EXPECT_EQ(outcome.report.filesDone, 2);
}

TEST(PatternReplace, LinesLongerThanAPieceAreMatchedWhole)
{
    const TempDir site;
    // A line of 3 << 20 x's between tags. It must still match from ^ to $ as one subject, with its
    // CR LF outside the match.
    const std::string line = "<p>" + std::string(3 << 20, 'x') + "</p>";
    site.write("a.txt", "one\r\n" + line + "\r\nend");
    platform::PosixFileServices files(1);
    engine::jobs::ReplaceRequest request{engine::RunScope::ofFiles({site.path() + "a.txt"}),
                                         "^<p>(x+)</p>$", "[$1]", regex};
    request.keepForUndo = false;
    engine::jobs::ReplaceJob job(files, request);
    ASSERT_TRUE(job.prepare([](const auto &) { return true; }));
    const engine::jobs::ReplaceOutcome outcome = job.run(nullptr);
    EXPECT_TRUE(outcome.report.failed.empty());
    EXPECT_EQ(site.read("a.txt"), "one\r\n[" + std::string(3 << 20, 'x') + "]\r\nend");
}

// Each literal is the text the pattern's every match must hold, or empty where none is found, as
// for an alternation or a (?i). In these cases it is the longest literal run, with the first taken
// on a tie ("cd" before "ef"). An optional letter, an escaped code, a counted repeat or a back
// reference ends a run. A ] outside a class is literal, while one right after [ or [^ belongs to
// the class.
TEST(PatternLiteral, EveryMatchHoldsTheTextLinesAreFoundBy)
{
    struct Case
    {
        const char *pattern;
        const char *literal;
    };
    const std::vector<Case> cases = {
        {"href=\"http://([a-z.]+)/", "href=\"http://"},
        {"Copyright (\\d{4})-(\\d{4}) Acme", "Copyright "},
        {"ab?cdef", "cdef"},
        {"colou?r: [a-z]+ items", " items"},
        {"\\x41bc\\.de", "bc.de"},
        {"\\cAxy", "xy"},
        {"\\p{Lu}abc\\d+z", "abc"},
        {"(?:abc)+xy", "xy"},
        {"a|bcdef", ""},
        {"(?i)abcdef", ""},
        {"\\Qa.b\\E", ""},
        {"x{2}yz", "yz"},
        {"[a-z]]abc", "]abc"},
        {"[]ab]cd[^]x]ef", "cd"},
        {"(x)\\1abc", "abc"},
    };
    // Lines that hold a match and lines that hold the literal without one:
    // the lines found over the whole text are those found one by one.
    const std::string text = "href=\"http://x.org/\nhref=\"http://\nCopyright 2001-2024 Acme\n"
                             "acdef abcdef\ncolour: red items\nAbc.de xbc.de\n\x01xy\nXabc7z\n"
                             "abcabcxy\nbcdef\nABCDEF\na.b\nxxyz\nq]abc\nacdyef\nxxabc\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(engine::requiredLiteral(c.pattern), c.literal);
        std::string error;
        const auto pattern = engine::Pattern::compile(c.pattern, "", regex, true, error);
        if (!pattern) {
            ADD_FAILURE() << error;
            continue;
        }
        engine::PatternMatcher matcher(*pattern);
        std::vector<std::int64_t> oneByOne;
        std::int64_t number = 0;
        // The text ends with an LF, so find always finds one and end - at is each line's length
        // without its end.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            bool found = false;
            matcher.find(std::string_view(text).substr(at, end - at), found);
            ++number;
            if (found)
                oneByOne.push_back(number);
            at = end + 1;
        }
        std::vector<std::int64_t> together;
        // The whole text is matched in one call. The line numbers it reports must equal those
        // found line by line above, so the literal never hides a line that matches.
        for (const engine::ChangedLine &line : engine::changedLinesByPattern(text, matcher, 100))
            together.push_back(line.number);
        EXPECT_EQ(together, oneByOne);
        // Guards against a case whose pattern matches no line of the text, which would make the
        // comparison above empty on both sides.
        EXPECT_FALSE(oneByOne.empty()) << "the text holds a match of each";
    }
}

// The encoding of a file searched by a pattern found through an ASCII text
// is decided only when a line beyond ASCII holds that text, from the file's
// first piece, as a run decides it from there.
TEST(PatternSearch, DecidesTheEncodingWhenALineBeyondAsciiNeedsIt)
{
    // Each line is 202 bytes. The loop stops at 1521 lines (307,242 bytes), more than four 64 KiB
    // pieces of pure ASCII ahead of the line with caf.
    const std::string ascii = std::string(200, 'a') + "\r\n";
    std::string longAscii;
    while (longAscii.size() < (300u << 10))
        longAscii += ascii;
    struct Case
    {
        const char *what;
        std::string bytes;
        bool found;
    };
    // With no declaration, an all-ASCII first piece settles on UTF-8, so a later lone \xE9 is no
    // character and "caf." fails. The declared and short undeclared cases let it stand for é. The
    // last case lacks the second slash.
    const std::vector<Case> cases = {
        {"declared, the line pieces after the head",
         "<meta charset=windows-1252>\n" + longAscii + "caf\xE9 http://x\n", true},
        {"undeclared, the line in the first piece", "x\ncaf\xE9 http://x\n", true},
        {"undeclared, a first piece of ASCII is UTF-8", longAscii + "caf\xE9 http://x\n", false},
        {"UTF-8", longAscii + "caf\xC3\xA9 http://x", true},
        {"no line holds the text", longAscii + "caf\xE9 http:/x\n", false},
    };
    std::string error;
    const auto pattern = engine::Pattern::compile("caf. http://", "", regex, true, error);
    ASSERT_TRUE(pattern) << error;
    engine::PatternMatcher matcher(*pattern);
    // The cases rely on the matcher reporting that it finds lines through an ASCII text.
    ASSERT_TRUE(matcher.findsLinesByAscii());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        engine::PatternSearch search(matcher, true, "windows-1252");
        const std::size_t piece = 64 << 10;
        // Bytes go in 64 KiB pieces, the last one shorter. Feeding stops as soon as feed returns
        // false.
        for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
            if (!search.feed(std::string_view(c.bytes).substr(at, piece)))
                break;
        }
        // finish runs after the last piece even when feeding stopped early. The UTF-8 case's line
        // has no line end.
        search.finish();
        EXPECT_EQ(search.failure(), "");
        EXPECT_EQ(search.found(), c.found);
    }
}

// Keeps each name passed to taken, in call order, and ignores the first argument.
class Taken : public engine::SearchListener
{
public:
    void taken(const std::string &, const std::string &name) override { names.push_back(name); }
    std::vector<std::string> names;
};

TEST(PatternSearch, TakesThePagesWithAMatchingLine)
{
    const TempDir site;
    site.write("a.htm", "<a href=\"http://x.org/\">\n");
    site.write("b.htm", "<a href=\"https://x.org/\">\n");
    site.write("c.htm", "<meta charset=windows-1252>\r\nhttp://caf\xE9.fr/\r\n");
    site.write("d.htm", utf16(u"http://d.org/\r\n", false));
    site.write("e.htm", "concatenate\nhttp:\n//split.org/\n");
    site.write("f.htm", "\xEF\xBB\xBF<p>caf\xC3\xA9\r\n");
    platform::PosixFileServices files(2);
    struct Case
    {
        const char *text;
        MatchOptions options;
        bool caseSensitive;
        std::vector<std::string> taken;
    };
    // Lines are matched one by one, so "http:" and "//" on separate lines in e.htm never join, yet
    // "^//" takes it. b.htm's https never matches. "cat" as a whole word takes nothing, not even
    // e.htm's concatenate. f.htm's byte order mark and CR LF stay outside ^ and $.
    const std::vector<Case> cases = {
        {"http://[\\w.]+/", regex, true, {"a.htm", "c.htm", "d.htm"}},
        {"HTTP://\\w+", regex, false, {"a.htm", "c.htm", "d.htm"}},
        {"caf\xC3\xA9", word, true, {"c.htm", "f.htm"}},
        {"cat", word, true, {}},
        {"^//", regex, true, {"e.htm"}},
        {"^<p>caf\xC3\xA9$", regex, true, {"f.htm"}},
    };
    for (const Case &c : cases) {
        Taken taken;
        engine::jobs::SearchJobRequest request;
        request.scope = engine::RunScope::ofDirectory(site.path(), "*.htm");
        request.text = c.text;
        request.caseSensitive = c.caseSensitive;
        request.options = c.options;
        const engine::jobs::SearchOutcome outcome = engine::jobs::runSearch(files, request, taken);
        EXPECT_TRUE(outcome.report.failed.empty()) << c.text;
        // The expected names are listed in name order.
        EXPECT_EQ(taken.names, c.taken) << c.text;
    }
}

} // namespace
