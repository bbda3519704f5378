/*
 * Checks literal replacement within lines in three forms against a reference written out in full:
 * a whole text at once, a variant that returns nothing when nothing changes, and a LineReplacer
 * fed a text in pieces. It then drives ReplaceRun over chosen files, one directory and a tree of
 * directories. The run works through FaultyFileServices wrapped around the POSIX services. Its
 * before hook lets a test watch each operation or change the tree right before it, and failOn
 * makes one operation on one path fail with a given reason. A listener records each file reached
 * and each directory given an empty name pattern.
 */
#include "engine/runs/replace.h"
#include "engine/text/line_replacer.h"

#include "engine/text/lines.h"
#include "platform/fs/posix_file_services.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::FaultyFileServices;
using testsupport::TempDir;

namespace {

// One text to rewrite: oldText replaced by newText in input must give expected and hits
// occurrences.
struct LineCase
{
    const char *name;
    std::string input;
    std::string oldText;
    std::string newText;
    std::string expected;
    std::int64_t hits;
};

TEST(ReplaceLines, Cases)
{
    // A search resumes after the replaced text. "aaa" with "aa" matches at 0 and resumes at 2,
    // where only "a" is left, giving "ba" with 1 hit. Lines end at a CR, taking a following LF
    // with it. A lone LF is an ordinary byte that an occurrence can hold.
    const LineCase cases[] = {
        {"overlapping occurrences are not replaced", "aaa", "aa", "b", "ba", 1},
        {"the inserted text is not searched again", "aXa", "a", "ba", "baXba", 2},
        {"an empty new text deletes", "xaxa", "a", "", "xx", 2},
        {"letter case counts", "Word word", "word", "w", "Word w", 1},
        {"adjacent occurrences", "OLDOLDOLD", "OLD", "N", "NNN", 3},
        {"LF line ends stay LF", "a\nb\na\n", "a", "c", "c\nb\nc\n", 2},
        {"a lone CR stays a lone CR", "ab\rcd\r\n", "b", "y", "ay\rcd\r\n", 1},
        {"a lone CR at the end", "a\r", "a", "b", "b\r", 1},
        {"mixed line ends each stay", "x\r\nx\nx\rx", "x", "yy", "yy\r\nyy\nyy\ryy", 4},
        {"a text without occurrence is unchanged", "one\ntwo\r\nthree\r", "x", "y",
         "one\ntwo\r\nthree\r", 0},
        {"a last line without terminator stays without", "a\r\nba", "a", "c", "c\r\nbc", 2},
        {"empty lines survive", "\r\n\r\n\n", "a", "b", "\r\n\r\n\n", 0},
        {"an empty input stays empty", "", "a", "b", "", 0},
        {"an occurrence does not span a CR", "ab\r\ncd", "bc", "X", "ab\r\ncd", 0},
        {"the LF of a CR LF starts no occurrence", "a\r\nb\r\n", "\nb", "X", "a\r\nb\r\n", 0},
        {"a lone LF can be part of an occurrence", "a\nb\r\n", "\nb", "X", "aX\r\n", 1},
        {"an old text with a CR never matches", "a\rb", "a\rb", "X", "a\rb", 0},
        {"an empty old text matches nothing", "abc\r\n", "", "X", "abc\r\n", 0},
        {"the same text counts but changes nothing", "a a\r\n", "a", "a", "a a\r\n", 2},
        {"the search resumes after the inserted text", "abab", "ab", "b", "bb", 2},
        {"bytes above 127 are plain bytes", "caf\xe9 \xe9t\xe9\r\n", "\xe9", "e", "cafe ete\r\n",
         3},
    };
    for (const LineCase &c : cases) {
        // The prefix checks that ReplaceLines appends to out rather than replacing it.
        std::string out = "kept|";
        EXPECT_EQ(engine::ReplaceLines(c.input, c.oldText, c.newText, out), c.hits) << c.name;
        EXPECT_EQ(out, "kept|" + c.expected) << c.name;

        // The run's variant must agree, and produce nothing when nothing changes.
        std::string changedOut;
        // The variant leaves its output empty when nothing changes, even with hits: "a" for "a" in
        // "a a\r\n" counts 2 but changes nothing.
        const engine::LineReplacement r =
            engine::replaceLinesWhenChanged(c.input, c.oldText, c.newText, changedOut);
        const bool changes = c.expected != c.input;
        EXPECT_EQ(r.hits, c.hits) << c.name;
        EXPECT_EQ(r.changed, changes) << c.name;
        EXPECT_EQ(changedOut, changes ? c.expected : std::string()) << c.name;
    }
}

TEST(ReplaceLines, NoLimitOnPositionsOrCounts)
{
    // An occurrence far into one long line.
    const std::string head(40'000, 'x');
    std::string out;
    // The occurrence starts 40,000 bytes into a single line of 80,003 bytes.
    EXPECT_EQ(engine::ReplaceLines(head + "OLD" + head, "OLD", "NEW", out), 1);
    EXPECT_EQ(out, head + "NEW" + head);

    // More replacements in one line than a 16-bit counter holds.
    std::string line;
    for (int i = 0; i < 40'000; ++i)
        line += "ab";
    out.clear();
    EXPECT_EQ(engine::ReplaceLines(line, "ab", "c", out), 40'000);
    EXPECT_EQ(out, std::string(40'000, 'c'));
}

// The line rules taken literally: split into lines at each CR (an LF right
// after it belongs to it), then per line search, replace and resume after the
// inserted text, and write the line's own end back.
std::int64_t replaceLineByLine(std::string_view input, const std::string &oldText,
                               const std::string &newText, std::string &out)
{
    // Each line runs from start up to the next CR. An LF is part of the line unless it follows a
    // CR.
    std::int64_t hits = 0;
    for (std::size_t start = 0; start < input.size();) {
        std::size_t end = input.find('\r', start);
        if (end == std::string_view::npos)
            end = input.size();
        // The line's end is 2 bytes for CR LF, 1 for a lone CR, and 0 when the line runs to the
        // end of input.
        const std::size_t ending = input.substr(end, 2) == "\r\n" ? 2 : end < input.size() ? 1 : 0;
        std::string line(input.substr(start, end - start));
        std::size_t from = 0;
        // An empty old text would be found at from on every pass and never stop, so it replaces
        // nothing.
        while (!oldText.empty()) {
            const std::size_t at = line.find(oldText, from);
            if (at == std::string::npos)
                break;
            line.replace(at, oldText.size(), newText);
            ++hits;
            // Resuming after the new text keeps it from being searched again: "aXa" with "a" to
            // "ba" gives "baXba", not a growing loop.
            from = at + newText.size();
        }
        out += line;
        out += input.substr(end, ending);
        start = end + ending;
    }
    return hits;
}

TEST(ReplaceLines, AgreesWithLineByLineOnRandomTexts)
{
    // Few letters and many line ends, so that occurrences touch terminators,
    // overlap and repeat.
    const std::string alphabet = "ab\r\n";
    const std::string oldTexts[] = {"a", "ab", "aa", "ba", "\na", "a\n", "\n", "aba"};
    const std::string newTexts[] = {"", "a", "b", "ab", "\n", "xyz"};
    // A fixed seed gives the same 3000 inputs on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        // Inputs are 0 to 23 bytes long.
        std::string input(random() % 24, ' ');
        for (char &c : input)
            c = alphabet[random() % alphabet.size()];
        const std::string &oldText = oldTexts[random() % std::size(oldTexts)];
        const std::string &newText = newTexts[random() % std::size(newTexts)];

        std::string expected, actual;
        const std::int64_t expectedHits = replaceLineByLine(input, oldText, newText, expected);
        ASSERT_EQ(engine::ReplaceLines(input, oldText, newText, actual), expectedHits)
            << testing::PrintToString(input) << " " << testing::PrintToString(oldText);
        ASSERT_EQ(actual, expected)
            << testing::PrintToString(input) << " " << testing::PrintToString(oldText) << " "
            << testing::PrintToString(newText);
    }
}

// A text given to a LineReplacer in pieces, cut where cuts says, the way a
// run gives it: what a call leaves goes again in front of the next piece.
// Returns the whole result, out where a call changed something and the bytes
// it took elsewhere.
struct PieceResult
{
    // The joined result: new bytes where a call changed something, and elsewhere the bytes it took
    // as they were.
    std::string text;
    std::int64_t hits = 0;
    // The most a call that did not stop early left for the next.
    std::size_t mostLeft = 0;
};

// Cuts must be in ascending order, each at most input.size(), for cuts[i] - at to be a length.
// Pending holds what earlier calls left, followed by the next piece.
PieceResult replaceInPieces(std::string_view input, const std::string &oldText,
                            const std::string &newText, std::vector<std::size_t> cuts,
                            std::size_t outLimit)
{
    // The input's size as a final cut makes the last piece reach the end, and only that piece is
    // passed last = true.
    cuts.push_back(input.size());
    PieceResult whole;
    engine::LineReplacer replacer(oldText, newText);
    std::string pending;
    std::size_t at = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const bool last = i + 1 == cuts.size();
        pending.append(input.substr(at, cuts[i] - at));
        at = cuts[i];
        std::size_t done = 0;
        // A call may take only part of the bytes it is given, as with a small outLimit. So calls
        // repeat on what is left until one takes nothing or all of pending is taken.
        for (;;) {
            std::string out;
            engine::LineReplacement result;
            const std::size_t took =
                replacer.take(std::string_view(pending).substr(done), last, out, result, outLimit);
            // A call that changed nothing must write nothing; its bytes are copied from pending
            // instead.
            EXPECT_TRUE(result.changed || out.empty());
            whole.text += result.changed ? out : pending.substr(done, took);
            whole.hits += result.hits;
            done += took;
            if (took == 0 || done == pending.size()) {
                // Whatever is not taken waits for the next piece. The largest such remainder is
                // kept for the bound checked in AgreesWithLineByLineInRandomPieces.
                whole.mostLeft = std::max(whole.mostLeft, pending.size() - done);
                break;
            }
        }
        // Taken bytes are dropped, so leftovers stay in front of the next piece.
        pending.erase(0, done);
    }
    // With last set, the final calls must take every byte, so nothing is left over.
    EXPECT_EQ(pending, "") << "the last piece takes everything";
    return whole;
}

TEST(LineReplacer, EveryCutOfTwoPiecesGivesTheWholeResult)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::string oldText;
        std::string newText;
    };
    const Case cases[] = {
        {"an occurrence across the cut", "xxOLDyyOLD", "OLD", "new"},
        {"a partial occurrence before the cut", "OLOLDOO", "OLD", "N"},
        {"overlapping occurrences", "aaaaa", "aa", "b"},
        {"a CR LF cut in two", "a\r\nb\r\n", "\nb", "X"},
        {"a lone CR at the end of a piece", "ab\rcd\r", "c", "Z"},
        {"a lone LF inside an occurrence", "a\nb\na\nb", "\nb", "Y"},
        {"the last terminator after the cut", "OLD\r", "D", ""},
        {"no terminator at the end", "x\r\nOLD", "OLD", "OLD"},
        {"nothing to replace", "plain\r\ntext\r\n", "zz", "y"},
        {"an empty old text", "a\rb", "", "y"},
    };
    for (const Case &c : cases) {
        std::string expected;
        const std::int64_t hits = engine::ReplaceLines(c.input, c.oldText, c.newText, expected);
        // Every cut from 0 to the input's size, both ends included, so a piece may be empty.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            const PieceResult pieces =
                replaceInPieces(c.input, c.oldText, c.newText, {cut}, SIZE_MAX);
            EXPECT_EQ(pieces.text, expected) << c.name << ", cut at " << cut;
            EXPECT_EQ(pieces.hits, hits) << c.name << ", cut at " << cut;
        }
    }
}

TEST(LineReplacer, AgreesWithLineByLineInRandomPieces)
{
    const std::string alphabet = "ab\r\n";
    const std::string oldTexts[] = {"a", "ab", "aa", "ba", "\na", "a\n", "\n", "aba", "abab"};
    const std::string newTexts[] = {"", "a", "b", "ab", "\n", "xyz"};
    // Small output limits force calls that stop early; SIZE_MAX never limits.
    const std::size_t outLimits[] = {1, 2, 5, SIZE_MAX};
    std::mt19937 random(13);
    for (int round = 0; round < 3000; ++round) {
        std::string input(random() % 40, ' ');
        for (char &c : input)
            c = alphabet[random() % alphabet.size()];
        const std::string &oldText = oldTexts[random() % std::size(oldTexts)];
        const std::string &newText = newTexts[random() % std::size(newTexts)];
        const std::size_t outLimit = outLimits[random() % std::size(outLimits)];
        // Zero to five cuts. Equal cuts give empty pieces, and an empty input puts every cut at 0.
        std::vector<std::size_t> cuts(random() % 6);
        for (std::size_t &cut : cuts)
            cut = input.empty() ? 0 : random() % (input.size() + 1);
        // replaceInPieces needs its cuts in ascending order.
        std::sort(cuts.begin(), cuts.end());

        std::string expected;
        const std::int64_t hits = replaceLineByLine(input, oldText, newText, expected);
        const PieceResult pieces = replaceInPieces(input, oldText, newText, cuts, outLimit);
        const std::string what =
            testing::PrintToString(input) + " " + testing::PrintToString(oldText) + " " +
            testing::PrintToString(newText) + " cuts " + testing::PrintToString(cuts) + " limit " +
            std::to_string(outLimit);
        ASSERT_EQ(pieces.text, expected) << what;
        ASSERT_EQ(pieces.hits, hits) << what;
        if (outLimit == SIZE_MAX) {
            // Without an output limit, a call leaves fewer bytes than max(oldText.size(), 2). For
            // "a" that is at most 1 byte, and for "abab" at most 3.
            ASSERT_LT(pieces.mostLeft, std::max<std::size_t>(oldText.size(), 2)) << what;
        }
    }
}

class RecordingListener : public engine::RunListener
{
public:
    void fileReached(const std::string &path) override { reached.push_back(path); }
    void patternMissing(const std::string &directory) override { missing.push_back(directory); }

    std::vector<std::string> reached;
    std::vector<std::string> missing;
};

// Inode, modification time and permission bits of a file, read by stat.
struct FileIdentity
{
    ino_t inode = 0;
    timespec modified{};
    mode_t mode = 0;
};

FileIdentity identityOf(const std::string &path)
{
    struct stat info;
    // A failed stat throws, so a check on a missing file fails the test rather than comparing
    // zeros.
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    return {info.st_ino, info.st_mtim, info.st_mode};
}

// The mode is not compared. A new inode, as from a replacing file, or a new modification time, as
// from a rewrite in place, makes the file differ.
bool sameFile(const FileIdentity &a, const FileIdentity &b)
{
    return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

// Each test gets a fresh directory and one listener. files is declared after posix because it is
// built on it, and members start in declaration order.
class ReplaceRunTest : public testing::Test
{
protected:
    engine::ReplaceRun run(const std::string &oldText, const std::string &newText)
    {
        return engine::ReplaceRun(files, oldText, newText, &listener);
    }

    TempDir dir;
    platform::PosixFileServices posix;
    FaultyFileServices files{posix};
    RecordingListener listener;
};

// The run reaches files in the order selected, not in name order. three.htm has no hit but still
// counts as done: hits are 1 + 2 + 1 = 4.
TEST_F(ReplaceRunTest, SelectedFilesInOrderWithTotals)
{
    const std::string one = dir.write("one.htm", "cat\r\ncat cat\r\n");
    const std::string two = dir.write("sub/two.txt", "dog\ncat");
    const std::string three = dir.write("three.htm", "no hit\r\n");
    const std::vector<std::string> selection = {two, one, three};

    engine::ReplaceRun r = run("cat", "lion");
    r.ReplaceSelected(selection);

    EXPECT_EQ(listener.reached, selection);
    EXPECT_EQ(r.report().hits, 4);
    EXPECT_EQ(r.report().filesDone, 3);
    EXPECT_TRUE(r.report().failed.empty());
    EXPECT_EQ(dir.read("one.htm"), "lion\r\nlion lion\r\n");
    EXPECT_EQ(dir.read("sub/two.txt"), "dog\nlion");
    EXPECT_EQ(dir.read("three.htm"), "no hit\r\n");
}

TEST_F(ReplaceRunTest, FileSelectedTwiceIsRewrittenTwice)
{
    const std::string path = dir.write("twice.htm", "a\r\n");
    const std::vector<std::string> selection = {path, path};

    // The second pass reads the first one's output: "a" becomes "ab", then that a becomes "ab"
    // again, giving "abb" with 2 hits.
    engine::ReplaceRun r = run("a", "ab");
    r.ReplaceSelected(selection);

    EXPECT_EQ(dir.read("twice.htm"), "abb\r\n");
    EXPECT_EQ(r.report().hits, 2);
    EXPECT_EQ(r.report().filesDone, 2);
}

TEST_F(ReplaceRunTest, NoSelectionTouchesNothing)
{
    dir.write("a.htm", "a");
    engine::ReplaceRun r = run("a", "b");
    r.ReplaceSelected({});
    EXPECT_EQ(r.report().hits, 0);
    EXPECT_EQ(r.report().filesDone, 0);
    EXPECT_EQ(dir.read("a.htm"), "a");
}

// The run keeps no scratch file of its own in the working directory, and a
// user's "tmp.tmp" beside the files is left alone.
TEST_F(ReplaceRunTest, WorkingDirectoryAndUsersTmpFileUntouched)
{
    TempDir workingDir;
    const std::filesystem::path previous = std::filesystem::current_path();
    // A fresh working directory makes any file the run leaves there visible. The old one is
    // restored before the checks.
    std::filesystem::current_path(workingDir.path());

    const std::string tmp = dir.write("tmp.tmp", "a user's a file");
    const FileIdentity tmpBefore = identityOf(tmp);
    const std::string page = dir.write("page.htm", "a\r\n");
    const std::vector<std::string> selection = {page};
    engine::ReplaceRun r = run("a", "b");
    r.ReplaceSelected(selection);
    // page.htm is done by both calls. filesDone is therefore 2, though the second pass finds only
    // "b".
    r.ReplaceInDirectory(dir.path(), "*.htm");

    std::filesystem::current_path(previous);
    EXPECT_EQ(r.report().filesDone, 2);
    EXPECT_EQ(dir.read("page.htm"), "b\r\n");
    EXPECT_TRUE(workingDir.allNames().empty());
    EXPECT_EQ(dir.read("tmp.tmp"), "a user's a file");
    EXPECT_TRUE(sameFile(identityOf(tmp), tmpBefore));
    // allNames lists the names in name order; tmp.tmp stays beside the page.
    EXPECT_EQ(dir.allNames(), (std::vector<std::string>{"page.htm", "tmp.tmp"}));
}

TEST_F(ReplaceRunTest, DirectoryWideTakesMatchingVisibleFilesOnly)
{
    dir.write("b.htm", "x OLD\r\n");
    dir.write("A.HTM", "OLD OLD\r\n");
    dir.write("c.html", "OLD\r\n");
    dir.write(".hidden.htm", "OLD\r\n");
    dir.write("sub/d.htm", "OLD\r\n");

    engine::ReplaceRun r = run("OLD", "NEW");
    // "*.htm" takes A.HTM whatever its case, but not c.html, a name starting with a dot or a file
    // in a subdirectory. Hits are 2 + 1 = 3.
    r.ReplaceInDirectory(dir.path(), "*.htm");

    EXPECT_EQ(listener.reached,
              (std::vector<std::string>{dir.path() + "A.HTM", dir.path() + "b.htm"}));
    EXPECT_EQ(r.report().hits, 3);
    EXPECT_EQ(r.report().filesDone, 2);
    EXPECT_EQ(dir.read("A.HTM"), "NEW NEW\r\n");
    EXPECT_EQ(dir.read("b.htm"), "x NEW\r\n");
    EXPECT_EQ(dir.read("c.html"), "OLD\r\n");
    EXPECT_EQ(dir.read(".hidden.htm"), "OLD\r\n");
    EXPECT_EQ(dir.read("sub/d.htm"), "OLD\r\n");
}

// "*.*" takes every name, so it would take a temporary file too if the
// listing could see one: each file must be read once, and nothing else.
TEST_F(ReplaceRunTest, EveryNamePatternNeverTakesATemporaryFile)
{
    const std::vector<std::string> names = {"a.htm", "b", "c.txt", "tmp.tmp"};
    for (const std::string &name : names)
        dir.write(name, "a\n");
    std::vector<std::string> read;
    // The hook sees each operation before it runs. It records each file read, relative to the
    // directory.
    files.before = [&](const char *operation, const std::string &path) {
        if (std::string_view(operation) == "readFile")
            read.push_back(path.substr(dir.path().size()));
    };

    engine::ReplaceRun r = run("a", "b");
    r.ReplaceInDirectory(dir.path(), "*.*");

    // Each of the four names is read exactly once, in name order, and no other file is read.
    EXPECT_EQ(read, names);
    EXPECT_EQ(r.report().filesDone, 4);
    EXPECT_EQ(dir.allNames(), names);
    for (const std::string &name : names)
        EXPECT_EQ(dir.read(name), "b\n") << name;
}

TEST_F(ReplaceRunTest, TreeWideRunsInPreOrderAndSkipsHiddenAndLinkedDirectories)
{
    for (const char *rel : {"index.htm", "A/index.htm", "A/A1/index.htm", "B/index.htm",
                            ".hidden/index.htm", "A/.git/index.htm"})
        dir.write(rel, "OLD\r\n");
    // C is a link to A. The walk must not enter it, or A's file would be done twice.
    std::filesystem::create_directory_symlink(dir.path() + "A", dir.path() + "C");

    engine::ReplaceRun r = run("OLD", "NEW");
    r.ReplaceInDirectory(dir.path(), "*.htm");
    r.ReplaceTree(dir.path(), "*.htm");

    const std::string top = dir.path();
    // The top index.htm is expected once, although both calls ran over the top directory. The list
    // also shows that the tree walk goes in pre-order, A then A/A1 then B, and that it skips
    // .hidden, A/.git and the link C.
    EXPECT_EQ(listener.reached,
              (std::vector<std::string>{top + "index.htm", top + "A/index.htm",
                                        top + "A/A1/index.htm", top + "B/index.htm"}));
    EXPECT_EQ(r.report().hits, 4);
    EXPECT_EQ(r.report().filesDone, 4);
    EXPECT_EQ(dir.read(".hidden/index.htm"), "OLD\r\n");
    EXPECT_EQ(dir.read("A/.git/index.htm"), "OLD\r\n");
}

TEST_F(ReplaceRunTest, EmptyPatternToldOncePerDirectoryOfTheTree)
{
    for (const char *rel : {"index.htm", "A/index.htm", "A/A1/index.htm", "B/index.htm"})
        dir.write(rel, "OLD\r\n");

    engine::ReplaceRun r = run("OLD", "NEW");
    r.ReplaceInDirectory(dir.path(), "");
    r.ReplaceTree(dir.path(), "");

    const std::string top = dir.path();
    // With an empty name pattern, each directory of the tree is named once, the top one included,
    // and no file is reached.
    EXPECT_EQ(listener.missing,
              (std::vector<std::string>{top, top + "A/", top + "A/A1/", top + "B/"}));
    EXPECT_TRUE(listener.reached.empty());
    EXPECT_EQ(r.report().filesDone, 0);
    EXPECT_EQ(dir.read("A/A1/index.htm"), "OLD\r\n");
}

TEST_F(ReplaceRunTest, PatternMatchingNothing)
{
    dir.write("a.txt", "OLD\r\n");
    dir.write("A/b.txt", "OLD\r\n");
    engine::ReplaceRun r = run("OLD", "NEW");
    r.ReplaceInDirectory(dir.path(), "*.htm");
    r.ReplaceTree(dir.path(), "*.htm");
    EXPECT_EQ(r.report().filesDone, 0);
    EXPECT_EQ(r.report().hits, 0);
    EXPECT_TRUE(r.report().failed.empty());
    EXPECT_EQ(dir.read("A/b.txt"), "OLD\r\n");
}

// A subdirectory that goes away while the walk is elsewhere in the tree
// does not stop its later siblings; its files were not done, and it is
// named.
TEST_F(ReplaceRunTest, DirectoriesMovedDuringTheWalk)
{
    for (const char *rel : {"A/A1/a.htm", "B/b.htm", "C/c.htm", "D/d.htm"})
        dir.write(rel, "OLD\r\n");
    // Right before A/ is listed, B is removed. Right before A/A1/ is listed, A is renamed to Z, so
    // A1 is gone from its listed path. C and D are untouched and still done.
    files.before = [&](const char *operation, const std::string &path) {
        if (std::string_view(operation) != "listFiles")
            return;
        if (path == dir.path() + "A/") {
            std::filesystem::remove_all(dir.path() + "B");
        } else if (path == dir.path() + "A/A1/") {
            std::filesystem::rename(dir.path() + "A", dir.path() + "Z");
        }
    };

    engine::ReplaceRun r = run("OLD", "NEW");
    r.ReplaceTree(dir.path(), "*.htm");

    EXPECT_EQ(listener.reached,
              (std::vector<std::string>{dir.path() + "C/c.htm", dir.path() + "D/d.htm"}));
    ASSERT_EQ(r.report().failed.size(), 2u);
    EXPECT_EQ(r.report().failed[0].path, dir.path() + "A/A1/");
    EXPECT_EQ(r.report().failed[0].reason, "removed or renamed during the run");
    EXPECT_EQ(r.report().failed[1].path, dir.path() + "B/");
    // The file under the renamed directory was never rewritten.
    EXPECT_EQ(dir.read("Z/A1/a.htm"), "OLD\r\n");
}

TEST_F(ReplaceRunTest, ReadOnlyFileIsReportedAndKept)
{
    const std::string locked = dir.write("a-locked.htm", "OLD\r\n");
    const std::string lockedClean = dir.write("b-locked-clean.htm", "clean\r\n");
    dir.write("c.htm", "OLD\r\n");
    ::chmod(locked.c_str(), 0444);
    ::chmod(lockedClean.c_str(), 0444);

    engine::ReplaceRun r = run("OLD", "NEW");
    r.ReplaceInDirectory(dir.path(), "*.htm");

    ASSERT_EQ(r.report().failed.size(), 1u);
    EXPECT_EQ(r.report().failed[0].path, locked);
    EXPECT_NE(r.report().failed[0].reason.find("read-only"), std::string::npos)
        << r.report().failed[0].reason;
    EXPECT_EQ(dir.read("a-locked.htm"), "OLD\r\n");
    // The mask keeps only the permission bits: the run must not leave the file with write
    // permission added.
    EXPECT_EQ(identityOf(locked).mode & 07777, 0444u);
    // A read-only file that would not change is no failure.
    EXPECT_EQ(r.report().filesDone, 2);
    EXPECT_EQ(r.report().hits, 1);
    EXPECT_EQ(dir.read("c.htm"), "NEW\r\n");
}

// Failures the tests cannot cause with permissions (they may run as root):
// each leaves its file as it was, is reported with its reason and the run
// goes on.
TEST_F(ReplaceRunTest, InjectedFailuresAreReportedAndTheOriginalsKept)
{
    struct Case
    {
        FaultyFileServices::Operation operation;
        std::string reason;
    };
    const Case cases[] = {
        {FaultyFileServices::Operation::Read, "cannot open: Permission denied"},
        {FaultyFileServices::Operation::Rewrite,
         "cannot create temporary file: Read-only file system"},
    };
    // Each case builds its own tree and services, apart from the fixture's. The injected reason
    // must come back word for word.
    for (const Case &c : cases) {
        TempDir tree;
        platform::PosixFileServices real;
        FaultyFileServices faulty(real);
        const std::string bad = tree.write("a.htm", "OLD\r\n");
        tree.write("b.htm", "OLD OLD\r\n");
        faulty.failOn(c.operation, bad, c.reason);

        engine::ReplaceRun r(faulty, "OLD", "NEW");
        r.ReplaceInDirectory(tree.path(), "*.htm");

        ASSERT_EQ(r.report().failed.size(), 1u) << c.reason;
        EXPECT_EQ(r.report().failed[0].path, bad);
        EXPECT_EQ(r.report().failed[0].reason, c.reason);
        EXPECT_EQ(tree.read("a.htm"), "OLD\r\n");
        EXPECT_EQ(tree.read("b.htm"), "NEW NEW\r\n");
        EXPECT_EQ(r.report().filesDone, 1);
        EXPECT_EQ(r.report().hits, 2);
        // No temporary file is left beside the two pages after the failure.
        EXPECT_EQ(tree.allNames(), (std::vector<std::string>{"a.htm", "b.htm"}));
    }
}

TEST_F(ReplaceRunTest, DirectoryThatCannotBeListedIsReported)
{
    dir.write("A/a.htm", "OLD\r\n");
    dir.write("B/b.htm", "OLD\r\n");
    // Listing A/ fails, so its file stays as it was while B is still done.
    files.failOn(FaultyFileServices::Operation::List, dir.path() + "A/",
                 "cannot list: Permission denied");

    engine::ReplaceRun r = run("OLD", "NEW");
    r.ReplaceTree(dir.path(), "*.htm");

    ASSERT_EQ(r.report().failed.size(), 1u);
    EXPECT_EQ(r.report().failed[0].path, dir.path() + "A/");
    EXPECT_EQ(dir.read("A/a.htm"), "OLD\r\n");
    EXPECT_EQ(dir.read("B/b.htm"), "NEW\r\n");
}

// After the walk listed them: a directory swapped for a link is named once,
// and so is one removed.
TEST_F(ReplaceRunTest, DirectorySwappedForALinkDuringTheRunIsNamed)
{
    dir.write("A/a.htm", "OLD\r\n");
    dir.write("A/deep/d.htm", "OLD\r\n");
    dir.write("B/b.htm", "OLD\r\n");
    dir.write("C/c.htm", "OLD\r\n");
    // Right before A/ is listed, A is moved aside and a link to a path that does not exist takes
    // its place. Right before C/ is listed, C is removed.
    files.before = [this](const char *operation, const std::string &path) {
        if (std::string(operation) != "listFiles")
            return;
        if (path == dir.path() + "A/") {
            std::filesystem::rename(dir.path() + "A", dir.path() + ".A-moved");
            std::filesystem::create_directory_symlink(dir.path() + "nowhere", dir.path() + "A");
        } else if (path == dir.path() + "C/") {
            std::filesystem::remove_all(dir.path() + "C");
        }
    };

    engine::ReplaceRun r = run("OLD", "NEW");
    r.ReplaceInDirectory(dir.path(), "*.htm");
    r.ReplaceTree(dir.path(), "*.htm");

    ASSERT_EQ(r.report().failed.size(), 2u);
    EXPECT_EQ(r.report().failed[0].path, dir.path() + "A/");
    EXPECT_EQ(r.report().failed[1].path, dir.path() + "C/");
    // Only B/b.htm is done. A's two files were moved aside before their listing, and the top
    // directory holds no page.
    EXPECT_EQ(r.report().filesDone, 1);
    EXPECT_EQ(dir.read("B/b.htm"), "NEW\r\n");
    EXPECT_EQ(dir.read(".A-moved/a.htm"), "OLD\r\n");
}

TEST_F(ReplaceRunTest, FileHoldingNulByteIsSkipped)
{
    // The explicit length keeps the bytes after the NUL, which a plain C string constructor would
    // drop.
    const std::string binary = std::string("OLD\r\x00\x01OLD\r", 9);
    const std::string path = dir.write("image.htm", binary);
    const FileIdentity before = identityOf(path);
    dir.write("page.htm", "OLD");

    engine::ReplaceRun r = run("OLD", "NEW");
    r.ReplaceInDirectory(dir.path(), "*.htm");

    // The file goes to skipped, not failed, and keeps its bytes and its identity. Only page.htm
    // counts as done, with 1 hit.
    ASSERT_EQ(r.report().skipped.size(), 1u);
    EXPECT_EQ(r.report().skipped[0].path, path);
    EXPECT_EQ(r.report().skipped[0].kind, engine::FileFailure::Kind::Skipped);
    EXPECT_EQ(dir.read("image.htm"), binary);
    EXPECT_TRUE(sameFile(identityOf(path), before));
    EXPECT_EQ(r.report().filesDone, 1);
    EXPECT_EQ(r.report().hits, 1);
}

// Rewriting a file that would not change costs the user its time stamp.
TEST_F(ReplaceRunTest, UnchangedFilesAreLeftAloneButCounted)
{
    const std::string clean = dir.write("a.htm", "no hit\r\nhere\r\n");
    const std::string same = dir.write("b.htm", "OLD\r\n");
    const std::string empty = dir.write("c.htm", "");
    const FileIdentity cleanBefore = identityOf(clean);
    const FileIdentity sameBefore = identityOf(same);
    const FileIdentity emptyBefore = identityOf(empty);

    // Replacing "OLD" with itself counts b.htm's hit but writes nothing. A file with no hit and an
    // empty file are also counted as done and left as they were.
    engine::ReplaceRun r = run("OLD", "OLD");
    r.ReplaceInDirectory(dir.path(), "*.htm");

    EXPECT_EQ(r.report().filesDone, 3);
    EXPECT_EQ(r.report().hits, 1);
    EXPECT_TRUE(sameFile(identityOf(clean), cleanBefore));
    EXPECT_TRUE(sameFile(identityOf(same), sameBefore));
    EXPECT_TRUE(sameFile(identityOf(empty), emptyBefore));
}

} // namespace
