// orvane-cli as scripts use it: a list of files as one run, "--" anywhere,
// JSON that gives back any name, a search's status, and the progress line
// on a narrow terminal.
#include "cli/progress_line.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testsupport::ProgramOptions;
using testsupport::ProgramResult;
using testsupport::TempDir;

const std::string cli = ORVANE_CLI;

// Every run of this process keeps its undo in a state folder of its own.
ProgramResult runCli(const std::vector<std::string> &arguments, ProgramOptions options = {})
{
    static const TempDir stateHome;
    options.environment.push_back({"XDG_STATE_HOME", stateHome.path()});
    return testsupport::runProgram(cli, arguments, options);
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below root with its bytes, by full path.
std::map<std::string, std::string> filesBelow(const std::string &root)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            files[item.path().native()] = readAll(item.path().native());
    return files;
}

std::string fromBase64(const std::string &text)
{
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        group = group << 6 | static_cast<unsigned>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    return bytes;
}

// A name as the JSON gives it: a string, or the base64 of its bytes.
std::string nameOf(const Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    EXPECT_TRUE(value.is_object() && value.contains("bytes")) << value.dump();
    return fromBase64(value.at("bytes").get<std::string>());
}

std::set<std::string> namesOf(const Json &list)
{
    std::set<std::string> names;
    for (const Json &value : list)
        names.insert(nameOf(value));
    return names;
}

// The names of a list of files, each an object with its "path".
std::set<std::string> pathsOf(const Json &list)
{
    std::set<std::string> names;
    for (const Json &file : list)
        names.insert(nameOf(file.at("path")));
    return names;
}

// A site of a few hundred pages in ten directories, every third holding
// "cat", and names a list must carry whole: a blank, a byte that is not
// UTF-8, a leading dash.
std::set<std::string> makeSite(const TempDir &site)
{
    std::set<std::string> withCat;
    for (int page = 0; page < 300; ++page) {
        const std::string name =
            "d" + std::to_string(page % 10) + "/p" + std::to_string(page) + ".htm";
        const bool cat = page % 3 == 0;
        const std::string path = site.write(name, std::string("<p>") + (cat ? "cat " : "dog ") +
                                                      std::to_string(page) + "</p>\r\n");
        if (cat)
            withCat.insert(path);
    }
    for (const char *name : {"with blank.htm", "caf\xe9.htm", "-lead.htm"})
        withCat.insert(site.write(name, "a cat\r\n"));
    return withCat;
}

TEST(Scripts, AListOfFilesIsOneRunAndOneUndo)
{
    struct Case
    {
        const char *what;
        bool nulSeparated;
        bool fromStandardInput;
    };
    const Case cases[] = {
        {"search -0 piped into --files-from - -0", true, true},
        {"search's lines saved, then --files-from FILE", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir site;
        const TempDir lists;
        const std::set<std::string> withCat = makeSite(site);
        const std::map<std::string, std::string> before = filesBelow(site.path());

        std::vector<std::string> search = {"search", "--tree", site.path(), "cat"};
        if (c.nulSeparated)
            search.push_back("-0");
        const ProgramResult found = runCli(search);
        ASSERT_EQ(found.status, 0) << found.err;

        std::vector<std::string> replace = {"replace", "--json", "cat", "bird", "--files-from"};
        ProgramOptions options;
        if (c.fromStandardInput) {
            replace.push_back("-");
            options.input = found.out;
        } else {
            replace.push_back(lists.write("list", found.out));
        }
        if (c.nulSeparated)
            replace.push_back("-0");
        const ProgramResult replaced = runCli(replace, options);
        ASSERT_EQ(replaced.status, 0) << replaced.err;
        const Json run = Json::parse(replaced.out);
        EXPECT_EQ(run["files"], withCat.size());
        EXPECT_EQ(run["hits"], withCat.size());
        EXPECT_EQ(pathsOf(run["rewritten"]), withCat);
        for (const auto &[path, bytes] : filesBelow(site.path())) {
            if (withCat.count(path) == 1)
                EXPECT_EQ(bytes.find("cat"), std::string::npos) << path;
            else
                EXPECT_EQ(bytes, before.at(path)) << path;
        }

        // One undo takes back every file of the list, and nothing is left.
        const ProgramResult undone = runCli({"undo", "--json"});
        ASSERT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(namesOf(Json::parse(undone.out)["restored"]), withCat);
        EXPECT_EQ(filesBelow(site.path()), before);
        EXPECT_EQ(runCli({"undo"}).out, "Nothing to undo: no replacement is kept.\n");
    }
}

TEST(Scripts, AListThatNamesNothingReplacesNothingAndKeepsTheUndo)
{
    TempDir site;
    const std::string page = site.write("a.htm", "cat\r\n");
    ASSERT_EQ(runCli({"replace", "-q", "cat", "dog", page}).status, 0);
    ProgramOptions nothing;
    const ProgramResult run = runCli({"replace", "--files-from", "-", "-0", "dog", "x"}, nothing);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0 change(s) in 0 files completed.\n");
    EXPECT_EQ(runCli({"undo", "-q"}).status, 0);
    EXPECT_EQ(readAll(page), "cat\r\n");
}

// "--" ends the options wherever it stands, also after OLD; before it an
// option may follow the operands, -0 included.
TEST(Scripts, DoubleDashEndsTheOptionsAnywhere)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char *lead;  // -lead.htm after the run
        const char *plain; // a.htm after the run
        int status = 0;
    };
    const char *const before = "cat\r\n-cat\r\n";
    const char *const dog = "dog\r\n-dog\r\n";
    const Case cases[] = {
        {{"cat", "dog", "--", "-lead.htm"}, dog, before},
        {{"--", "-cat", "-dog", "a.htm"}, before, "cat\r\n-dog\r\n"},
        {{"cat", "--", "-dog", "-lead.htm"}, "-dog\r\n--dog\r\n", before},
        {{"cat", "dog", "a.htm", "--", "-lead.htm"}, dog, dog},
        {{"cat", "dog", "-0", "--files-from", "list"}, before, dog},
        {{"-0", "cat", "dog", "--files-from", "list"}, before, dog},
        {{"cat", "dog", "a.htm", "-n"}, before, before},       // a dry run
        {{"cat", "dog", "--", "a.htm", "-n"}, before, dog, 1}, // no file "-n"
    };
    for (const Case &c : cases) {
        std::string typed = "replace";
        for (const std::string &argument : c.arguments)
            typed += " " + argument;
        SCOPED_TRACE(typed);
        TempDir site;
        site.write("-lead.htm", before);
        site.write("a.htm", before);
        site.write("list", std::string("a.htm\0", 6));
        std::vector<std::string> arguments = {"replace", "-q"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramOptions here;
        here.workingDirectory = site.path();
        const ProgramResult run = runCli(arguments, here);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(site.read("-lead.htm"), c.lead);
        EXPECT_EQ(site.read("a.htm"), c.plain);
    }
}

// A name that is not UTF-8 comes out of every JSON object as its bytes, and
// those bytes name the very file again.
TEST(Scripts, JsonGivesBackNamesThatAreNotUtf8)
{
    TempDir site;
    const std::string latin = site.write("caf\xe9.htm", "cat\r\n");
    const std::string utf8 = site.write("caf\xc3\xa9.htm", "cat\r\n");

    const ProgramResult searched = runCli({"search", "--dir", site.path(), "--json", "cat"});
    ASSERT_EQ(searched.status, 0) << searched.err;
    const Json found = Json::parse(searched.out);
    EXPECT_EQ(found["version"], 1);
    std::vector<Json> kinds(found["files"].begin(), found["files"].end());
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(
        std::count_if(kinds.begin(), kinds.end(), [](const Json &j) { return j.is_string(); }), 1)
        << "a UTF-8 name stays a string";
    EXPECT_EQ(namesOf(found["files"]), (std::set<std::string>{latin, utf8}));

    // Back in as arguments, the names find their files.
    std::vector<std::string> replace = {"replace", "--json", "cat", "dog"};
    for (const Json &name : found["files"])
        replace.push_back(nameOf(name));
    const ProgramResult replaced = runCli(replace);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(pathsOf(Json::parse(replaced.out)["rewritten"]),
              (std::set<std::string>{latin, utf8}));
    EXPECT_EQ(readAll(latin), "dog\r\n");

    const Json review = Json::parse(runCli({"review", "--json"}).out);
    EXPECT_EQ(nameOf(review["replacement"]["directory"]), site.path());
    const Json undone = Json::parse(runCli({"undo", "--json"}).out);
    EXPECT_EQ(namesOf(undone["restored"]), (std::set<std::string>{latin, utf8}));
    EXPECT_EQ(readAll(latin), "cat\r\n");
}

// Quiet, search's status says whether anything was found, as grep -q's does.
TEST(Scripts, QuietSearchTellsWhetherAnythingWasFound)
{
    TempDir site;
    site.write("a.htm", "cat\r\n");
    site.write("b.htm", "cat dog\r\n");
    struct Case
    {
        std::vector<std::string> options;
        const char *text;
        int status;
    };
    const Case cases[] = {
        {{"-q"}, "cat", 0},
        {{"-q"}, "bird", 1},
        {{"--quiet", "--json"}, "bird", 1},
        {{"-q", "--not"}, "cat", 1}, // every page holds it
        {{"-q", "--not"}, "dog", 0}, // a.htm lacks it
        {{}, "bird", 0},             // without -q, finding nothing is no failure
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = {"search", "--dir", site.path()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(c.text);
        const ProgramResult run = runCli(arguments);
        EXPECT_EQ(run.status, c.status) << c.text << " " << run.err;
        EXPECT_EQ(run.err, c.options.empty() ? run.err : "");
    }
}

TEST(Scripts, ProgressLineFitsItsWidth)
{
    struct Case
    {
        std::int64_t done, found;
        std::string path;
        std::size_t width;
        std::string line;
    };
    const Case cases[] = {
        {1, 3, "/s/a.htm", 40, "1/3 /s/a.htm"},
        {4, 3, "/s/a.htm", 40, "4 /s/a.htm"},  // found not yet counted: done alone
        {1, -1, "/s/a.htm", 40, "1 /s/a.htm"}, // nothing counts what is found
        {2, 5, "/site/news/2026/winter.htm", 16, "2/5 ...nter.htm"},
        {1, 1, "/d/x\xc3\xa9\xc3\xbc.htm", 14, "1/1 ...\xc3\xa9\xc3\xbc.htm"}, // whole characters
        {1, 1, "/caf\xe9\x1b[2J\n.htm", 40, "1/1 /caf??[2J?.htm"}, // nothing moves the cursor
        {10, 20, "/a.htm", 4, "10/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cli::ProgressLine::fitted(c.done, c.found, c.path, c.width), c.line) << c.path;
}

// Each drawing of the line on a 40-column terminal: every one fits, counts
// the files done of those found, and starts on a cleared line.
TEST(Scripts, ProgressLineOnANarrowTerminal)
{
    TempDir site;
    const std::string deep = "a-directory-with-a-long-name/and-another-one-below-it/";
    std::string list;
    for (int page = 0; page < 5; ++page)
        list += site.write(deep + "page-" + std::to_string(page) + ".htm", "cat\r\n") + '\n';
    ProgramOptions terminal;
    terminal.errOnTerminal = true;
    terminal.terminalColumns = 40;

    struct Case
    {
        std::vector<std::string> arguments;
        std::string first; // the first drawing starts so
    };
    const Case cases[] = {
        {{"replace", "cat", "dog", "--files-from", "-"}, "1/5 ..."},
        {{"search", "--dir", site.path() + deep, "dog"}, "1/5 ..."},
        {{"map", "--tree", site.path()}, "1/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.front());
        terminal.input = list;
        const ProgramResult run = runCli(c.arguments, terminal);
        ASSERT_EQ(run.status, 0) << run.err;
        // What comes before, between and after each clearing of the line.
        const std::string clear = "\r\x1b[K";
        std::vector<std::string> pieces;
        for (std::size_t at = 0;;) {
            const std::size_t next = run.err.find(clear, at);
            pieces.push_back(run.err.substr(at, next - at));
            if (next == std::string::npos)
                break;
            at = next + clear.size();
        }
        ASSERT_GE(pieces.size(), 3u) << run.err;
        EXPECT_EQ(pieces.front(), "") << "the first drawing starts on a cleared line";
        // The line is erased before the summary (search and map put it here).
        EXPECT_TRUE(pieces.back().empty() || pieces.back().find("searched") != std::string::npos)
            << pieces.back();
        std::vector<std::string> drawings;
        std::copy_if(pieces.begin() + 1, pieces.end() - 1, std::back_inserter(drawings),
                     [](const std::string &piece) { return !piece.empty(); });
        ASSERT_FALSE(drawings.empty());
        EXPECT_EQ(drawings.front().rfind(c.first, 0), 0u) << drawings.front();
        for (const std::string &drawing : drawings) {
            EXPECT_LE(drawing.size(), 39u) << drawing; // ASCII here: a byte a column
            EXPECT_EQ(drawing.find('\n'), std::string::npos) << drawing;
        }
        EXPECT_NE(drawings.front().find(".htm"), std::string::npos) << "the name's end shows";
    }
}

} // namespace
