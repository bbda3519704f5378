/*
 * Tests the link page writer. It lists the files in a directory that match a pattern and writes an
 * HTML page, with one list item per name, at the directory path plus the page name. It returns a
 * report of the page path, the link count and any failures. ListedNames stands in for the file
 * services: it returns fixed names in their given order and keeps the written bytes, so a page can
 * be compared exactly. LinkPageOnDisk runs the same writer against a temporary directory.
 * crlfLines and splitCrlf convert between line lists and CR LF text so tests can compare line by
 * line.
 */
#include "engine/links/link_page.h"

#include "platform/fs/posix_file_services.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every line, the last included, ends in CR LF, as on the written page.
std::string crlfLines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

std::vector<std::string> splitCrlf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each pass takes the text up to the next CR LF and moves start past the pair.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // start reaches the end only when the text is empty or ends in CR LF; any trailing text
    // without one is dropped from the result and fails the test.
    EXPECT_EQ(start, text.size()) << "the last line lacks its CR LF";
    return lines;
}

// Lists the names it was given, in their order, and keeps what is written
// instead of touching the disk.
class ListedNames : public engine::FileServices
{
public:
    // Returned by every listing whatever the pattern, so the page shows exactly these names in
    // this order.
    std::vector<std::string> names;
    std::vector<std::string> listedDirs;
    std::vector<std::string> writtenPaths;
    // Holds only the bytes of the latest write.
    std::string written;

    bool listFiles(const std::string &dir, const std::string &, std::vector<std::string> &out,
                   std::string &) override
    {
        listedDirs.push_back(dir);
        out = names;
        return true;
    }
    bool listSubdirectories(const std::string &, std::vector<std::string> &, std::string &) override
    {
        return true;
    }
    bool isDirectory(const std::string &) override { return true; }
    // Reads and rewrites return false, so these services answer only listing and whole writes.
    bool readFile(const std::string &, std::string &, std::string &) override { return false; }
    bool readChunks(const std::string &, const std::function<bool(std::string_view)> &,
                    std::string &) override
    {
        return false;
    }
    bool rewriteFile(const std::string &, std::string_view, std::string &) override
    {
        return false;
    }
    bool writeFile(const std::string &path, std::string_view bytes, std::string &) override
    {
        writtenPaths.push_back(path);
        written.assign(bytes);
        return true;
    }
    std::unique_ptr<engine::RewriteBatch> startRewrites(const std::string &) override
    {
        ADD_FAILURE() << "a page is written whole, never rewritten in a run";
        return nullptr;
    }
};

// Pattern "*.htm" and page name "Pagelist.htm" are fixed; a plain RunListener is passed because
// these tests do not inspect events.
engine::LinkPageReport writePage(engine::FileServices &files, const std::string &dir,
                                 const std::string &title = "Current Files")
{
    engine::RunListener quiet;
    return engine::WriteLinkPage(files, dir, "*.htm", "Pagelist.htm", title, quiet);
}

TEST(LinkPage, TwoFilesGiveTheSixteenLinePageByteForByte)
{
    ListedNames files;
    files.names = {"a.htm", "b.htm"};
    const engine::LinkPageReport report = writePage(files, "/web/");

    const std::string expected = crlfLines({
        "<html><head><title>Current Files</title></head>",
        "",
        "<body bgcolor=\"#ffffff\">",
        "",
        "<center><font face=\"Arial\" size=\"4\">Current Files</font></center>",
        "<hr width=45%>",
        "",
        "<font face=\"Arial\"size=\"2\">",
        "",
        "<ol>",
        "  <li><a href=\"a.htm\">a.htm</a>",
        "  <li><a href=\"b.htm\">b.htm</a>",
        "</ol>",
        "",
        "</font>",
        "</body></html>",
    });
    // The message reads failed.front() only when the assertion fails, that is, when the report
    // holds a failure.
    ASSERT_TRUE(report.ok()) << report.failed.front().reason;
    EXPECT_EQ(files.written, expected);
    // 269 bytes of text over 16 lines plus 16 CR LF pairs; each list item is 31 bytes.
    EXPECT_EQ(files.written.size(), 301u);
    EXPECT_EQ(files.writtenPaths, std::vector<std::string>{"/web/Pagelist.htm"});
    EXPECT_EQ(files.listedDirs, std::vector<std::string>{"/web/"});
    EXPECT_EQ(report.pagePath, "/web/Pagelist.htm");
    EXPECT_EQ(report.linkCount, 2u);
}

TEST(LinkPage, NoMatchingFileGivesAnEmptyListOfFourteenLines)
{
    ListedNames files;
    ASSERT_TRUE(writePage(files, "/web/").ok());

    const std::vector<std::string> lines = splitCrlf(files.written);
    // The 16-line page less its two items: "<ol>" at index 9, "</ol>" right after it.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[9], "<ol>");
    EXPECT_EQ(lines[10], "</ol>");
    EXPECT_EQ(lines[13], "</body></html>");
}

TEST(LinkPage, TitlesAndNamesGoInAsTypedExceptMarkupInNames)
{
    struct Case
    {
        const char *what;
        std::string title;
        std::vector<std::string> names;
        std::vector<std::string> items;
    };
    // The title goes in unchanged even with "&" and "<", while names have &, <, > and " replaced
    // by entities in both the href and the shown text. Other bytes, such as UTF-8, an apostrophe
    // or "%20", pass through, and names keep their listed order.
    const Case cases[] = {
        {"empty title", "", {"a.htm"}, {"  <li><a href=\"a.htm\">a.htm</a>"}},
        {"markup in the title", "R&D <Site>", {}, {}},
        {"blanks and no extension",
         "Files",
         {"my page.htm", "README"},
         {"  <li><a href=\"my page.htm\">my page.htm</a>", "  <li><a href=\"README\">README</a>"}},
        {"markup in a name",
         "Files",
         {"a&b<c>\"d\".htm"},
         {"  <li><a href=\"a&amp;b&lt;c&gt;&quot;d&quot;.htm\">"
          "a&amp;b&lt;c&gt;&quot;d&quot;.htm</a>"}},
        {"a crafted name cannot close the tag",
         "Files",
         {"x\"><script>.htm"},
         {"  <li><a href=\"x&quot;&gt;&lt;script&gt;.htm\">x&quot;&gt;&lt;script&gt;.htm</a>"}},
        {"other bytes unchanged",
         "Caf\xc3\xa9 's",
         {"caf\xc3\xa9's %20.htm"},
         {"  <li><a href=\"caf\xc3\xa9's %20.htm\">caf\xc3\xa9's %20.htm</a>"}},
        {"listing order, not sorted",
         "Files",
         {"b.htm", "A.htm", "a.htm"},
         {"  <li><a href=\"b.htm\">b.htm</a>", "  <li><a href=\"A.htm\">A.htm</a>",
          "  <li><a href=\"a.htm\">a.htm</a>"}},
    };
    for (const Case &c : cases) {
        ListedNames files;
        files.names = c.names;
        ASSERT_TRUE(writePage(files, "/web/", c.title).ok()) << c.what;

        const std::vector<std::string> lines = splitCrlf(files.written);
        // Fourteen fixed lines plus one per item.
        ASSERT_EQ(lines.size(), 14 + c.items.size()) << c.what;
        EXPECT_EQ(lines[0], "<html><head><title>" + c.title + "</title></head>") << c.what;
        EXPECT_EQ(lines[4],
                  "<center><font face=\"Arial\" size=\"4\">" + c.title + "</font></center>")
            << c.what;
        // Items start at index 10, right after "<ol>".
        const std::vector<std::string> items(lines.begin() + 10,
                                             lines.begin() + 10 + c.items.size());
        EXPECT_EQ(items, c.items) << c.what;
        EXPECT_EQ(lines[10 + c.items.size()], "</ol>") << c.what;
    }
}

TEST(LinkPage, ListenerHearsEachListedFullPathInOrder)
{
    ListedNames files;
    files.names = {"b.htm", "a.htm"};
    struct Heard : engine::RunListener
    {
        std::vector<std::string> paths;
        void fileReached(const std::string &path) override { paths.push_back(path); }
    } listener;
    const engine::LinkPageReport report =
        engine::WriteLinkPage(files, "/", "*.htm", "index.htm", "t", listener);
    const std::vector<std::string> &heard = listener.paths;

    ASSERT_TRUE(report.ok());
    // Each name reaches the listener as the directory plus the name, in listing order.
    EXPECT_EQ(heard, (std::vector<std::string>{"/b.htm", "/a.htm"}));
    // The root's separator is not doubled.
    EXPECT_EQ(files.writtenPaths, std::vector<std::string>{"/index.htm"});
}

class LinkPageOnDisk : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    platform::PosixFileServices disk;
};

TEST_F(LinkPageOnDisk, FirstRunLeavesItsOwnPageOutAndTheNextListsIt)
{
    dir.write("a.htm", "x");
    dir.write("notes.txt", "x");

    // The first run lists before it writes, so its own page is not on it; notes.txt does not match
    // "*.htm". That gives 15 lines, 14 plus one item.
    ASSERT_TRUE(writePage(disk, dir.path(), "First").ok());
    std::vector<std::string> lines = splitCrlf(dir.read("Pagelist.htm"));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[10], "  <li><a href=\"a.htm\">a.htm</a>");

    // The second run replaces the page without asking and finds the first one.
    const engine::LinkPageReport again = writePage(disk, dir.path(), "Second");
    ASSERT_TRUE(again.ok()) << again.failed.front().reason;
    EXPECT_EQ(again.linkCount, 2u);
    lines = splitCrlf(dir.read("Pagelist.htm"));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "<html><head><title>Second</title></head>");
    EXPECT_EQ(lines[10], "  <li><a href=\"a.htm\">a.htm</a>");
    EXPECT_EQ(lines[11], "  <li><a href=\"Pagelist.htm\">Pagelist.htm</a>");
    // The two runs leave exactly these three names in the directory.
    EXPECT_EQ(dir.allNames(), (std::vector<std::string>{"Pagelist.htm", "a.htm", "notes.txt"}));
}

TEST_F(LinkPageOnDisk, FailuresComeBackWithTheirReasonAndWriteNothing)
{
    dir.write("a.htm", "x");
    const std::string page = dir.path() + "Pagelist.htm";

    testsupport::FaultyFileServices unwritable(disk);
    // The write failure comes back with the page path and reason, and pagePath is still set.
    unwritable.failOn(testsupport::FaultyFileServices::Operation::Write, page, "disk full");
    engine::LinkPageReport report = writePage(unwritable, dir.path());
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_TRUE(report.pageUnwritten());
    EXPECT_EQ(report.failed[0].path, page);
    EXPECT_EQ(report.failed[0].reason, "disk full");
    EXPECT_EQ(report.pagePath, page);

    testsupport::FaultyFileServices unlistable(disk);
    // The listing failure is recorded against the directory, and pageUnwritten is false for it.
    unlistable.failOn(testsupport::FaultyFileServices::Operation::List, dir.path(), "gone");
    report = writePage(unlistable, dir.path());
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_FALSE(report.pageUnwritten());
    EXPECT_EQ(report.failed[0].path, dir.path());
    EXPECT_EQ(report.failed[0].reason, "gone");

    // Neither run leaves a page on disk, so a failed listing writes nothing.
    EXPECT_EQ(dir.allNames(), std::vector<std::string>{"a.htm"});
}

} // namespace
