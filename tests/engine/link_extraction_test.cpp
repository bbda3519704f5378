/*
 * Tests the link mapper, which finds link openings in page text, hands each link text to a
 * listener as a map line and keeps running counts of files searched, files with links and links
 * found. Recorder turns every listener call into one string, so a test can compare the map and
 * also the order of effects. The fixture seeds a mapper's starting counters through start() and
 * copies its final counters back through take(). One table of tag cases drives two kinds of run: a
 * whole-text scan through ExtractLinks, and directory runs that read files in small pieces, either
 * held whole or scanned as read. Both kinds must give the same results. Further tests cover tree
 * order, failures that do not stop a run, and the order of listener calls.
 */
#include "engine/links/link_extraction.h"
#include "platform/fs/posix_file_services.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/small_pieces.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::FaultyFileServices;
using testsupport::TempDir;
using Lines = std::vector<std::string>;

// Records every effect as one text, so a test can check their order too,
// and builds the map from the lines reported.
class Recorder : public engine::MapListener
{
public:
    std::vector<std::string> events;
    std::string map;

    void fileReached(const std::string &fullPath) override { events.push_back("file " + fullPath); }
    void filesSearchedChanged(std::int64_t count) override
    {
        events.push_back("searched " + std::to_string(count));
    }
    void linksFoundChanged(std::int64_t count) override
    {
        events.push_back("links " + std::to_string(count));
    }
    void mapLineAppended(std::string_view fullPath, std::string_view linkText) override
    {
        // Only the slice that appendMapLine adds goes into the event, so the event holds the exact
        // line with its CR LF, e.g. "line /p.htm: x\r\n".
        const std::size_t start = map.size();
        engine::appendMapLine(map, fullPath, linkText);
        events.push_back("line " + map.substr(start));
    }
    void filesWithLinksChanged(std::int64_t count) override
    {
        events.push_back("with " + std::to_string(count));
    }
    void fileFailed(const engine::FileFailure &failure) override
    {
        events.push_back("not read " + failure.path + ": " + failure.reason);
    }
    void directoryDone(const std::string &dir) override { events.push_back("done " + dir); }
};

class LinkMapperTest : public testing::Test
{
protected:
    platform::PosixFileServices files;
    std::int64_t searched = 0;
    std::int64_t withLinks = 0;
    std::int64_t links = 0;
    Recorder recorder;

    // The counters a mapper starts from, and those it ended with.
    engine::MapReport start() const { return {searched, withLinks, links, {}}; }
    // Copies all three counters out of the mapper's report, so tests assert on the fixture fields
    // and a later mapper can start from them.
    void take(const engine::LinkMapper &mapper)
    {
        searched = mapper.report().filesSearched;
        withLinks = mapper.report().filesWithLinks;
        links = mapper.report().linksFound;
    }
};

// Builds the map expected for one file: one "path: text" line per link text, each ended by CR LF,
// or an empty string when there are no texts.
std::string mapOf(const std::string &path, const Lines &texts)
{
    std::string map;
    for (const std::string &text : texts)
        map += path + ": " + text + "\r\n";
    return map;
}

// The tag rules, file by file.
struct LinkCase
{
    const char *name;
    std::string file;
    Lines texts;    // link texts, in order
    bool completes; // false: the scan stopped at a bad tag
};
// Read together, the cases show the rules. An opening is "<a href" in all lower or all upper case
// with exactly one blank. The character after it is skipped whatever it is, and the link text runs
// to the next ">". A ">" in that skipped place, or text ending before the closing ">", stops the
// scan as not completed. CR is dropped while a lone LF stays. The scan resumes right after an
// opening, so an opening inside a link text is found again.
const LinkCase linkCases[] = {
    {"quoted", R"(<a href="x.htm">)", {R"("x.htm")"}, true},
    {"blanks around =", R"(<a href = "x">)", {R"(= "x")"}, true},
    {"unquoted", "<a href=x.htm>", {"x.htm"}, true},
    {"upper case", R"(<A HREF="Y.HTM">)", {R"("Y.HTM")"}, true},
    {"empty link text", "<a href=>", {""}, true},
    {"> as 8th character", "<a href>", {}, false},
    {"no > after a later tag",
     R"(<a href="a.htm">x</a> <a href="x.htm" and no end)",
     {R"("a.htm")"},
     false},
    {"mixed case A href", R"(<A href="x">)", {}, true},
    {"mixed case a Href", R"(<a Href="x">)", {}, true},
    {"two blanks", R"(<a  href="x">)", {}, true},
    {"tab", "<a\thref=\"x\">", {}, true},
    {"only 7 characters decide", R"(<a hrefx="y">)", {R"(="y")"}, true},
    {"two tags in a row", R"(<a href="a"><a href="b">)", {R"("a")", R"("b")"}, true},
    {"nested opening", "<a href=<a href=x>", {"<a href=x", "x"}, true},
    {"nested opening too short", "<a href=<a href>", {"<a href"}, false},
    {"tag broken over CR LF lines", "<p><a\r\n href=\"x\">\r\n", {R"("x")"}, true},
    {"lone LF stays in the text", "<a href=\"x\ny\">\n<a href=z>\n", {"\"x\ny\"", "z"}, true},
    {"CR alone ends a line", "<a href=\"x\ry\">", {R"("xy")"}, true},
    {"empty lines between the halves", "<a\r\n\r\r\n href=x>", {"x"}, true},
    {"LF before CR stays", "<a href=\"x\n\ry\">", {"\"x\ny\""}, true},
    {"empty file", "", {}, true},
    {"opening cut at the end", "text <a hre", {}, true},
    {"opening at the very end", "text <a href", {}, false},
    {"tag after a long stretch", std::string(100, 'x') + "<a href=far>", {"far"}, true},
    {"tag across a 16-byte step",
     std::string(15, 'x') + "<a href=b>" + std::string(30, 'y'),
     {"b"},
     true},
    {"many tags, one link",
     "<p><b><i>x</i></b></p><abbr><area><A HREF=z></A><address>",
     {"z"},
     true},
    {"opening at the end of a long text", std::string(40, 'x') + "<a href", {}, false},
    {"opening cut at the end of a long text", std::string(40, 'x') + "<a hre", {}, true},
    {"three links",
     "<a href=1>one</a>\r\n<A HREF=2>two</A>\r\n<a href=3>three</a>\r\n",
     {"1", "2", "3"},
     true},
};

TEST_F(LinkMapperTest, ExtractsLinkTextsByTheTagRules)
{
    const std::string path = "/site/dir/page.htm";
    for (const LinkCase &c : linkCases) {
        SCOPED_TRACE(c.name);
        // Seeding the map and two counters shows that lines are appended after existing text and
        // that counts go on from the start values, e.g. two texts take links from 10 to 12.
        recorder.map = "earlier line\r\n";
        links = 10;
        withLinks = 5;
        engine::LinkMapper mapper(files, recorder, start());

        EXPECT_EQ(mapper.ExtractLinks(c.file, path), c.completes);
        take(mapper);
        EXPECT_EQ(recorder.map, "earlier line\r\n" + mapOf(path, c.texts));
        EXPECT_EQ(links, 10 + static_cast<std::int64_t>(c.texts.size()));
        // A file counts once only if its scan completed and found a text: "no > after a later tag"
        // finds one text yet adds 0 here.
        EXPECT_EQ(withLinks, 5 + (c.completes && !c.texts.empty() ? 1 : 0));
        // ExtractLinks alone scans text; only a directory run counts searched files.
        EXPECT_EQ(searched, 0) << "files searched belong to the directory run";
    }
}

// The same rules for a file read in small pieces, held whole or, past the
// limit, scanned as it is read: an opening, a CR LF or a link text may lie
// across pieces, and the listener hears the same as from a whole read.
TEST_F(LinkMapperTest, FileReadInPiecesFollowsTheSameRules)
{
    TempDir site;
    // Limit 0 forces the scan-as-read path, while the default limit is the other path, so each
    // piece size is tried both ways.
    const std::size_t limits[] = {0, engine::LinkMapper::defaultWholeFileLimit};
    for (const LinkCase &c : linkCases) {
        SCOPED_TRACE(c.name);
        // Every case writes the same name, so the directory holds one page and each run maps only
        // this case's text.
        const std::string path = site.write("page.htm", c.file);
        Recorder whole;
        // The reference run reads through the plain file services with the default limit.
        engine::LinkMapper(files, whole).MapDirectory(site.path(), "*.htm");
        EXPECT_EQ(whole.map, mapOf(path, c.texts));
        // These sizes split the 7-character opening, a CR LF pair and the link texts at different
        // offsets.
        for (const std::size_t pieceSize : {1, 2, 3, 8, 17}) {
            for (const std::size_t limit : limits) {
                testsupport::SmallPieces pieces(files, pieceSize);
                Recorder inPieces;
                engine::LinkMapper mapper(pieces, inPieces, {}, limit);
                mapper.MapDirectory(site.path(), "*.htm");
                EXPECT_EQ(inPieces.events, whole.events)
                    << "pieces of " << pieceSize << ", limit " << limit;
                // The bool on the right converts to 0 or 1, the count for a single file.
                EXPECT_EQ(mapper.report().filesWithLinks, c.completes && !c.texts.empty());
            }
        }
    }
}

// Random runs of openings, ">" and line ends, scanned as they are read in
// random pieces, against the scan of the whole text.
TEST_F(LinkMapperTest, ScanAsReadAgreesWithTheWholeTextOnRandomFiles)
{
    // Partial openings, a bare "<a" and both line ends let random joins build openings broken by
    // line ends, cut off at the end, or with ">" in the skipped place.
    const std::string fragments[] = {"<a href=", "<A HREF", "<a hre", "<a", ">",
                                     "\r",       "\n",      "\r\n",   "x",  " "};
    TempDir site;
    // A fixed seed gives the same 500 files on every run, so a failure repeats.
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        std::string file;
        // Between 0 and 11 fragments, so an empty file is among the inputs.
        for (int count = random() % 12; count > 0; --count)
            file += fragments[random() % std::size(fragments)];
        const std::string path = site.write("page.htm", file);
        Recorder whole;
        engine::LinkMapper wholeMapper(files, whole);
        // The whole-text scan is the reference; it counts no searched files, so only links and
        // files with links are compared.
        const bool completes = wholeMapper.ExtractLinks(file, path);

        const std::size_t pieceSize = 1 + random() % 5;
        testsupport::SmallPieces pieces(files, pieceSize);
        Recorder asRead;
        engine::LinkMapper mapper(pieces, asRead, {}, 0);
        mapper.MapDirectory(site.path(), "*.htm");
        const std::string what =
            testing::PrintToString(file) + " in pieces of " + std::to_string(pieceSize);
        // ASSERT ends the test at the first failing round, and the message shows the file escaped
        // along with its piece size.
        ASSERT_EQ(asRead.map, whole.map) << what;
        ASSERT_EQ(mapper.report().linksFound, wholeMapper.report().linksFound) << what;
        ASSERT_EQ(mapper.report().filesWithLinks, wholeMapper.report().filesWithLinks) << what;
        ASSERT_EQ(mapper.report().filesWithLinks, completes && !whole.map.empty()) << what;
    }
}

// Notes how many bytes the reader was handed when the first map line came.
class Handed : public testsupport::SmallPieces
{
public:
    using SmallPieces::SmallPieces;
    // Running total of bytes handed to the sink over every read.
    std::size_t handed = 0;

    // Counts each piece before forwarding it and returns the sink's answer, so a sink that stops
    // the read still stops it.
    bool readChunks(const std::string &path, const std::function<bool(std::string_view)> &sink,
                    std::string &error) override
    {
        return SmallPieces::readChunks(
            path,
            [&](std::string_view piece) {
                handed += piece.size();
                return sink(piece);
            },
            error);
    }
};

class FirstLine : public Recorder
{
public:
    explicit FirstLine(const Handed &files)
        : m_files(files)
    {
    }
    void mapLineAppended(std::string_view fullPath, std::string_view linkText) override
    {
        // The map is empty only before the first line, because the base call that appends it comes
        // after this check.
        if (map.empty())
            handedAtFirstLine = m_files.handed;
        Recorder::mapLineAppended(fullPath, linkText);
    }
    std::size_t handedAtFirstLine = 0;

private:
    // Held by reference, so the Handed services must outlive this listener.
    const Handed &m_files;
};

// A file past the limit is not held whole: its first link reaches the
// listener while most of the file is still unread, and the links still come
// whole and in order.
TEST_F(LinkMapperTest, FilePastTheLimitIsMappedAsItIsRead)
{
    TempDir site;
    const std::string longLink = "<a href=" + std::string(3000, 'l') + ">";
    // 14 + 20000 + 3009 + 20000 + 15 = 43038 bytes, far past the 1024-byte limit used below.
    const std::string file = "<a href=first>" + std::string(20000, 'x') + longLink +
                             std::string(20000, 'y') + "<A HREF=last>\r\n";
    const std::string path = site.write("big.htm", file);
    Handed handed(files, 64);
    FirstLine listener(handed);
    // With 64-byte pieces, the 3000-character link spans dozens of pieces and must come out as one
    // text.
    engine::LinkMapper mapper(handed, listener, {}, 1024);
    mapper.MapDirectory(site.path(), "*.htm");
    EXPECT_EQ(listener.map, mapOf(path, {"first", std::string(3000, 'l'), "last"}));
    EXPECT_EQ(mapper.report().filesWithLinks, 1);
    EXPECT_GT(listener.handedAtFirstLine, 0u);
    // A file gathered whole would report all 43038 bytes handed before its first line; under half
    // shows the line came during the read.
    EXPECT_LT(listener.handedAtFirstLine, file.size() / 2);
}

TEST_F(LinkMapperTest, MapsATreeInPreOrderWithFullPaths)
{
    TempDir site;
    site.write("top.htm", "<a href=t>");
    site.write("B/b.htm", "<a href=b>");
    site.write("A/a.html", "<a href=a>");
    // deep.HTM matches "*.htm*" just as a.html does, so in this run the pattern match ignores
    // case.
    site.write("A/A1/deep.HTM", "<a href=a1>");
    site.write("A/skip.txt", "<a href=no>");
    const std::string top = site.path();

    engine::LinkMapper mapper(files, recorder, start());
    mapper.MapDirectory(top, "*.htm*");
    // MapDirectory covers the top directory's own files and MapTree its subdirectories; top.htm
    // appears once and four files are searched.
    mapper.MapTree(top, "*.htm*");
    take(mapper);

    // A and its child A1 come before B although B was written first: each subtree is finished
    // before the next sibling.
    EXPECT_EQ(recorder.map, top + "top.htm: t\r\n" + top + "A/a.html: a\r\n" + top +
                                "A/A1/deep.HTM: a1\r\n" + top + "B/b.htm: b\r\n");
    EXPECT_EQ(searched, 4);
    EXPECT_EQ(withLinks, 4);
    EXPECT_EQ(links, 4);
    std::vector<std::string> done;
    for (const std::string &event : recorder.events)
        if (event.rfind("done ", 0) == 0)
            done.push_back(event.substr(5));
    // Every directory path ends in "/", the top one included.
    EXPECT_EQ(done, (std::vector<std::string>{top, top + "A/", top + "A/A1/", top + "B/"}));
}

TEST_F(LinkMapperTest, GoesOnPastFilesAndDirectoriesThatFail)
{
    TempDir site;
    site.write("1.htm", "<a href=one>");
    site.write("2.htm", "<a href=two>");
    // Ends with an opening that has nothing after "<a href", so the scan stops after keeping
    // "kept".
    site.write("3.htm", "<a href=kept> <a href");
    site.write("4.htm", "<a\r\n href=four>\r\n");
    site.write("Locked/x.htm", "<a href=x>");
    site.write("Open/y.htm", "<a href=y>");
    const std::string top = site.path();
    // Wraps the real services: one file read and one directory listing fail with the given
    // reasons.
    FaultyFileServices faulty(files);
    faulty.failOn(FaultyFileServices::Operation::Read, top + "2.htm", "Permission denied");
    faulty.failOn(FaultyFileServices::Operation::List, top + "Locked/", "Permission denied");

    engine::LinkMapper mapper(faulty, recorder, start());
    mapper.MapDirectory(top, "*.htm");
    mapper.MapTree(top, "*.htm");
    take(mapper);

    // 2.htm is searched but adds nothing; 3.htm keeps its first link but is
    // not a file with links; the locked directory adds nothing.
    EXPECT_EQ(recorder.map, top + "1.htm: one\r\n" + top + "3.htm: kept\r\n" + top +
                                "4.htm: four\r\n" + top + "Open/y.htm: y\r\n");
    // 1.htm to 4.htm and Open/y.htm; 2.htm counts although its read failed.
    EXPECT_EQ(searched, 5);
    // 1.htm, 4.htm and Open/y.htm; 3.htm did not complete and 2.htm gave nothing.
    EXPECT_EQ(withLinks, 3);
    // one, kept, four and y.
    EXPECT_EQ(links, 4);
    // Both failures reach the listener with their reasons, each before the
    // end of its directory.
    std::vector<std::string> notRead;
    for (std::size_t i = 0; i < recorder.events.size(); ++i) {
        if (recorder.events[i].rfind("not read ", 0) != 0)
            continue;
        notRead.push_back(recorder.events[i]);
        // A failure is never the last event, since its directory's done follows.
        ASSERT_LT(i + 1, recorder.events.size());
        // A file failure is followed by the next file reached or by the directory's done; the
        // locked directory's failure is followed by its done.
        const bool fileThenNext = recorder.events[i + 1].rfind("file ", 0) == 0;
        const bool dirThenDone = recorder.events[i + 1].rfind("done ", 0) == 0;
        EXPECT_TRUE(fileThenNext || dirThenDone) << recorder.events[i + 1];
    }
    EXPECT_EQ(notRead,
              (std::vector<std::string>{"not read " + top + "2.htm: Permission denied",
                                        "not read " + top + "Locked/: Permission denied"}));
    // And the report keeps them, in the same order.
    ASSERT_EQ(mapper.report().failed.size(), 2u);
    EXPECT_EQ(mapper.report().failed[0].path, top + "2.htm");
    EXPECT_EQ(mapper.report().failed[1].path, top + "Locked/");
}

TEST_F(LinkMapperTest, ReportsEffectsInOrderAndCountsOnFromTheirValues)
{
    TempDir site;
    site.write("a.htm", "<a href=1><a href=2>");
    searched = 7;
    withLinks = 3;
    links = 20;
    engine::LinkMapper mapper(files, recorder, start());
    mapper.MapDirectory(site.path(), "*.htm");
    take(mapper);
    EXPECT_EQ(searched, 8);
    EXPECT_EQ(withLinks, 4);
    EXPECT_EQ(links, 22);
    // Per file: reached, then the searched count, then for each link the raised link count before
    // its map line, then the files-with-links count, and last the directory's done.
    const std::vector<std::string> expected = {
        "file " + site.path() + "a.htm",
        "searched 8",
        "links 21",
        "line " + site.path() + "a.htm: 1\r\n",
        "links 22",
        "line " + site.path() + "a.htm: 2\r\n",
        "with 4",
        "done " + site.path(),
    };
    EXPECT_EQ(recorder.events, expected);
}

} // namespace
