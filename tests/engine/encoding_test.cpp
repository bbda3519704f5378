// Pages in their own encodings: which one a file is in, and texts typed in
// UTF-8 found and replaced as the file holds them, every other byte kept.
#include "engine/jobs/replace_job.h"
#include "engine/runs/replace.h"
#include "engine/runs/search.h"
#include "engine/text/encoding.h"

#include "platform/fs/posix_file_services.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::TextEncoding;
using testsupport::TempDir;

// One head of bytes to decide on: whole says whether it is the entire file, isPage whether
// declarations count, and byteOrderMark is the expected mark length, 3 for UTF-8 and 2 for UTF-16.
struct Decision
{
    const char *what;
    std::string head;
    bool whole;
    bool isPage;
    const char *name;
    std::size_t byteOrderMark;
};

// The rows show the order of the rules: a byte order mark wins; then, in a page, a declaration in
// the first 1,024 bytes outside comments, with latin1 read as windows-1252 and a declared UTF-16
// read as UTF-8; then valid UTF-8; then windows-1252.
TEST(decideEncoding, FollowsTheBrowsersRule)
{
    // 1,100 blanks push the declaration that follows past the 1,024 bytes that are searched.
    const std::string padding(1100, ' ');
    // A lead byte at the end of a piece may still be completed by the next piece, so the head
    // stays UTF-8; at the end of the whole file it cannot be completed, and the head falls to
    // windows-1252.
    const std::vector<Decision> cases = {
        {"ASCII alone", "<p>plain</p>\r\n", true, true, "UTF-8", 0},
        {"valid UTF-8", "<p>caf\xC3\xA9</p>", true, true, "UTF-8", 0},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF<p>caf\xE9</p>", true, true, "UTF-8", 3},
        {"UTF-16LE byte order mark", std::string("\xFF\xFE<\0p\0", 6), true, true, "UTF-16LE", 2},
        {"UTF-16BE byte order mark", std::string("\xFE\xFF\0<\0p", 6), true, true, "UTF-16BE", 2},
        {"latin1 declared means windows-1252", "<meta charset=\"latin1\"><p>caf\xE9", true, true,
         "windows-1252", 0},
        {"http-equiv declaration",
         "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; "
         "charset=ISO-8859-15'>\xA4",
         true, true, "ISO-8859-15", 0},
        {"declared UTF-8 wins over its bytes", "<meta charset=utf-8>caf\xE9", true, true, "UTF-8",
         0},
        {"declared UTF-16 in a page read as bytes", "<meta charset=\"utf-16\">caf\xC3\xA9", true,
         true, "UTF-8", 0},
        {"Shift_JIS declared", "<meta charset=shift_jis>\x83\x41", true, true, "Shift_JIS", 0},
        {"no declaration, not UTF-8", "<p>caf\xE9</p>", true, true, "windows-1252", 0},
        {"declaration in a comment", "<!-- <meta charset=koi8-r> -->caf\xE9", true, true,
         "windows-1252", 0},
        {"declaration past 1,024 bytes", padding + "<meta charset=koi8-r>caf\xE9", true, true,
         "windows-1252", 0},
        {"a file that is not a page declares nothing", "<meta charset=koi8-r>\xC3\xA9", true, false,
         "UTF-8", 0},
        {"a character cut at the end of a piece", "caf\xC3", false, true, "UTF-8", 0},
        {"the same at the end of the file", "caf\xC3", true, true, "windows-1252", 0},
        {"an encoded surrogate is not UTF-8", "\xED\xA0\x80", true, true, "windows-1252", 0},
    };
    for (const Decision &c : cases) {
        const TextEncoding encoding = engine::decideEncoding(c.head, c.whole, c.isPage);
        EXPECT_EQ(encoding.name, c.name) << c.what;
        EXPECT_EQ(encoding.byteOrderMark, c.byteOrderMark) << c.what;
    }
}

// The fourth argument takes the place of windows-1252 when the bytes are not UTF-8 and nothing is
// declared; valid UTF-8 still wins, and the name comes back as "ISO-8859-2".
TEST(decideEncoding, TheFallbackIsTheCallers)
{
    EXPECT_EQ(engine::decideEncoding("caf\xE9", true, true, "iso-8859-2").name, "ISO-8859-2");
    EXPECT_EQ(engine::decideEncoding("caf\xC3\xA9", true, true, "iso-8859-2").name, "UTF-8");
}

// encodeText returns false when a character has no byte in the encoding and references are off;
// with references on it writes the character's decimal reference, 937 for Ω and 128512 for the
// emoji, and sets referenced.
TEST(encodeText, WritesWhatTheEncodingHoldsAndReferencesTheRestInPages)
{
    struct Case
    {
        const char *text;
        const char *label;
        bool references;
        bool converts;
        std::string bytes;
        bool referenced;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", "windows-1252", false, true, "caf\xE9", false},
        {"\xE2\x82\xAC", "windows-1252", false, true, "\x80", false},
        {"\xE2\x82\xAC", "iso-8859-15", false, true, "\xA4", false},
        {"\xCE\xA9mega", "windows-1252", false, false, "", false},
        {"\xCE\xA9mega", "windows-1252", true, true, "&#937;mega", true},
        {"\xF0\x9F\x98\x80!", "iso-8859-15", true, true, "&#128512;!", true},
        {"plain", "koi8-r", false, true, "plain", false},
    };
    for (const Case &c : cases) {
        TextEncoding encoding;
        ASSERT_TRUE(engine::encodingForLabel(c.label, encoding)) << c.label;
        std::string out;
        bool referenced = false;
        EXPECT_EQ(engine::encodeText(c.text, encoding, c.references, out, referenced), c.converts)
            << c.text << " in " << c.label;
        // out and referenced are checked only when the conversion succeeds.
        if (c.converts) {
            EXPECT_EQ(out, c.bytes) << c.text << " in " << c.label;
            EXPECT_EQ(referenced, c.referenced) << c.text << " in " << c.label;
        }
    }
}

// decodeText returns false when a byte stands for no character and writes EF BF BD in its place:
// E9 followed by "!" is not UTF-8, and the big-endian row ends in a lone high surrogate; a UTF-16
// mark is kept in the output as EF BB BF.
TEST(decodeText, GivesTheCharactersAndSaysWhenAByteStandsForNone)
{
    struct Case
    {
        const char *label;
        std::string bytes;
        std::string utf8;
        bool exact;
    };
    const std::vector<Case> cases = {
        {"windows-1252", "caf\xE9 \x93q\x94", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D", true},
        {"iso-8859-15", "\xA4", "\xE2\x82\xAC", true},
        {"koi8-r", "\xC1", "\xD0\xB0", true},
        {"utf-8", "caf\xC3\xA9", "caf\xC3\xA9", true},
        {"utf-8", "caf\xE9!", "caf\xEF\xBF\xBD!", false},
        {"shift_jis", "\x83\x41", "\xE3\x82\xA2", true},
        {"UTF-16LE", std::string("\xFF\xFEh\0\xE9\0", 6), "\xEF\xBB\xBFh\xC3\xA9", true},
        {"UTF-16BE", std::string("\0h\xD8\0", 4), "h\xEF\xBF\xBD", false},
    };
    for (const Case &c : cases) {
        // A label names UTF-16 without its byte order; a byte order mark does.
        TextEncoding encoding;
        if (c.label == std::string("UTF-16LE") || c.label == std::string("UTF-16BE")) {
            // "UTF-16LE"[6] is 'L', so each UTF-16 label gets the mark of its own byte order.
            encoding =
                engine::decideEncoding(c.label[6] == 'L' ? "\xFF\xFE" : "\xFE\xFF", true, true);
            ASSERT_EQ(encoding.name, c.label);
        } else
            ASSERT_TRUE(engine::encodingForLabel(c.label, encoding)) << c.label;
        std::string utf8;
        EXPECT_EQ(engine::decodeText(c.bytes, encoding, utf8), c.exact) << c.label;
        EXPECT_EQ(utf8, c.utf8) << c.label;
    }
}

// Expectations follow the line rules of every replacement: a changed file's
// lines end in CR LF, its last one too, and a lone LF stays a character.
struct Page
{
    const char *what;
    const char *name;
    std::string before;
    const char *oldText;
    const char *newText;
    std::string after; // empty: left as it was and named
    std::int64_t hits;
    // When true, report.referenced must hold one entry; when false, none.
    bool referenced;
};

// Each page is replaced on its own, first with 1 worker and then with 3, and then all pages at
// once by directory; the site is reused, so each page is written again before its run.
TEST(ReplaceInEncodings, EachPageKeepsItsOwnBytes)
{
    const std::string latin1 = "<meta charset=\"iso-8859-1\">\r\n";
    // d.txt is not a page, so Ω cannot become a reference and the file fails with a reason naming
    // windows-1252; e.txt has the same bytes but no match, so it is no failure; h.htm's text
    // cannot be held in windows-1252 and so matches nothing; i.htm fails with a reason naming
    // Shift_JIS; a.htm counts two hits across a CR LF line and an LF line.
    const std::vector<Page> pages = {
        {"declared latin1", "a.htm", latin1 + "un caf\xE9\r\ncaf\xE9 au lait\n", "caf\xC3\xA9",
         "th\xC3\xA9", latin1 + "un th\xE9\r\nth\xE9 au lait\n", 2, false},
        {"undeclared windows-1252, no last terminator", "b.htm", "caf\xE9 \x93quoted\x94",
         "caf\xC3\xA9", "\xE2\x82\xAC", "\x80 \x93quoted\x94", 1, false},
        {"a character windows-1252 lacks, in a page", "c.html", "caf\xE9\r\n", "caf\xC3\xA9",
         "\xCE\xA9", "&#937;\r\n", 1, true},
        {"a character windows-1252 lacks, in a text file", "d.txt", "caf\xE9\r\n", "caf\xC3\xA9",
         "\xCE\xA9", "", 0, false},
        {"the same file without the text is no failure", "e.txt", "tea\xE9\r\n", "caf\xC3\xA9",
         "\xCE\xA9", "tea\xE9\r\n", 0, false},
        {"UTF-8 with its byte order mark", "f.htm",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\n",
         "caf\xC3\xA9", "th\xC3\xA9",
         "\xEF\xBB\xBF"
         "th\xC3\xA9\r\n",
         1, false},
        {"ISO-8859-15 declared", "g.htm",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-15\">\n5 \xA4\n",
         "\xE2\x82\xAC", "EUR",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-15\">\n5 "
         "EUR\n",
         1, false},
        {"a text windows-1252 cannot hold is in none of its pages", "h.htm", "caf\xE9\r\n",
         "\xCE\xA9", "x", "caf\xE9\r\n", 0, false},
        {"Shift_JIS is named, not guessed at", "i.htm", "<meta charset=shift_jis>\x83\x41\r\n",
         "caf\xC3\xA9", "x", "", 0, false},
        {"ASCII texts in any page, as before", "j.htm", latin1 + "old caf\xE9 old\r\n", "old",
         "new", latin1 + "new caf\xE9 new\r\n", 2, false},
    };
    for (const unsigned workers : {1u, 3u}) {
        const TempDir site;
        for (const Page &page : pages) {
            site.write(page.name, page.before);
            platform::PosixFileServices files(workers);
            engine::ReplaceRun run(files, page.oldText, page.newText, nullptr);
            run.replace(engine::RunScope::ofFiles({site.path() + page.name}));
            const engine::ReplaceReport &report = run.report();
            // An empty after marks a page that must fail: it is unchanged on disk, has one failure
            // with its path, and has a reason naming windows-1252 for d.txt and Shift_JIS for the
            // other page.
            if (page.after.empty()) {
                EXPECT_EQ(site.read(page.name), page.before) << page.what;
                ASSERT_EQ(report.failed.size(), 1u) << page.what;
                EXPECT_EQ(report.failed[0].path, site.path() + page.name) << page.what;
                EXPECT_NE(report.failed[0].reason.find(page.name[0] == 'd' ? "windows-1252"
                                                                           : "Shift_JIS"),
                          std::string::npos)
                    << report.failed[0].reason;
                continue;
            }
            // GoogleTest evaluates the streamed message only when the check fails, so failed[0] is
            // read only when it exists.
            EXPECT_TRUE(report.failed.empty()) << page.what << ": " << report.failed[0].reason;
            EXPECT_EQ(site.read(page.name), page.after) << page.what;
            EXPECT_EQ(report.hits, page.hits) << page.what;
            EXPECT_EQ(report.referenced.size(), page.referenced ? 1u : 0u) << page.what;
        }
        // Directory runs decide each file for itself, on the workers too.
        for (const Page &page : pages)
            site.write(page.name, page.before);
        platform::PosixFileServices files(workers);
        engine::ReplaceRun run(files, "caf\xC3\xA9", "th\xC3\xA9", nullptr);
        // "*.htm*" takes the .htm and .html pages but not the two .txt files; of those pages, only
        // the Shift_JIS one fails for café.
        run.replace(engine::RunScope::ofDirectory(site.path(), "*.htm*"));
        EXPECT_EQ(site.read("a.htm"), pages[0].after);
        EXPECT_EQ(site.read("c.html"), "th\xE9\r\n");
        EXPECT_EQ(site.read("f.htm"), pages[5].after);
        EXPECT_EQ(run.report().failed.size(), 1u); // the Shift_JIS page
    }
}

using testsupport::utf16;

// Both byte orders, each row in a fresh site: line ends of every kind stay as they were, a
// character beyond the first plane is kept whole while the x on each side of it is replaced, and a
// page without the text is neither a failure nor a skip.
TEST(ReplaceInEncodings, Utf16PagesKeepTheirOrderMarkAndLineRules)
{
    struct Case
    {
        const char *what;
        std::u16string before;
        const char *oldText;
        const char *newText;
        std::u16string after;
        std::int64_t hits;
    };
    const std::vector<Case> cases = {
        {"CR LF, LF and a last line without one", u"caf\u00E9\r\nun caf\u00E9\nfin caf\u00E9",
         "caf\xC3\xA9", "th\xC3\xA9", u"th\u00E9\r\nun th\u00E9\nfin th\u00E9", 3},
        {"ASCII texts", u"<p>old</p>\r\n", "old", "new", u"<p>new</p>\r\n", 1},
        {"a character beyond the first plane", u"x \U0001F600 x\r\n", "x", "\xCE\xA9",
         u"\u03A9 \U0001F600 \u03A9\r\n", 2},
        {"no occurrence: untouched", u"caf\u00E9\r\n", "th\xC3\xA9", "x", u"caf\u00E9\r\n", 0},
    };
    for (const bool bigEndian : {false, true}) {
        for (const Case &c : cases) {
            const TempDir site;
            site.write("p.htm", utf16(c.before, bigEndian));
            platform::PosixFileServices files(1);
            engine::ReplaceRun run(files, c.oldText, c.newText, nullptr);
            run.replace(engine::RunScope::ofDirectory(site.path(), "*.htm"));
            EXPECT_TRUE(run.report().failed.empty()) << c.what;
            EXPECT_TRUE(run.report().skipped.empty()) << c.what;
            EXPECT_EQ(site.read("p.htm"), utf16(c.after, bigEndian)) << c.what;
            EXPECT_EQ(run.report().hits, c.hits) << c.what;
        }
    }
    // A lone surrogate could not come back the same: the page is named.
    const TempDir site;
    // Two mark bytes, then "old" and an unpaired surrogate in eight bytes; the run fails the page,
    // and its bytes stay as written.
    const std::string broken = std::string("\xFF\xFE", 2) + std::string("o\0l\0d\0\x00\xD8", 8);
    site.write("p.htm", broken);
    platform::PosixFileServices files(1);
    engine::ReplaceRun run(files, "old", "new", nullptr);
    run.replace(engine::RunScope::ofDirectory(site.path(), "*.htm"));
    ASSERT_EQ(run.report().failed.size(), 1u);
    EXPECT_EQ(site.read("p.htm"), broken);
}

// A dry run over four pages must name the same three pages as changing, in path order and with
// their counts, and give the same totals as the real run; d.htm already says thé and has no café.
TEST(ReplaceInEncodings, ADryRunCountsAsTheReplacementDoes)
{
    const TempDir site;
    site.write("a.htm", "<meta charset=latin1>un caf\xE9, deux caf\xE9s\r\n");
    site.write("b.htm", utf16(u"caf\u00E9\r\n", false));
    site.write("c.htm", "un caf\xC3\xA9\r\n");
    site.write("d.htm", "un th\xE9\r\n");
    // Read before the dry run, to show that it left the three changing files alone.
    const std::string before = site.read("a.htm") + site.read("b.htm") + site.read("c.htm");
    platform::PosixFileServices files(2);
    engine::jobs::ReplaceRequest request{engine::RunScope::ofDirectory(site.path(), "*.htm"),
                                         "caf\xC3\xA9", "th\xC3\xA9"};
    request.dryRun = true;
    engine::jobs::ReplaceJob dry(files, request);
    ASSERT_TRUE(dry.prepare({}));
    const engine::jobs::ReplaceOutcome preview = dry.run(nullptr);
    EXPECT_EQ(site.read("a.htm") + site.read("b.htm") + site.read("c.htm"), before);

    request.dryRun = false;
    request.keepForUndo = false;
    engine::jobs::ReplaceJob real(files, request);
    ASSERT_TRUE(real.prepare([](const auto &) { return true; }));
    const engine::jobs::ReplaceOutcome done = real.run(nullptr);
    ASSERT_EQ(preview.wouldRewrite.size(), 3u);
    const std::vector<std::int64_t> hits = {2, 1, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        // "abc"[i] picks each file's letter; site.path() is joined to names directly, as elsewhere
        // in these tests.
        EXPECT_EQ(preview.wouldRewrite[i].path, site.path() + "abc"[i] + ".htm");
        EXPECT_EQ(preview.wouldRewrite[i].hits, hits[i]);
    }
    EXPECT_EQ(preview.report.hits, done.report.hits);
    EXPECT_EQ(preview.report.filesDone, done.report.filesDone);
}

class Taken : public engine::SearchListener
{
public:
    void taken(const std::string &, const std::string &name) override { names.push_back(name); }
    std::vector<std::string> names;
};

// The names of the pages of site that a search for text takes, in order.
std::vector<std::string> namesTaken(const TempDir &site, const char *text, bool caseSensitive)
{
    platform::PosixFileServices files(2);
    Taken taken;
    engine::SearchRun run(files, {"*.htm", text, caseSensitive, true}, taken);
    run.search(engine::RunScope::ofDirectory(site.path(), "*.htm"));
    EXPECT_TRUE(run.report().failed.empty());
    return taken.names;
}

// Five pages: latin1-declared café, UTF-8 café, ASCII cafe, UTF-8 with a mark and CAFÉ, and
// undeclared windows-1252 CAFÉ; the case-sensitive café takes the first two, and the unaccented
// c.htm drops out once É is sought.
TEST(SearchInEncodings, FindsTheTextAsEachPageHoldsIt)
{
    const TempDir site;
    site.write("a.htm", "<meta charset=latin1>un caf\xE9\r\n");
    site.write("b.htm", "un caf\xC3\xA9\r\n");
    site.write("c.htm", "un cafe\r\n");
    site.write("d.htm", "\xEF\xBB\xBFun CAF\xC3\xA9\r\n");
    site.write("e.htm", "un CAF\xE9\r\n");
    const auto search = [&site](const char *text, bool caseSensitive) {
        return namesTaken(site, text, caseSensitive);
    };
    EXPECT_EQ(search("caf\xC3\xA9", true), (std::vector<std::string>{"a.htm", "b.htm"}));
    EXPECT_EQ(search("\xCE\xA9", true), std::vector<std::string>{});
    EXPECT_EQ(search("un caf", false),
              (std::vector<std::string>{"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}));
    // Letter case ignored beyond ASCII, in every encoding.
    EXPECT_EQ(search("UN CAF\xC3\x89", false),
              (std::vector<std::string>{"a.htm", "b.htm", "d.htm", "e.htm"}));
}

// Three pages in encodings that use several bytes for a character: little-endian and big-endian
// UTF-16, and Shift_JIS; names come back in name order, so be.htm comes before le.htm.
TEST(SearchInEncodings, ReadsUtf16AndLegacyEncodingsOfSeveralBytesAsCharacters)
{
    const TempDir site;
    site.write("le.htm", utf16(u"<p>\u03A3\u03BF\u03C6\u03AF\u03B1 caf\u00E9</p>\r\n", false));
    site.write("be.htm", utf16(u"<p>SOFIA\r\n\u2014 CAF\u00C9</p>\r\n", true));
    // "\u30A2" in Shift_JIS is 83 41, whose second byte is an ASCII "A".
    site.write("sj.htm", "<meta charset=shift_jis>\x83\x41 caf\r\n");
    const auto search = [&site](const char *text, bool caseSensitive) {
        return namesTaken(site, text, caseSensitive);
    };
    // Only le.htm has café in lower case; ignoring case adds be.htm's CAFÉ.
    EXPECT_EQ(search("caf\xC3\xA9", true), std::vector<std::string>{"le.htm"});
    EXPECT_EQ(search("caf\xC3\xA9", false), (std::vector<std::string>{"be.htm", "le.htm"}));
    EXPECT_EQ(search("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", false),
              std::vector<std::string>{"le.htm"}); // "ΣΟΦΊΑ" finds "σοφία"
    // SOFIA in capitals is only in be.htm; le.htm has the Greek word.
    EXPECT_EQ(search("SOFIA", true), std::vector<std::string>{"be.htm"});
    EXPECT_EQ(search("\xE3\x82\xA2", true), std::vector<std::string>{"sj.htm"});
    // A text with a line break is a block of lines, read in the file's
    // characters: SOFIA ends a line of be.htm, the next starts with a dash.
    EXPECT_EQ(search("SOFIA\r", true), std::vector<std::string>{"be.htm"});
    EXPECT_EQ(search("SOFIA\n\xE2\x80\x94 CAF", true), std::vector<std::string>{"be.htm"});
    // A block's last line must open its page line, and the line after SOFIA opens with the dash.
    EXPECT_EQ(search("SOFIA\nCAF", true), std::vector<std::string>{});
}

} // namespace
