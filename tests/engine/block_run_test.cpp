// Blocks in runs: what a replacement writes in pages of every line end and
// encoding, what its dry run and its preview say it would write, and the
// search for pages that hold a block.
#include "engine/jobs/replace_job.h"
#include "engine/jobs/scan_jobs.h"
#include "engine/runs/search.h"
#include "engine/text/encoding.h"
#include "engine/text/line_changes.h"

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

MatchOptions indentIgnored()
{
    MatchOptions options;
    options.ignoreIndent = true;
    return options;
}

// One replacement to check: the old and new texts and options, the file name that also goes to
// isPageName for the preview, the bytes written before the run, the bytes expected after it, and
// the matches the real run must count.
struct Row
{
    const char *what;
    std::string oldText;
    std::string newText;
    MatchOptions options;
    const char *name;
    std::string before;
    std::string after;
    std::int64_t hits;
};

// The text of a file's lines as the preview gives them: a UTF-16 file's as
// UTF-8, any other's as its bytes.
std::string linesText(const std::string &bytes)
{
    // Only a leading FF FE or FE FF mark makes the bytes UTF-16; a UTF-8 page, a windows-1252 page
    // or a file with no mark comes back byte for byte.
    if (!bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF"))
        return bytes;
    std::string text;
    engine::utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE', text);
    return text;
}

// Where each line of text starts, numbered from 1 as editors number them.
std::vector<std::size_t> lineStarts(const std::string &text)
{
    // The two zeros make starts[n] the offset of line n, with index 0 unused, so a ChangedLine
    // number indexes it directly; for "a\nb" the result is {0, 0, 2}.
    std::vector<std::size_t> starts = {0, 0};
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A break is an LF, or a CR not followed by LF, so CR LF counts once, at its LF; for
        // "a\r\nb\rc" the starts are {0, 0, 3, 5}, and a text that ends in a break gets a last
        // start equal to its size.
        if (text[at] == '\n' || (text[at] == '\r' && text.compare(at, 2, "\r\n") != 0))
            starts.push_back(at + 1);
    }
    return starts;
}

// Runs the row three ways and checks that they agree: a dry run that must leave the file alone and
// give the bytes it would write, a real run whose bytes must equal row.after, and the line
// preview, whose changes spliced into the old lines must give the written text.
void checkRow(const Row &row)
{
    SCOPED_TRACE(row.what);
    const TempDir site;
    const std::string path = site.write(row.name, row.before);
    platform::PosixFileServices files(2);
    ASSERT_EQ(engine::jobs::textsProblem(row.oldText, row.newText, row.options), "");
    engine::jobs::ReplaceRequest request{engine::RunScope::ofFiles({path}), row.oldText,
                                         row.newText, row.options};
    request.keepForUndo = false;
    request.dryRun = true;
    // The dry run keeps new content, and its callback rebuilds the would-be file as the first
    // keptBytes of the old bytes followed by newTail.
    request.keepNewContent = true;
    std::string wouldWrite = row.before;
    engine::jobs::ReplaceJob dry(files, request);
    ASSERT_TRUE(dry.prepare({}));
    const engine::jobs::ReplaceOutcome preview =
        dry.run(nullptr, [&](const engine::jobs::FileChange &change) {
            wouldWrite = row.before.substr(0, change.keptBytes) + change.newTail;
        });
    EXPECT_EQ(site.read(row.name), row.before) << "a dry run writes nothing";

    request.dryRun = false;
    request.keepNewContent = false;
    engine::jobs::ReplaceJob real(files, request);
    ASSERT_TRUE(real.prepare([](const auto &) { return true; }));
    const engine::jobs::ReplaceOutcome done = real.run(nullptr);
    EXPECT_TRUE(done.report.failed.empty())
        << (done.report.failed.empty() ? "" : done.report.failed[0].reason);
    const std::string written = site.read(row.name);
    EXPECT_EQ(written, row.after);
    EXPECT_EQ(done.report.hits, row.hits);
    EXPECT_EQ(wouldWrite, written) << "the dry run's bytes are the run's";
    EXPECT_EQ(preview.report.hits, done.report.hits);

    // The preview's changes, each put in place of the old lines it names,
    // give the text written.
    const std::vector<engine::ChangedLine> changed =
        engine::changedLinesInFile(row.before, engine::isPageName(row.name), "", row.oldText,
                                   row.newText, row.options, nullptr);
    // There are no changed lines exactly when the file stays as it was, as in the near-miss row
    // with its 0 hits.
    EXPECT_EQ(changed.empty(), row.before == row.after);
    // Line numbers and line texts are in the form linesText gives, so a UTF-16 row is rebuilt in
    // UTF-8 and compared with the written file decoded the same way.
    const std::string before = linesText(row.before);
    const std::vector<std::size_t> starts = lineStarts(before);
    std::string rebuilt;
    std::size_t from = 0;
    for (const engine::ChangedLine &line : changed) {
        ASSERT_LT(static_cast<std::size_t>(line.number), starts.size());
        const std::size_t at = starts[static_cast<std::size_t>(line.number)];
        // The old text of a change, which may span several page lines as a block does, must stand
        // at the start of its line.
        ASSERT_EQ(before.compare(at, line.oldLine.size(), line.oldLine), 0) << line.number;
        // Changes are taken in order: the unchanged text since the previous change is copied, then
        // this change's new lines.
        rebuilt += before.substr(from, at - from) + line.newLine;
        from = at + line.oldLine.size();
    }
    rebuilt += before.substr(from);
    EXPECT_EQ(rebuilt, linesText(written));
}

TEST(BlockReplace, WritesWhatTheBlockSaysAndThePreviewShowsIt)
{
    // In the second row one CR LF block matches both the LF lines and the CR lines of a page, and
    // each replacement takes the breaks of the lines it replaces; with indentation ignored, the
    // page's tab takes the place of the new text's least indentation, the inner line's two spaces
    // follow that tab, and the blanks after "<li>a</li>" go with the match.
    const std::vector<Row> rows = {
        {"a block of LF lines in a CR LF page",
         "<nav>\n<a>\n</nav>\n",
         "<m/>\n",
         {},
         "a.htm",
         "<p>\r\n<nav>\r\n<a>\r\n</nav>\r\n</p>\r\n",
         "<p>\r\n<m/>\r\n</p>\r\n",
         1},
        {"in pages of LF, CR and mixed line ends, twice",
         "A\r\nB\r\n",
         "C\r\nD\r\n",
         {},
         "a.txt",
         "A\nB\nx\rA\rB\r",
         "C\nD\nx\rC\rD\r",
         2},
        {"in a windows-1252 page",
         "caf\xC3\xA9\nna\xC3\xAFve",
         "th\xC3\xA9\nplain",
         {},
         "a.htm",
         "<p>caf\xE9\r\nna\xEFve</p>\r\n",
         "<p>th\xE9\r\nplain</p>\r\n",
         1},
        {"in a UTF-16 page",
         "A\nB\n",
         "\xE2\x82\xAC\n",
         {},
         "a.htm",
         utf16(u"x\r\nA\r\nB\r\ny", false),
         utf16(u"x\r\n\u20AC\r\ny", false),
         1},
        {"indentation ignored", "<ul>\n  <li>a</li>\n</ul>", "<ol>\n  <li>b</li>\n</ol>",
         indentIgnored(), "a.htm", "<div>\n\t<ul>\n\t\t<li>a</li>  \n\t</ul>\n</div>\n",
         "<div>\n\t<ol>\n\t  <li>b</li>\n\t</ol>\n</div>\n", 1},
        {"removed whole, line breaks and all",
         "<script>\ntrack();\n</script>",
         "",
         {},
         "a.htm",
         "<head>\r\n<script>\r\ntrack();\r\n</script>\r\n</head>\r\n",
         "<head>\r\n</head>\r\n",
         1},
        {"a near miss is left alone", "A\nB\nC", "X", {}, "a.htm", "A\nB\nD\n", "A\nB\nD\n", 0},
    };
    for (const Row &row : rows)
        checkRow(row);
}

// textsProblem returns a message for a text that cannot be a block; each case checks that the
// message contains its phrase.
TEST(BlockReplace, TextsThatCannotBeABlockAreRefusedBeforeAnythingRuns)
{
    MatchOptions regex;
    regex.regex = true;
    MatchOptions word;
    word.wholeWord = true;
    struct Case
    {
        const char *oldText;
        MatchOptions options;
        const char *says;
    };
    const std::vector<Case> cases = {
        {"\n", {}, "a text of nothing but line breaks matches nothing"},
        {"\r\n\r\n", {}, "a text of nothing but line breaks matches nothing"},
        {" \n\t", indentIgnored(), "a text of nothing but line breaks and blanks matches nothing"},
        {"a\nb", regex, "a regular expression is matched within one line"},
        {"a\nb", word, "whole words and kept case are for a text of one line"},
    };
    for (const Case &c : cases) {
        const std::string problem = engine::jobs::textsProblem(c.oldText, "x", c.options);
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.oldText << ": " << problem;
    }
    // With indentation compared, the space is text, so " \n" is a line to match and is accepted;
    // only ignoring indentation, as in the third case, leaves nothing to match.
    EXPECT_EQ(engine::jobs::textsProblem(" \n", "x", {}), "") << "blanks count, compared";
}

class Taken : public engine::SearchListener
{
public:
    void taken(const std::string &, const std::string &name) override { names.push_back(name); }
    std::vector<std::string> names;
};

// Six pages hold the block in different forms; each case lists the pages its search must take, in
// name order.
TEST(BlockSearch, TakesThePagesThatHoldTheBlock)
{
    const TempDir site;
    site.write("a.htm", "<p>\r\n<nav>\r\n  <a>\r\n</nav>\r\n");
    site.write("b.htm", "<nav>\n\t<A>\n</nav>");
    site.write("c.htm", "<nav>\n<a>\n</nav>\n");
    site.write("d.htm", utf16(u"<nav>\r\n<a>\r\n</nav>\r\n", true));
    // Text follows "</nav>" on its line, so a block that ends with a break misses this page and
    // one that ends at "</nav>" takes it.
    site.write("e.htm", "<nav>\n<a>\n</nav> <!-- old -->\n");
    site.write("f.htm", "<meta charset=windows-1252>\n<p>caf\xE9\n</p>\n");
    platform::PosixFileServices files(2);
    struct Case
    {
        std::string text;
        MatchOptions options;
        bool caseSensitive;
        std::vector<std::string> taken;
    };
    // The first two cases show that line ends do not matter: an LF block takes the CR LF page
    // d.htm, and a CR LF block takes the LF pages.
    const std::vector<Case> cases = {
        {"<nav>\n<a>\n</nav>\n", {}, true, {"c.htm", "d.htm"}},
        {"<nav>\r\n<a>\r\n</nav>", {}, true, {"c.htm", "d.htm", "e.htm"}},
        {"<nav>\n<a>\n</nav>", indentIgnored(), true, {"a.htm", "c.htm", "d.htm", "e.htm"}},
        {"<nav>\n<a>\n</nav>",
         indentIgnored(),
         false,
         {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}},
        {"caf\xC3\xA9\n</p>", {}, true, {"f.htm"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Taken taken;
        engine::jobs::SearchJobRequest request;
        request.scope = engine::RunScope::ofDirectory(site.path(), "*.htm");
        request.text = c.text;
        request.caseSensitive = c.caseSensitive;
        request.options = c.options;
        const engine::jobs::SearchOutcome outcome = engine::jobs::runSearch(files, request, taken);
        EXPECT_TRUE(outcome.report.failed.empty());
        EXPECT_EQ(taken.names, c.taken);
    }
}

} // namespace
