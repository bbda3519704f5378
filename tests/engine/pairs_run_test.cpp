// A list of pairs in runs: one pass over pages of every encoding, what its
// dry run and its preview say it would write, its counts per pair, one undo.
#include "engine/jobs/replace_job.h"
#include "engine/jobs/undo_job.h"
#include "engine/text/encoding.h"
#include "engine/text/line_changes.h"
#include "engine/text/pair_list.h"

#include "platform/fs/posix_file_services.h"
#include "tests/support/state_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::MatchOptions;
using engine::TextPair;
using testsupport::TempDir;
using testsupport::utf16;

// Every row's options have pairs set, so the check and the job read the search text as a list of
// pairs; whole words and kept case stay off unless a row asks for them.
MatchOptions listOptions(bool wholeWord = false, bool keepCase = false)
{
    MatchOptions options;
    options.pairs = true;
    options.wholeWord = wholeWord;
    options.keepCase = keepCase;
    return options;
}

// One row of the table: what names it in the failure trace, the pairs that become a CSV list, the
// file's name, its bytes before and after, and the expected hits of each pair in list order.
struct Row
{
    const char *what;
    std::vector<TextPair> pairs;
    MatchOptions options;
    const char *name;
    std::string before;
    std::string after;
    std::vector<std::int64_t> pairHits;
};

// The preview's lines are text, so a file that opens with either UTF-16 byte order mark is turned
// into UTF-8 before its lines are compared; any other bytes come back as they are.
std::string linesText(const std::string &bytes)
{
    if (!bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF"))
        return bytes;
    std::string text;
    // The mark's two bytes are dropped, and the flag is true when the file opens FE FF.
    engine::utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE', text);
    return text;
}

// Each row goes three ways that must agree: a dry run that hands back its new bytes, a real run on
// the file, and the preview's changed lines put back into the old text.
void checkRow(const Row &row)
{
    SCOPED_TRACE(row.what);
    const TempDir site;
    const std::string path = site.write(row.name, row.before);
    platform::PosixFileServices files(2);
    const std::string list = engine::pairListCsv(row.pairs);
    // An empty problem means the list would be accepted, so the jobs below run the list as given.
    ASSERT_EQ(engine::jobs::textsProblem(list, "", row.options), "");
    engine::jobs::ReplaceRequest request{engine::RunScope::ofFiles({path}), list, "", row.options};
    request.keepForUndo = false;
    // With keepNewContent on, the dry run passes each file's new content to the callback and the
    // file stays as it was.
    request.dryRun = true;
    request.keepNewContent = true;
    // This stays the old bytes when no change is reported, so a row that finds nothing still
    // compares equal to what is written.
    std::string wouldWrite = row.before;
    engine::jobs::ReplaceJob dry(files, request);
    ASSERT_TRUE(dry.prepare({}));
    const engine::jobs::ReplaceOutcome preview =
        dry.run(nullptr, [&](const engine::jobs::FileChange &change) {
            // The change keeps the first keptBytes bytes of the old file and puts newTail after
            // them: with keptBytes 3 and newTail "X", "catdog" would become "catX".
            wouldWrite = row.before.substr(0, change.keptBytes) + change.newTail;
        });
    EXPECT_EQ(site.read(row.name), row.before) << "a dry run writes nothing";

    request.dryRun = false;
    request.keepNewContent = false;
    engine::jobs::ReplaceJob real(files, request);
    ASSERT_TRUE(real.prepare([](const auto &) { return true; }));
    const engine::jobs::ReplaceOutcome done = real.run(nullptr);
    // The first failure's reason goes into the message, so a broken row says why it failed.
    EXPECT_TRUE(done.report.failed.empty())
        << (done.report.failed.empty() ? "" : done.report.failed[0].reason);
    const std::string written = site.read(row.name);
    EXPECT_EQ(written, row.after);
    EXPECT_EQ(done.report.pairHits, row.pairHits);
    EXPECT_EQ(preview.report.pairHits, row.pairHits);
    std::int64_t hits = 0;
    // Each row runs on one file, so a pair's file count is 1 if it hit at all and 0 if not, and
    // the hits added up make the report's total.
    for (std::size_t k = 0; k < row.pairHits.size(); ++k) {
        hits += row.pairHits[k];
        EXPECT_EQ(done.report.pairFiles[k], row.pairHits[k] > 0 ? 1 : 0) << k;
    }
    EXPECT_EQ(done.report.hits, hits);
    EXPECT_EQ(wouldWrite, written) << "the dry run's bytes are the run's";

    // The preview's changed lines, each put in place of its old line, give
    // the text written.
    const std::vector<engine::ChangedLine> changed = engine::changedLinesInFile(
        row.before, engine::isPageName(row.name), "", list, "", row.options, nullptr);
    // A row whose bytes stay must give no changed line, and a row whose bytes change must give at
    // least one.
    EXPECT_EQ(changed.empty(), row.before == row.after);
    const std::string before = linesText(row.before);
    // starts[n] is where line n begins; lines count from 1, so slots 0 and 1 both hold 0. A lone
    // CR ends a line, but CR LF ends it once, at the LF: "a\r\nb" gives {0, 0, 3}.
    std::vector<std::size_t> starts = {0, 0};
    for (std::size_t at = 0; at < before.size(); ++at)
        if (before[at] == '\n' || (before[at] == '\r' && before.compare(at, 2, "\r\n") != 0))
            starts.push_back(at + 1);
    std::string rebuilt;
    std::size_t from = 0;
    // The changed lines come in line order; each old line must lie at its line's start, and the
    // text between two changes is copied over.
    for (const engine::ChangedLine &line : changed) {
        ASSERT_LT(static_cast<std::size_t>(line.number), starts.size());
        const std::size_t at = starts[static_cast<std::size_t>(line.number)];
        ASSERT_EQ(before.compare(at, line.oldLine.size(), line.oldLine), 0) << line.number;
        rebuilt += before.substr(from, at - from) + line.newLine;
        from = at + line.oldLine.size();
    }
    // What follows the last changed line stays as it was.
    rebuilt += before.substr(from);
    EXPECT_EQ(rebuilt, linesText(written));
}

TEST(PairsReplace, OnePassOverEveryEncodingAsThePreviewShowsIt)
{
    // In the first row "category" matches at the same place as "cat" and wins because it is
    // longer, while "catalog" holds only "cat": so cat hits twice, and dog and category once each.
    // In the UTF-16 row B hits twice, once on each line.
    const std::vector<Row> rows = {
        {"a swap, the longer first where both match",
         {{"cat", "dog"}, {"dog", "cat"}, {"category", "class"}},
         listOptions(),
         "a.htm",
         "cat dog\r\ncategory catalog\r\n",
         "dog cat\r\nclass dogalog\r\n",
         {2, 1, 1}},
        {"a site's addresses",
         {{"http://old.example/", "https://new.example/"}, {"/shop/", "/store/"}},
         listOptions(),
         "a.htm",
         "<a href=\"http://old.example/shop/x\">\n<a href=\"/shop/\">\n",
         "<a href=\"https://new.example/shop/x\">\n<a href=\"/store/\">\n",
         {1, 1}},
        {"a windows-1252 page, characters beyond ASCII",
         {{"caf\xC3\xA9", "th\xC3\xA9"}, {"na\xC3\xAFve", "plain"}, {"\xE2\x9C\x93", "ok"}},
         listOptions(),
         "a.htm",
         "<p>caf\xE9 na\xEFve</p>\r\n",
         "<p>th\xE9 plain</p>\r\n",
         {1, 1, 0}},
        {"a UTF-16 page",
         {{"A", "\xE2\x82\xAC"}, {"B", "C"}},
         listOptions(),
         "a.htm",
         utf16(u"xAB\r\nB\r\n", false),
         utf16(u"x\u20ACC\r\nC\r\n", false),
         {1, 2}},
        {"whole words",
         {{"cat", "dog"}, {"dog", "cat"}},
         listOptions(true),
         "a.txt",
         "cat category hotdog dog\n",
         "dog category hotdog cat\n",
         {1, 1}},
        {"kept case",
         {{"widget", "gadget"}},
         listOptions(false, true),
         "a.txt",
         "widget Widget WIDGET\n",
         "gadget Gadget GADGET\n",
         {3}},
        {"nothing found", {{"zebra", "horse"}}, listOptions(), "a.htm", "cat\n", "cat\n", {0}},
    };
    for (const Row &row : rows)
        checkRow(row);
}

TEST(PairsReplace, ListsThatCannotRunAreRefusedBeforeAnythingRuns)
{
    // A list with regular expressions turned on is refused, with a message that names them.
    MatchOptions regex = listOptions();
    regex.regex = true;
    EXPECT_NE(engine::jobs::textsProblem("\"a\",\"b\"\r\n", "", regex).find("not a regular"),
              std::string::npos);
    // The check reads the text as CSV, so an empty old text is named by its line, and an empty
    // list holds no pair.
    EXPECT_EQ(engine::jobs::textsProblem("\"\",\"b\"\r\n", "", listOptions()),
              "line 1: the old text is empty");
    EXPECT_EQ(engine::jobs::textsProblem("", "", listOptions()), "the list holds no pair");
}

// A file a list cannot be written into fails whole and is named; the other
// files of the run are replaced, and one undo takes them all back.
TEST(PairsReplace, OneUndoTakesTheWholeListBack)
{
    const TempDir site;
    // The undo store needs a state home, and the test stops if it could not be made.
    const testsupport::StateHome state("/tmp");
    ASSERT_TRUE(state.made());
    site.write("a.htm", "cat and dog\n");
    // b.htm declares windows-1252, so the third pair's new text, which that encoding cannot hold,
    // is written as a numeric character reference; c.txt is not a page and fails whole.
    site.write("b.htm", "<meta charset=windows-1252>\ncaf\xE9 cat\n");
    site.write("c.txt", "caf\xE9 cat\n"); // windows-1252, not a page: no references
    platform::PosixFileServices files(2);
    const std::string list =
        engine::pairListCsv({{"cat", "dog"}, {"dog", "cat"}, {"caf\xC3\xA9", "\xE2\x9C\x93"}});
    engine::jobs::ReplaceJob job(
        files, {engine::RunScope::ofDirectory(site.path(), "*.*"), list, "", listOptions()});
    ASSERT_TRUE(job.prepare({}));
    const engine::jobs::ReplaceOutcome outcome = job.run(nullptr);
    ASSERT_EQ(outcome.report.failed.size(), 1U);
    EXPECT_EQ(outcome.report.failed[0].path, site.path() + "c.txt");
    EXPECT_EQ(outcome.report.failed[0].reason,
              "the new text of pair 3 cannot be written in windows-1252");
    EXPECT_EQ(site.read("a.htm"), "dog and cat\n");
    EXPECT_EQ(site.read("b.htm"), "<meta charset=windows-1252>\n&#10003; dog\n");
    EXPECT_EQ(site.read("c.txt"), "caf\xE9 cat\n");
    // Counts come only from the files written: cat hit a.htm and b.htm, dog only a.htm, and the
    // third pair only b.htm, so nothing in the failed c.txt is counted.
    EXPECT_EQ(outcome.report.pairHits, (std::vector<std::int64_t>{2, 1, 1}));
    EXPECT_EQ(outcome.report.pairFiles, (std::vector<std::int64_t>{2, 1, 1}));

    ASSERT_TRUE(outcome.undoKept);
    // The undo restores the two written files; c.txt was never changed, so it is not one of them.
    const engine::jobs::UndoOutcome undone = engine::jobs::UndoJob(files).run(false);
    EXPECT_EQ(undone.report.restored, 2);
    EXPECT_EQ(site.read("a.htm"), "cat and dog\n");
    EXPECT_EQ(site.read("b.htm"), "<meta charset=windows-1252>\ncaf\xE9 cat\n");
}

} // namespace
