// orvane-cli as a user types it: the built program run on fixture trees, its
// results held against the windows' on the same trees (driven through
// orvane-window-bench, offscreen), its exit statuses, messages and bytes.
#include "engine/runs/replace.h"
#include "engine/text/line_replacer.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testsupport::ProgramResult;
using testsupport::TempDir;

// Paths of the two programs under test, from the macros ORVANE_CLI and ORVANE_WINDOW_BENCH; each
// test starts them as child processes, through testsupport::runProgram or, in the stop test,
// through fork and execv.
const std::string cli = ORVANE_CLI;
const std::string windows = ORVANE_WINDOW_BENCH;

// Reads the whole file in binary mode, so CR, lone LF and NUL bytes come back exactly as stored; a
// path that cannot be opened yields an empty string, since the stream iterator then starts at end
// of stream.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The state folder of every orvane-cli run of this test process (one test a
// process), never the user's: replacements keep their originals there.
const TempDir &stateHome()
{
    // A function-local static, built on the first call and shared by every later runCli call that
    // names no state folder of its own, so an undo or review sees what an earlier replace in the
    // same test kept.
    static const TempDir home;
    return home;
}

ProgramResult runCli(const std::vector<std::string> &arguments,
                     testsupport::ProgramOptions options = {})
{
    // XDG_STATE_HOME is added only when the caller has not set it, so tests that build a damaged
    // or unusable state folder, or want a folder of their own, keep theirs instead of the shared
    // one.
    if (std::none_of(options.environment.begin(), options.environment.end(),
                     [](const auto &variable) { return variable.first == "XDG_STATE_HOME"; }))
        options.environment.push_back({"XDG_STATE_HOME", stateHome().path()});
    return testsupport::runProgram(cli, arguments, options);
}

// The window keeps each run's originals for undo: in a state folder of its
// own, never the user's.
ProgramResult runWindows(const std::vector<std::string> &arguments)
{
    // A new folder for each window run: the window bench never sees the undo store of the CLI runs
    // or of another window run, and the folder lives until runProgram has returned.
    const TempDir state;
    testsupport::ProgramOptions options;
    options.environment = {{"XDG_STATE_HOME", state.path()}};
    return testsupport::runProgram(windows, arguments, options);
}

// The window bench's summary is the JSON on its last line. Trailing line breaks are cut first so
// that the last line is not empty; with no line break left, find_last_of gives npos and npos + 1
// wraps to 0, so the whole text is parsed. Example: "scan", LF, a JSON object, LF, LF becomes
// "scan", LF, the object, and only the object is parsed.
Json lastJsonLine(const std::string &out)
{
    std::string text = out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return Json::parse(text.substr(text.find_last_of('\n') + 1));
}

// A site with every case the runs treat apart: line endings of all kinds, a
// file without a final line break, letter case in names, a hidden file and
// directory, a linked directory, a file that is not text, a read-only file, a
// name and a text that are not UTF-8, a file the pattern leaves out, links
// of both spellings and one tag without its ">".
void makeSite(const TempDir &site, bool withReadOnly = true)
{
    // The first line has two hits and the second holds "Cat", which only a search that ignores
    // case counts; the CR LF endings must survive every rewrite.
    site.write("index.htm", "<a href=\"a.htm\">cat</a> cat\r\nCat line\r\n");
    // Plain LF endings and a .html name, which the pattern "*.htm*" takes as well.
    site.write("b.html", "cat\ncat\n");
    site.write("c.htm", "no final line break, cat");
    // A lone CR ends the first line and CR LF the second, so the dry-run JSON reports two lines
    // here (see DryRunJsonListsTheChangedLines).
    site.write("d.htm", "a cat\rb cat\r\n");
    // Not a page: runs using "*.htm*" leave it alone unless it is named directly or a pattern
    // takes *.txt.
    site.write("e.txt", "cat\r\n");
    site.write(".hidden.htm", "cat\r\n");
    // The explicit length 9 is needed because the text holds a NUL: without it the string would
    // stop at the NUL and the file would hold just "cat". Runs report this file as skipped for its
    // NUL byte.
    site.write("nul.htm", std::string("cat\0cat\r\n", 9));
    // The name and the text carry byte E9 on its own, which is not valid UTF-8; the page also
    // links to its own name.
    site.write("caf\xe9.htm", "caf\xe9 cat \xe9t\xe9\r\n<a href=\"caf\xe9.htm\">\r\n");
    // No hit at all: a run reads it but must not rewrite it, which the dry-run test checks with
    // inode and time.
    site.write("same.htm", "nothing here\r\n");
    // An upper-case name and extension, and a "CAT" that matches only when case is ignored.
    site.write("Upper.HTM", "CAT cat\r\n");
    // An upper-case tag, a link up one level and an unquoted href value.
    site.write("sub/e.htm", "<A HREF=\"../index.htm\">CAT</A>\r\n<a href=x>cat\r\n");
    // Three hits on one line, and a tag whose closing ">" is missing.
    site.write("sub/deep/f.htm", "cat cat cat\r\n<a href=\"none\" cat\r\n");
    // A page inside a hidden directory.
    site.write("sub/.hid/g.htm", "cat\r\n");
    // A directory link with the relative target "sub". path() ends with a separator, which is why
    // names are joined to it with no slash. Snapshots record the link's target rather than walking
    // through it.
    fs::create_directory_symlink("sub", site.path() + "linked");
    // The chmod comes after the write, which needs write permission; 0444 removes write
    // permission, and the replace tests expect this file to fail as "file is read-only". Tests
    // that need a clean exit status pass false.
    if (withReadOnly) {
        const std::string path = site.write("readonly.htm", "cat\r\n");
        ::chmod(path.c_str(), 0444);
    }
}

// One entry of a snapshot. The defaulted operator== compares all four fields, so snapshots taken
// without identities leave inode and mtime at zero on both sides and compare content and mode
// only.
struct Entry
{
    // A regular file's bytes or a link's target; empty for directories.
    std::string bytes;
    // The full st_mode, file type bits included, so a file turned into a link or a directory also
    // compares unequal.
    unsigned mode = 0;
    ino_t inode = 0;
    // Modification time in nanoseconds.
    std::int64_t mtime = 0;
    bool operator==(const Entry &) const = default;
};

// Every entry below root, hidden ones too, by relative path: content (a
// link's target), permissions, inode and change time, so that a rewrite
// shows even when it wrote the same bytes.
std::map<std::string, Entry> snapshot(const std::string &root, bool identities = false)
{
    std::map<std::string, Entry> entries;
    // recursive_directory_iterator does not descend into directory links by default, so "linked"
    // is recorded once as a link and the files under sub are not counted twice; hidden names are
    // visited like any other.
    for (const fs::directory_entry &item : fs::recursive_directory_iterator(root)) {
        const std::string path = item.path().native();
        struct stat info;
        ::lstat(path.c_str(), &info);
        Entry entry;
        entry.mode = info.st_mode;
        if (identities) {
            entry.inode = info.st_ino;
            // Seconds and nanoseconds joined into one count: 5 s and 20 ns give 5000000020. The LL
            // suffix keeps the product in 64 bits.
            entry.mtime = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        }
        // Regular files give their bytes, links their target, anything else an empty string.
        if (S_ISLNK(info.st_mode))
            entry.bytes = fs::read_symlink(item.path()).native();
        else if (S_ISREG(info.st_mode))
            entry.bytes = readAll(path);
        // The key drops the root prefix; since root ends with '/', keys read "index.htm" or
        // "sub/deep/f.htm", the form the tests look up with before.at(...).
        entries[path.substr(root.size())] = entry;
    }
    return entries;
}

// Splits a text whose every item ends with the separator. Example: "a", LF, "b", LF gives {"a",
// "b"}; an empty text gives no items; "a", LF, "b" gives only {"a"} and records a test failure for
// the unterminated "b".
std::vector<std::string> splitList(const std::string &text, char separator)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    // Each pass takes the item between start and the next separator, then moves start just past
    // that separator.
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        items.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last item lacks its separator";
    return items;
}

TEST(CommandLine, ReplaceLeavesTheTreeAsTheWindowDoes)
{
    // Each scope runs on two identical fresh trees, one per program, so their results can be
    // compared file by file.
    for (const char *scope : {"dir", "tree"}) {
        SCOPED_TRACE(scope);
        TempDir byWindow;
        TempDir byCli;
        makeSite(byWindow);
        makeSite(byCli);
        // The window is given "*.htm*" while the CLI is given no pattern, so the CLI's default
        // selection must pick the same files.
        const ProgramResult window =
            runWindows({std::string("replace-") + scope, byWindow.path(), "*.htm*", "cat", "dog"});
        const ProgramResult run =
            runCli({"replace", std::string("--") + scope, byCli.path(), "--json", "cat", "dog"});

        const Json shown = lastJsonLine(window.out);
        const Json got = Json::parse(run.out);
        // More than three hits shows that both programs really rewrote pages rather than agreeing
        // on an empty result.
        EXPECT_GT(got["hits"].get<int>(), 3);
        EXPECT_EQ(got["files"], shown["files"]);
        EXPECT_EQ(got["hits"], shown["hits"]);
        // The CLI's JSON lists failed and skipped files where the window's summary gives their
        // counts, so list sizes are compared with numbers.
        EXPECT_EQ(got["failed"].size(), shown["failed"].get<std::size_t>());
        EXPECT_EQ(got["skipped"].size(), shown["skipped"].get<std::size_t>());
        // The first skipped file is the one holding a NUL byte, and the first failure is the
        // read-only one.
        EXPECT_EQ(got["skipped"][0], byCli.path() + "nul.htm");
        EXPECT_EQ(got["failed"][0]["path"], byCli.path() + "readonly.htm");
        EXPECT_EQ(got["failed"][0]["reason"], "file is read-only");
        // Status 1 reports a partial failure even though the other files were rewritten.
        EXPECT_EQ(run.status, 1) << "the read-only file failed";
        EXPECT_EQ(window.status, 1);
        // Content and mode only: inodes and times differ between the two trees anyway.
        EXPECT_EQ(snapshot(byCli.path()), snapshot(byWindow.path()));
    }
}

TEST(CommandLine, ReplaceInFilesGivenAsTheWindowDoes)
{
    TempDir byWindow;
    TempDir byCli;
    // Built without the read-only file, so both runs can end with status 0.
    makeSite(byWindow, false);
    makeSite(byCli, false);
    // e.txt lies outside "*.htm*" but is named directly, so it is rewritten, giving four files.
    const std::vector<std::string> files = {"index.htm", "sub/deep/f.htm", "e.txt", "b.html"};
    // The window takes the texts before the files; the CLI takes its options, then OLD and NEW,
    // then the files.
    std::vector<std::string> windowArguments = {"replace-files", "cat", "a dog"};
    std::vector<std::string> cliArguments = {"replace", "--json", "cat", "a dog"};
    for (const std::string &file : files) {
        windowArguments.push_back(byWindow.path() + file);
        cliArguments.push_back(byCli.path() + file);
    }
    const ProgramResult window = runWindows(windowArguments);
    const ProgramResult run = runCli(cliArguments);
    ASSERT_EQ(window.status, 0) << window.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const Json shown = lastJsonLine(window.out);
    const Json got = Json::parse(run.out);
    EXPECT_EQ(got["files"], 4);
    EXPECT_EQ(got["hits"], shown["hits"]);
    EXPECT_EQ(got["files"], shown["files"]);
    EXPECT_EQ(snapshot(byCli.path()), snapshot(byWindow.path()));
}

TEST(CommandLine, SearchTakesTheFilesTheWindowSelects)
{
    // One search: its scope, its text, whether files lacking the text are wanted, and whether case
    // is ignored.
    struct Case
    {
        const char *scope;
        const char *text;
        bool notContaining;
        bool ignoreCase;
    };
    // The fourth case wants files in the top directory lacking "dog", which no page holds; the
    // last case's "caf" also matches the page whose name is not UTF-8.
    const Case cases[] = {
        {"tree", "cat", false, false}, {"tree", "cat", true, false},  {"tree", "CAT", false, true},
        {"dir", "dog", true, true},    {"tree", "caf", false, false},
    };
    TempDir site;
    makeSite(site);
    // One folder for the window's list files; each case overwrites the list named "window".
    TempDir lists;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " " + c.text);
        std::vector<std::string> windowArguments = {std::string("search-") + c.scope, site.path(),
                                                    "*.htm*", c.text};
        std::vector<std::string> cliArguments = {"search", std::string("--") + c.scope,
                                                 site.path()};
        // The two programs spell the case option differently (--nocase against -i), so each
        // argument list gets its own.
        if (c.notContaining) {
            windowArguments.push_back("--not");
            cliArguments.push_back("--not");
        }
        if (c.ignoreCase) {
            windowArguments.push_back("--nocase");
            cliArguments.push_back("-i");
        }
        // The window writes its selection to a file, one path per line, for comparison with the
        // CLI's standard output.
        windowArguments.insert(windowArguments.end(), {"--list", lists.path() + "window"});
        cliArguments.push_back(c.text);
        const ProgramResult window = runWindows(windowArguments);
        const ProgramResult plain = runCli(cliArguments);
        // Any number of threads takes the same files in the same order.
        for (const char *workers : {"1", "4"}) {
            std::vector<std::string> threaded = cliArguments;
            // The -j option goes right after "search", ahead of the scope and directory, so the
            // CLI must accept it in that place.
            threaded.insert(threaded.begin() + 1, {"-j", workers});
            // Output with one and with four workers must equal the default run byte for byte,
            // order included.
            EXPECT_EQ(runCli(threaded).out, plain.out) << workers;
        }
        // --json comes last, after the text, so options are taken after positional arguments too.
        cliArguments.push_back("--json");
        const ProgramResult json = runCli(cliArguments);

        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::string selected = lists.read("window");
        EXPECT_FALSE(selected.empty());
        // The CLI prints exactly the paths the window listed, in the same order.
        EXPECT_EQ(plain.out, selected);
        const Json shown = lastJsonLine(window.out);
        const Json got = Json::parse(json.out);
        EXPECT_EQ(got["searched"], shown["searched"]);
        EXPECT_EQ(got["taken"], shown["taken"]);
        // The JSON holds one entry per path printed in plain mode.
        EXPECT_EQ(got["files"].size(), splitList(plain.out, '\n').size());
        // The summary goes to standard error, for example "12 files searched. 9 files contain
        // text." and a line break, so standard output holds only paths.
        EXPECT_EQ(plain.err, std::to_string(got["searched"].get<int>()) + " files searched. " +
                                 std::to_string(got["taken"].get<int>()) + " files " +
                                 (c.notContaining ? "do not contain" : "contain") + " text.\n");
    }
}

TEST(CommandLine, MapIsTheWindowsSavedMap)
{
    TempDir site;
    makeSite(site);
    // Both programs write their maps into this folder so that the files can be compared.
    TempDir maps;
    for (const char *scope : {"dir", "tree"}) {
        SCOPED_TRACE(scope);
        const ProgramResult window = runWindows(
            {std::string("map-") + scope, site.path(), "*.htm*", "--out", maps.path() + "window"});
        const ProgramResult saved = runCli(
            {"map", std::string("--") + scope, site.path(), "-o", maps.path() + "cli", "--json"});
        const ProgramResult printed = runCli({"map", std::string("--") + scope, site.path()});
        // --workers is the long form of -j; one worker must print the same map as the default.
        const ProgramResult oneThread =
            runCli({"map", "--workers", "1", std::string("--") + scope, site.path()});
        EXPECT_EQ(oneThread.out, printed.out);
        ASSERT_EQ(saved.status, 0) << saved.err;
        ASSERT_EQ(printed.status, 0) << printed.err;
        const std::string map = maps.read("window");
        // The map carries the byte E9 of the non-UTF-8 name as it is, not escaped.
        EXPECT_NE(map.find("\xe9"), std::string::npos);
        EXPECT_EQ(maps.read("cli"), map);
        // Printed to standard output, the map is the same bytes as the saved file.
        EXPECT_EQ(printed.out, map);
        const Json shown = lastJsonLine(window.out);
        const Json got = Json::parse(saved.out);
        EXPECT_EQ(got["searched"], shown["searched"]);
        EXPECT_EQ(got["with_links"], shown["with_links"]);
        EXPECT_EQ(got["links"], shown["links"]);
    }
    // A map without links is still written, so no older map stays behind.
    maps.write("empty", "old map\r\n");
    // Only e.txt is taken and it holds no links, yet the old map is replaced by one holding just
    // CR LF.
    const ProgramResult empty =
        runCli({"map", "--dir", site.path(), "--pattern", "*.txt", "-o", maps.path() + "empty"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(maps.read("empty"), "\r\n");
}

TEST(CommandLine, PagelistWritesTheWindowsPage)
{
    TempDir byWindow;
    TempDir byCli;
    makeSite(byWindow);
    makeSite(byCli);
    // The window takes the title and output name as positional arguments; the CLI takes --title
    // and -o.
    const ProgramResult window =
        runWindows({"pagelist", byWindow.path(), "*.htm*", "Our <b>pages</b>", "list.htm"});
    const ProgramResult run =
        runCli({"pagelist", byCli.path(), "--title", "Our <b>pages</b>", "-o", "list.htm"});
    ASSERT_EQ(window.status, 0) << window.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // A relative output name is placed in the site directory, where both pages are read from.
    EXPECT_EQ(byCli.read("list.htm"), byWindow.read("list.htm"));
    // The page lists the non-UTF-8 name with its raw byte.
    EXPECT_NE(byCli.read("list.htm").find("caf\xe9.htm"), std::string::npos);
    // The message gives the full path of the page written and the number of links in it.
    EXPECT_EQ(run.out, "A linkfile was created as: " + byCli.path() + "list.htm (9 links)\n");
}

TEST(CommandLine, DryRunWritesNothingAndNamesWhatARunRewrites)
{
    TempDir site;
    makeSite(site);
    // With identities, so that rewriting a file with the same bytes would still show up as a new
    // inode or time.
    const auto before = snapshot(site.path(), true);
    // Every run here takes pages and .txt files; ';' separates the two patterns within one
    // --pattern value.
    const auto replace = [&site](const char *option) {
        return runCli(
            {"replace", option, "--tree", site.path(), "--pattern", "*.htm*;*.txt", "cat", "cow"});
    };
    const ProgramResult dry = replace("--dry-run");
    // The dry run leaves every byte, mode, inode and time as it was.
    EXPECT_EQ(snapshot(site.path(), true), before);
    EXPECT_EQ(dry.status, 1) << "the read-only file would fail";
    // The read-only file is reported before the NUL file, one line each on standard error.
    EXPECT_EQ(dry.err, "orvane-cli: " + site.path() + "readonly.htm: file is read-only\n" +
                           "orvane-cli: " + site.path() + "nul.htm: holds a NUL byte, skipped\n");

    const ProgramResult real = replace("--json");
    // After the real run the pages hold "cow"; replacing it with itself is refused as a usage
    // error with status 2 and empty output.
    const ProgramResult itself = runCli({"replace", "-n", "--json", "--tree", site.path(),
                                         "--pattern", "*.htm*;*.txt", "cow", "cow"});
    EXPECT_EQ(itself.status, 2) << "a text replaced by itself changes nothing";
    EXPECT_EQ(itself.out, "");
    const Json did = Json::parse(real.out);
    // The dry run predicts the real run's exit status too.
    EXPECT_EQ(dry.status, real.status);

    // "would rewrite PATH (N change(s), ENCODING)", one a file, then the summary.
    std::set<std::string> named;
    std::int64_t hits = 0;
    const std::vector<std::string> lines = splitList(dry.out, '\n');
    ASSERT_FALSE(lines.empty());
    // Every line but the last names a file; the last is the summary, checked after the loop.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string &line = lines[i];
        // rfind with position 0 is a starts-with test: it returns 0 only when the line begins with
        // the prefix.
        ASSERT_EQ(line.rfind("would rewrite " + site.path(), 0), 0u) << line;
        const std::size_t open = line.rfind(" (");
        // 14 is the length of "would rewrite "; the path ends where the last " (" begins, so a
        // path holding blanks stays whole.
        const std::string path = line.substr(14, open - 14);
        // stoll stops at the first non-digit: from "3 change(s), UTF-8)" it reads 3.
        const std::int64_t count = std::stoll(line.substr(open + 2));
        named.insert(path);
        std::string out;
        // The count is recomputed from the file's bytes before the run with engine::ReplaceLines,
        // which returns the number of replacements and puts the result in out.
        EXPECT_EQ(count, engine::ReplaceLines(before.at(path.substr(site.path().size())).bytes,
                                              "cat", "cow", out))
            << path;
        hits += count;
    }
    // The summary's totals come from the real run's JSON, and the number of files to be rewritten
    // from the lines above.
    EXPECT_EQ(lines.back(), "Dry run, nothing written: " + std::to_string(did["hits"].get<int>()) +
                                " change(s) in " + std::to_string(did["files"].get<int>()) +
                                " files; " + std::to_string(named.size()) +
                                " files would be rewritten.");

    std::set<std::string> rewritten;
    // A regular file that differs from before in any field was rewritten by the real run; these
    // must be exactly the files the dry run named.
    for (const auto &[path, entry] : snapshot(site.path(), true))
        if (S_ISREG(entry.mode) && !(entry == before.at(path)))
            rewritten.insert(site.path() + path);
    EXPECT_EQ(named, rewritten);
    // same.htm is read and counted but not rewritten; c.htm holds the text.
    EXPECT_EQ(named.count(site.path() + "same.htm"), 0u);
    EXPECT_EQ(named.count(site.path() + "c.htm"), 1u);
    EXPECT_EQ(named.count(site.path() + "caf\xe9.htm"), 1u);
    EXPECT_EQ(hits, did["hits"].get<std::int64_t>());

    // b.html now holds two "cow" lines, so a dry run of cow to cat on that one file reports 2
    // changes and names UTF-8.
    const ProgramResult plain = runCli({"replace", "-n", "cow", "cat", site.path() + "b.html"});
    EXPECT_EQ(plain.out,
              "would rewrite " + site.path() +
                  "b.html (2 change(s), UTF-8)\nDry run, nothing written: 2 change(s) in 1 "
                  "files; 1 files would be rewritten.\n");
}

// One line of a few megabytes, read in pieces: the occurrences, packed
// edge to edge, run across the ends of pieces, and the dry run counts them
// as the real run replaces them.
TEST(CommandLine, DryRunCountsALongLineAsTheRunReplacesIt)
{
    TempDir site;
    // 1 << 20 copies of "abc" make a run of 3145728 bytes with no line break, with the occurrences
    // packed edge to edge across wherever the reading splits it.
    std::string line;
    for (int i = 0; i < (1 << 20); ++i)
        line += "abc";
    // Then a lone CR, a partial "ab" that does not match, CR LF, and a last "abc" with no line
    // break.
    line += "\rab\r\nabc";
    const std::string path = site.write("long.htm", line);
    std::string expected;
    // The expected count and bytes come from the same engine routine instead of being written out.
    const std::int64_t hits = engine::ReplaceLines(line, "abc", "x", expected);

    const Json dry = Json::parse(runCli({"replace", "-n", "--json", "abc", "x", path}).out);
    ASSERT_EQ(dry["would_rewrite"].size(), 1u);
    EXPECT_EQ(dry["would_rewrite"][0]["hits"].get<std::int64_t>(), hits);
    EXPECT_EQ(dry["hits"].get<std::int64_t>(), hits);
    // The dry run left the file as written.
    EXPECT_EQ(site.read("long.htm"), line);

    // --no-undo, so no copy of the 3 MB file is kept in the state folder.
    const Json real = Json::parse(runCli({"replace", "--no-undo", "--json", "abc", "x", path}).out);
    EXPECT_EQ(real["hits"].get<std::int64_t>(), hits);
    EXPECT_EQ(site.read("long.htm"), expected);
}

TEST(CommandLine, UsageErrorsNameTheArgumentAndRunNothing)
{
    TempDir site;
    makeSite(site);
    const std::string dir = site.path();
    // An existing file, so that each error comes from the argument at fault and not from a missing
    // file.
    const std::string file = dir + "index.htm";
    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Some messages give the whole error; for an option without its value only the start that must
    // appear is given.
    const Case cases[] = {
        {{}, "orvane-cli: A subcommand is required"},
        {{"frob"}, "orvane-cli: unknown command 'frob'"},
        {{"undo", "extra"}, "orvane-cli undo: The following argument was not expected: extra"},
        {{"replace", "cat"}, "orvane-cli replace: NEW is missing"},
        {{"replace", "cat", "dog"}, "orvane-cli replace: FILE is missing"},
        {{"replace", "", "dog", file}, "orvane-cli replace: OLD is empty"},
        {{"replace", "--dir", dir, "--tree", dir, "cat", "dog"},
         "orvane-cli replace: --dir excludes --tree"},
        {{"replace", "--tree", dir + "nowhere", "cat", "dog"},
         "orvane-cli replace: --tree: " + dir + "nowhere: not a directory"},
        {{"replace", "--tree", dir, "cat", "dog", "extra"},
         "orvane-cli replace: unexpected argument 'extra'"},
        {{"replace", "--pattern", "*.x", "cat", "dog", file},
         "orvane-cli replace: --pattern needs --dir or --tree"},
        {{"replace", "--dir", dir, "--pattern", "", "cat", "dog"},
         "orvane-cli replace: --pattern is empty"},
        {{"map", "--dir", dir, "--pattern", " ; "}, "orvane-cli map: --pattern is empty"},
        {{"replace", "--old-file", dir + "none", "dog", file},
         "orvane-cli replace: --old-file: " + dir + "none: cannot open"},
        {{"replace", "--frob", "cat", "dog", file},
         "orvane-cli replace: The following argument was not expected: --frob"},
        {{"search", "cat"}, "orvane-cli search: --dir DIR or --tree DIR is missing"},
        {{"search", "--tree", dir}, "orvane-cli search: TEXT is missing"},
        {{"search", "--tree", dir, ""}, "orvane-cli search: TEXT is empty"},
        {{"map", "--tree"}, "orvane-cli map: --tree"},
        {{"map", "--dir", file}, "orvane-cli map: --dir: " + file + ": not a directory"},
        {{"pagelist"}, "orvane-cli pagelist: DIR is required"},
        {{"replace", "--tree", dir, "cat", "cat"},
         "orvane-cli replace: NEW: the new text is the old one"},
        {{"replace", "--tree", dir, "-p", "sub/*.htm", "cat", "dog"},
         "orvane-cli replace: --pattern: sub/*.htm: a pattern matches file names"},
        {{"search", "--tree", dir, "-p", "*.txt;**/x", "cat"},
         "orvane-cli search: --pattern: *.txt;**/x: a pattern matches file names"},
        {{"map", "--tree", dir, "-p", "/*.htm"},
         "orvane-cli map: --pattern: /*.htm: a pattern matches file names"},
        {{"pagelist", dir, "-o", ""}, "orvane-cli pagelist: --output is empty"},
        {{"search", "-j", "0", "--tree", dir, "cat"},
         "orvane-cli search: --workers: Value 0 not in range"},
        {{"replace", "-E", "--tree", dir, "a(b", "x"},
         "orvane-cli replace: OLD: missing closing parenthesis at position 4"},
        {{"replace", "-E", "--tree", dir, "(a)", "$2"},
         "orvane-cli replace: NEW: unknown substring"},
        {{"replace", "-E", "--keep-case", "--tree", dir, "a", "b"},
         "orvane-cli replace: --keep-case keeps the case of a literal text: not with --regex"},
        {{"search", "--regex", "--tree", dir, "x*+*"},
         "orvane-cli search: TEXT: quantifier does not follow a repeatable item at position 4"},
        {{"replace", "--tree", dir, "\r\n", "x"},
         "orvane-cli replace: OLD: a text of nothing but line breaks matches nothing"},
        {{"search", "--ignore-indent", "--tree", dir, " \n\t"},
         "orvane-cli search: TEXT: a text of nothing but line breaks and blanks matches nothing"},
        {{"replace", "-E", "--tree", dir, "a\nb", "x"},
         "orvane-cli replace: OLD: a regular expression is matched within one line"},
    };
    const auto before = snapshot(dir, true);
    for (const Case &c : cases) {
        const ProgramResult run = runCli(c.arguments);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The error must start with the part of the message before its first ':', for example
        // "orvane-cli replace", naming the program and the subcommand.
        EXPECT_EQ(run.err.rfind(c.message.substr(0, c.message.find(':')), 0), 0u);
        EXPECT_NE(run.err.find(c.message), std::string::npos);
        // Each usage error points to --help.
        EXPECT_NE(run.err.find("--help"), std::string::npos);
    }
    // None of the runs touched the tree, identities included.
    EXPECT_EQ(snapshot(dir, true), before);
}

TEST(CommandLine, ExitStatuses)
{
    TempDir site;
    // No read-only file, so a tree replacement can end with status 0.
    makeSite(site, false);
    const std::string dir = site.path();
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
    };
    // Status 1 marks a run that could not do all it was asked: a named file that does not exist,
    // or an output in a directory that does not exist. A search that finds nothing still ends with
    // 0.
    const Case cases[] = {
        {{"--version"}, 0},
        {{"--help"}, 0},
        {{"search", "--help"}, 0},
        {{"replace", "--tree", dir, "cat", "dog"}, 0},
        {{"replace", "cat", "dog", dir + "gone.htm"}, 1},
        {{"search", "--tree", dir, "dog"}, 0},
        {{"map", "--tree", dir, "-o", dir + "no/such/dir/map.txt"}, 1},
        {{"pagelist", dir, "-o", "no/such/dir/page.htm"}, 1},
        {{"pagelist", dir}, 0},
    };
    for (const Case &c : cases) {
        const ProgramResult run = runCli(c.arguments);
        // A failure names the subcommand and shows what the run wrote to standard error.
        EXPECT_EQ(run.status, c.status) << c.arguments.front() << ": " << run.err;
    }
    // ORVANE_VERSION is a macro, like the program paths above.
    EXPECT_EQ(runCli({"--version"}).out, std::string("orvane-cli ") + ORVANE_VERSION + "\n");
    EXPECT_NE(runCli({"map", "--help"}).out.find("--output"), std::string::npos);
}

// A snapshot with identities, where a directory's time is left out: the
// renames of a run and of its undo change it, as any edit in it would.
std::map<std::string, Entry> filesAsTheyAre(const std::string &root)
{
    // Files keep inode and time, so an undo must bring back each file itself, not a new file with
    // the same bytes.
    std::map<std::string, Entry> entries = snapshot(root, true);
    for (auto &[path, entry] : entries)
        if (S_ISDIR(entry.mode))
            entry.mtime = 0;
    return entries;
}

// Each form of replace, then undo: every byte, mode, inode and time as
// before, and nothing left to undo.
TEST(CommandLine, UndoGivesTheTreeBackAsItWas)
{
    for (const char *scope : {"files", "dir", "tree"}) {
        SCOPED_TRACE(scope);
        TempDir site;
        makeSite(site);
        // The tree as made, to compare with after the undo.
        const auto before = filesAsTheyAre(site.path());
        std::vector<std::string> replace = {"replace", "--quiet"};
        // Three files are named, same.htm without any hit; the other scopes take the whole
        // directory or tree.
        if (std::string(scope) == "files")
            replace.insert(replace.end(),
                           {"cat", "dog", site.path() + "index.htm", site.path() + "sub/deep/f.htm",
                            site.path() + "same.htm"});
        else
            replace.insert(replace.end(), {std::string("--") + scope, site.path(), "cat", "dog"});
        const ProgramResult replaced = runCli(replace);
        // Only the scopes that take the whole directory or tree reach the read-only file, which
        // fails and gives status 1.
        ASSERT_EQ(replaced.status, std::string(scope) == "files" ? 0 : 1) << replaced.err;

        std::set<std::string> rewritten;
        // Files that now differ from before in any field are the ones the replacement rewrote.
        for (const auto &[path, entry] : filesAsTheyAre(site.path()))
            if (S_ISREG(entry.mode) && !(entry == before.at(path)))
                rewritten.insert(site.path() + path);
        ASSERT_FALSE(rewritten.empty());

        // The dry run names what comes back and restores nothing.
        const auto afterRun = filesAsTheyAre(site.path());
        const ProgramResult preview = runCli({"undo", "--dry-run"});
        EXPECT_EQ(preview.status, 0) << preview.err;
        EXPECT_EQ(filesAsTheyAre(site.path()), afterRun);
        std::vector<std::string> lines = splitList(preview.out, '\n');
        ASSERT_FALSE(lines.empty());
        // The summary names the run's directory without its trailing slash: substr drops the last
        // character of path().
        EXPECT_EQ(lines.back(), "Dry run, nothing restored: " + std::to_string(rewritten.size()) +
                                    " files would be restored (the replacement of cat with dog "
                                    "in " +
                                    site.path().substr(0, site.path().size() - 1) + ").");
        lines.pop_back();
        std::set<std::string> named;
        for (const std::string &line : lines) {
            ASSERT_EQ(line.rfind("would restore ", 0), 0u) << line;
            // 14 is the length of "would restore "; the rest of the line is the path.
            named.insert(line.substr(14));
        }
        EXPECT_EQ(named, rewritten);
        const Json would = Json::parse(runCli({"undo", "--dry-run", "--json"}).out);
        EXPECT_EQ(would["would_restore"].size(), rewritten.size());
        EXPECT_EQ(would["replacement"]["old"], "cat");
        EXPECT_EQ(would["replacement"]["new"], "dog");
        // The dry run's JSON carries the texts and the file count of the kept replacement.
        EXPECT_EQ(would["replacement"]["files"], rewritten.size());

        const ProgramResult undone = runCli({"undo"});
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(undone.err, "");
        // Files given are named by the deepest directory holding them all.
        EXPECT_EQ(undone.out, std::to_string(rewritten.size()) +
                                  " files restored (the replacement of cat with dog in " +
                                  site.path().substr(0, site.path().size() - 1) + ").\n");
        // Back to the very tree made at the start: bytes, modes, inodes and file times.
        EXPECT_EQ(filesAsTheyAre(site.path()), before);

        // The undo used up what was kept; a second one finds nothing and still exits with 0.
        const ProgramResult again = runCli({"undo"});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.out, "Nothing to undo: no replacement is kept.\n");
    }
}

TEST(CommandLine, UndoWithNothingKept)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string out;
    };
    // Each test runs in its own process with a fresh shared state folder, so at first nothing is
    // kept; a quiet undo prints nothing even then.
    const Case cases[] = {
        {{"undo"}, "Nothing to undo: no replacement is kept.\n"},
        {{"undo", "--dry-run"}, "Nothing to undo: no replacement is kept.\n"},
        {{"undo", "--quiet"}, ""},
    };
    for (const Case &c : cases) {
        const ProgramResult run = runCli(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    // In JSON, the missing replacement is null and the list of restored files is empty.
    const Json none = Json::parse(runCli({"undo", "--json"}).out);
    EXPECT_TRUE(none["replacement"].is_null());
    EXPECT_EQ(none["restored"].size(), 0u);

    // A replacement run without keeping drops what an earlier one kept.
    TempDir site;
    makeSite(site, false);
    // Kept for undo, in the shared state folder.
    ASSERT_EQ(runCli({"replace", "--dir", site.path(), "cat", "dog"}).status, 0);
    const std::string replaced = site.read("b.html");
    // A run with --no-undo drops what was kept, so undo can bring back neither state and b.html
    // keeps the second run's text.
    ASSERT_EQ(runCli({"replace", "--no-undo", "--dir", site.path(), "dog", "cow"}).status, 0);
    EXPECT_EQ(runCli({"undo"}).out, "Nothing to undo: no replacement is kept.\n");
    EXPECT_EQ(site.read("b.html"), "cow\ncow\n");
    EXPECT_NE(site.read("b.html"), replaced);
}

// An undo store that cannot be read may keep a replacement all the same:
// undo and review say why they cannot read it and fail, never "nothing to
// undo".
TEST(CommandLine, UndoStoreThatCannotBeReadIsAFailure)
{
    // A way to spoil the undo store, and the reason its commands must give.
    struct Store
    {
        const char *what;
        std::function<void(const std::string &folder)> make;
        const char *reason;
    };
    const Store stores[] = {
        {"a journal that cannot be read",
         [](const std::string &folder) { std::filesystem::create_directories(folder + "journal"); },
         "cannot read the undo journal: Is a directory"},
        {"a damaged journal",
         [](const std::string &folder) {
             std::filesystem::create_directories(folder);
             // The temporary stream writes its line and closes at the end of the statement,
             // leaving a file that is not a valid journal.
             std::ofstream(folder + "journal") << "not a journal\n";
         },
         "the undo journal is damaged"},
    };
    // Every command that reads the store, with and without its options.
    const std::vector<std::vector<std::string>> commands = {
        {"undo"}, {"undo", "--dry-run"}, {"undo", "--quiet"}, {"review"}, {"review", "--diff"}};
    for (const Store &store : stores) {
        const TempDir state;
        // The undo store sits under orvane/undo/ in the state folder, as the expected messages
        // show.
        const std::string folder = state.path() + "orvane/undo/";
        store.make(folder);
        testsupport::ProgramOptions options;
        options.environment = {{"XDG_STATE_HOME", state.path()}};
        for (const std::vector<std::string> &command : commands) {
            const ProgramResult run = runCli(command, options);
            // A label such as "a damaged journal, undo --dry-run" for failure messages.
            const std::string what = std::string(store.what) + ", " + command[0] +
                                     (command.size() > 1 ? " " + command[1] : "");
            EXPECT_EQ(run.status, 1) << what;
            EXPECT_EQ(run.out, "") << what;
            // The message begins with the store folder and the reason; more may follow.
            EXPECT_EQ(run.err.rfind("orvane-cli: " + folder + ": " + store.reason, 0), 0u)
                << what << ": " << run.err;
        }
        // The JSON form reports no replacement and one failure naming the folder.
        const Json json = Json::parse(runCli({"undo", "--json"}, options).out);
        EXPECT_TRUE(json["replacement"].is_null()) << store.what;
        ASSERT_EQ(json["failed"].size(), 1u) << store.what;
        EXPECT_EQ(json["failed"][0]["path"], folder) << store.what;
    }
}

// After a replacement, whoever owns the tree puts something else where one
// of its directories was: undo writes nothing there nor where a link leads,
// names each file it cannot reach, fails, and keeps them for an undo once
// the tree is put right.
TEST(CommandLine, UndoNeverFollowsALinkPutInTheTree)
{
    struct Swap
    {
        const char *what;
        bool link; // a link to the moved directory, else a copy of it
    };
    const Swap swaps[] = {{"a link to the directory moved out", true},
                          {"a copy of the directory", false}};
    for (const Swap &swap : swaps) {
        // Each case has its own tree, a place outside it and a state folder of its own.
        const TempDir site, outside, state;
        testsupport::ProgramOptions options;
        options.environment = {{"XDG_STATE_HOME", state.path()}};
        site.write("index.htm", "cat\r\n");
        site.write("sub/a.htm", "cat\r\n");
        site.write("sub/deep/b.htm", "cat\r\n");
        // All three files now hold "dog", with their earlier contents kept for undo.
        ASSERT_EQ(runCli({"replace", "--tree", site.path(), "cat", "dog"}, options).status, 0);
        // The replaced directory is moved out; in its place comes a link to it or a plain copy of
        // it.
        fs::rename(site.path() + "sub", outside.path() + "sub");
        if (swap.link)
            fs::create_directory_symlink(outside.path() + "sub", site.path() + "sub");
        else
            fs::copy(outside.path() + "sub", site.path() + "sub", fs::copy_options::recursive);

        const ProgramResult undone = runCli({"undo"}, options);

        EXPECT_EQ(undone.status, 1) << swap.what;
        // The file outside sub is restored in both cases.
        EXPECT_EQ(site.read("index.htm"), "cat\r\n") << swap.what;
        // The files moved out keep the replaced text: the undo did not write through the link.
        EXPECT_EQ(outside.read("sub/a.htm"), "dog\r\n") << swap.what;
        EXPECT_EQ(outside.read("sub/deep/b.htm"), "dog\r\n") << swap.what;
        const std::vector<std::string> named = splitList(undone.err, '\n');
        // Two lines, one for each file under sub, each with a reason after the path.
        ASSERT_EQ(named.size(), 2u) << swap.what << ": " << undone.err;
        for (const std::string &line : named) {
            EXPECT_TRUE(line.starts_with("orvane-cli: " + site.path() + "sub/"))
                << swap.what << ": " << line;
            EXPECT_FALSE(line.ends_with(": ")) << swap.what << ": a reason is given: " << line;
        }

        // Put right, the tree gets the rest back.
        fs::remove_all(site.path() + "sub");
        fs::rename(outside.path() + "sub", site.path() + "sub");
        // A second undo restores the two files it could not reach before, so the journal kept
        // them.
        const ProgramResult again = runCli({"undo"}, options);
        EXPECT_EQ(again.status, 0) << swap.what << ": " << again.err;
        EXPECT_EQ(site.read("sub/a.htm"), "cat\r\n") << swap.what;
        EXPECT_EQ(site.read("sub/deep/b.htm"), "cat\r\n") << swap.what;
    }
}

// One page picked under three names is rewritten once, and the summary says
// which names were passed over.
TEST(CommandLine, PageUnderThreeNamesIsRewrittenOnce)
{
    const TempDir site;
    const std::string page = site.write("page.htm", "<p>Widget 2</p>\r\n");
    // A hard link shares the page's inode, and the symlink's relative target resolves beside it,
    // so all three names lead to one file.
    fs::create_hard_link(page, site.path() + "hard.htm");
    fs::create_symlink("page.htm", site.path() + "soft.htm");

    const std::vector<std::string> names{page, site.path() + "hard.htm", site.path() + "soft.htm"};
    // The new text holds the old one, so a second rewrite of the same file would add another "X".
    std::vector<std::string> dry{"replace", "--dry-run", "Widget 2", "Widget 2 X"};
    dry.insert(dry.end(), names.begin(), names.end());
    const ProgramResult wouldBe = runCli(dry);
    std::vector<std::string> real{"replace", "--no-undo", "Widget 2", "Widget 2 X"};
    real.insert(real.end(), names.begin(), names.end());
    const ProgramResult run = runCli(real);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(site.read("page.htm"), "<p>Widget 2 X</p>\r\n");
    // One change in one file; the two other names are listed in the order given.
    EXPECT_EQ(run.out, "1 change(s) in 1 files completed.\n"
                       "2 names led to files already rewritten under other names, and were "
                       "passed over:\n  " +
                           site.path() + "hard.htm\n  " + site.path() + "soft.htm\n");
    // The dry run names the page, then its summary, then the same passed-over lines as the real
    // run: everything after the real run's first line.
    EXPECT_EQ(wouldBe.out, "would rewrite " + page +
                               " (1 change(s), UTF-8)\n"
                               "Dry run, nothing written: 1 change(s) in 1 files; 1 files would "
                               "be rewritten.\n" +
                               run.out.substr(run.out.find('\n') + 1));

    // A script reads the same from JSON.
    std::vector<std::string> json{"replace", "--json", "-n", "Widget 2 X", "Widget 3"};
    json.insert(json.end(), names.begin(), names.end());
    // After the real run the page holds "Widget 2 X", which this dry run would turn into "Widget
    // 3".
    const Json got = Json::parse(runCli(json).out);
    EXPECT_EQ(got["passed_over"],
              Json::array({site.path() + "hard.htm", site.path() + "soft.htm"}));
    EXPECT_EQ(got["would_rewrite"].size(), 1u);
}

// True once the process runs orvane-cli and holds path open.
bool holdsOpen(pid_t process, const std::string &path)
{
    // The error_code overloads give an empty path or end the loop when the process has exited or a
    // descriptor has closed meanwhile, instead of throwing.
    std::error_code error;
    const fs::path proc = "/proc/" + std::to_string(process);
    // Until execv, the child is a copy of this test and holds the test's descriptor on the page,
    // so checking open files alone would pass too early; the executable must first be the CLI.
    if (fs::read_symlink(proc / "exe", error) != fs::canonical(cli, error))
        return false;
    const fs::path fds = proc / "fd";
    // Each entry of /proc/PID/fd is a link to the file that descriptor has open.
    for (const fs::directory_entry &fd : fs::directory_iterator(fds, error))
        if (fs::read_symlink(fd.path(), error) == path)
            return true;
    return false;
}

// A stop asked while the run is in its last file cuts nothing short: the
// status is the run's own. Asked with a file still to come, it stops the run
// there and the status is 128 plus the signal. The run is held in the file
// by a lock the test holds, so the signal comes after the run's last look.
TEST(CommandLine, StopStatusOnlyWhenTheStopCutTheRunShort)
{
    struct Case
    {
        const char *what;
        bool another; // a file after the one in hand
        int status;
    };
    // 130 is 128 plus SIGINT, which is 2 on Linux.
    const Case cases[] = {{"during the last file", false, 0}, {"with a file to come", true, 130}};
    for (const Case &c : cases) {
        const TempDir site, state;
        const std::string page = site.write("page.htm", "cat\r\n");
        const std::string other = site.write("other.htm", "cat\r\n");
        // O_CLOEXEC keeps the child from carrying this descriptor into the CLI: a flock lock
        // belongs to the open file, so a copy kept in the CLI would go on holding the lock the
        // test means to release.
        const int held = ::open(page.c_str(), O_RDONLY | O_CLOEXEC);
        // While this lock is held, the run is kept waiting in page.htm.
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        // Standard output of the CLI goes to a file in the state folder, read after the run.
        const std::string out = state.path() + "out.txt";
        // The run names the page first, then other.htm when a second file is wanted.
        std::vector<std::string> arguments{cli, "replace", "--no-undo", "cat", "dog", page};
        if (c.another)
            arguments.push_back(other);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // In the child: argv needs mutable char pointers ending with a null pointer, hence data()
        // of each string.
        if (child == 0) {
            std::vector<char *> argv;
            for (std::string &argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
            // The file is copied onto standard output before execv, so the CLI prints into
            // out.txt; _exit(127) after a failed execv leaves the child without running the test
            // framework's exit handlers.
            const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(to, STDOUT_FILENO);
            ::execv(cli.c_str(), argv.data());
            ::_exit(127);
        }
        // Polls every millisecond until the CLI has the page open. The signal is then sent before
        // the lock is released, so it is already pending when the run goes on with the page.
        while (!holdsOpen(child, page))
            ::usleep(1000);
        ::kill(child, SIGINT);
        ::flock(held, LOCK_UN);
        ::close(held);
        // waitpid reaps the child and gives its status.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        // The CLI catches the signal and exits with a status rather than dying of it.
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.what;
        // The page in hand is finished either way; other.htm is untouched, not named in the first
        // case and not reached in the second.
        EXPECT_EQ(site.read("page.htm"), "dog\r\n") << c.what;
        EXPECT_EQ(site.read("other.htm"), "cat\r\n") << c.what;
        // Only the run that was cut short adds the line about stopping before the usual summary.
        EXPECT_EQ(readAll(out), std::string(c.another ? "Stopped after 1 file.\n" : "") +
                                    "1 change(s) in 1 files completed.\n")
            << c.what;
    }
}

// A tree typed through a linked relative path: review --diff names the
// files below it, as replace --diff does, for patch -p1 and git apply.
TEST(CommandLine, ReviewDiffHeadersAreRelativeAsReplaceDiffs)
{
    const TempDir work, state;
    work.write("site/index.htm", "cat\r\n");
    work.write("site/sub/a.htm", "a cat\r\n");
    // "link" is a relative link to site, and the runs start in work, so the tree is typed through
    // the link.
    fs::create_directory_symlink("site", work.path() + "link");
    testsupport::ProgramOptions options;
    options.workingDirectory = work.path();
    options.environment = {{"XDG_STATE_HOME", state.path()}};
    // The diff of a dry replace, taken before the real run, must be exactly what review --diff
    // prints afterwards.
    const ProgramResult wouldBe =
        runCli({"replace", "--diff", "--tree", "link", "cat", "dog"}, options);
    ASSERT_EQ(runCli({"replace", "--tree", "link", "cat", "dog"}, options).status, 0);

    const ProgramResult review = runCli({"review", "--diff"}, options);

    EXPECT_EQ(review.status, 0) << review.err;
    // Headers name files below the tree, neither through the link nor as absolute paths, so patch
    // -p1 only strips "a/" and "b/".
    EXPECT_NE(review.out.find("--- a/index.htm\n+++ b/index.htm\n"), std::string::npos)
        << review.out;
    EXPECT_NE(review.out.find("--- a/sub/a.htm\n+++ b/sub/a.htm\n"), std::string::npos)
        << review.out;
    EXPECT_EQ(review.out, wouldBe.out);
}

// Picked files typed as a user types them: replace --diff names each below
// the directory the undo of that replacement names, so that the patch
// applies where the undo says the run took place.
TEST(CommandLine, DiffOfPickedFilesIsRelativeToTheUndoDirectory)
{
    // Each case lists files as typed, the directory the undo should record and the header labels
    // expected below it.
    const struct
    {
        const char *what;
        std::vector<std::string> files; // as typed, in the work directory
        std::string directory;          // the undo's, below the work directory
        std::vector<std::string> labels;
    } cases[] = {
        {"one directory", {"site/sub/a.htm", "site/sub/b.htm"}, "site/sub/", {"a.htm", "b.htm"}},
        {"through ..",
         {"site/sub/../index.htm", "./site/sub/a.htm"},
         "site/",
         {"index.htm", "sub/a.htm"}},
        {"two branches",
         {"site/sub/a.htm", "site/other/c.htm"},
         "site/",
         {"sub/a.htm", "other/c.htm"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir work, state;
        // Every case starts from the same four pages with LF endings.
        work.write("site/index.htm", "cat\n");
        work.write("site/sub/a.htm", "a cat\n");
        work.write("site/sub/b.htm", "b cat\n");
        work.write("site/other/c.htm", "c cat\n");
        testsupport::ProgramOptions options;
        options.workingDirectory = work.path();
        options.environment = {{"XDG_STATE_HOME", state.path()}};
        std::vector<std::string> arguments = {"replace", "--diff", "cat", "dog"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());

        const ProgramResult diff = runCli(arguments, options);
        // The same files, now replaced for real and quietly, so that the undo has a replacement to
        // describe.
        arguments[1] = "--quiet";
        ASSERT_EQ(runCli(arguments, options).status, 0);
        const Json undo = Json::parse(runCli({"undo", "--dry-run", "--json"}, options).out);

        EXPECT_EQ(diff.status, 0) << diff.err;
        std::string headers;
        // Each file gives a "--- a/" and a "+++ b/" header, in the order typed.
        for (const std::string &label : c.labels)
            headers += "--- a/" + label + "\n+++ b/" + label + "\n";
        std::string got;
        std::istringstream lines(diff.out);
        // Only header lines are kept from the diff; hunks are not checked here.
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("--- ") || line.starts_with("+++ "))
                got += line + "\n";
        EXPECT_EQ(got, headers) << diff.out;
        // canonical resolves the work folder's real path, since the undo records the directory
        // with links resolved; the trailing slash is added back.
        const std::string real = fs::canonical(work.path()).native() + "/";
        EXPECT_EQ(undo["replacement"]["directory"], real + c.directory) << undo.dump();
    }
}

// A file edited after the replacement is named and left as it is; the
// others come back; the status says not all went well.
TEST(CommandLine, UndoLeavesAFileEditedSinceAndSaysSo)
{
    TempDir site;
    makeSite(site, false);
    // Without identities: the undo restores bytes and modes, which is all compared here.
    const auto before = snapshot(site.path());
    ASSERT_EQ(runCli({"replace", "--tree", site.path(), "cat", "dog"}).status, 0);
    // The hand edit after the replacement.
    site.write("sub/e.htm", "edited by hand\r\n");

    // -n is short for --dry-run; the preview already fails with status 1 for the file it would
    // leave.
    const ProgramResult preview = runCli({"undo", "-n"});
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(preview.err,
              "orvane-cli: " + site.path() +
                  "sub/e.htm: changed since the replacement, would be left as it is\n");

    const ProgramResult undone = runCli({"undo"});
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(undone.err, "orvane-cli: " + site.path() +
                              "sub/e.htm: changed since the replacement, left as it is\n");
    // The summary on standard output counts the file left alone, on a line of its own.
    EXPECT_NE(undone.out.find("\n1 file changed since the replacement was left as it is.\n"),
              std::string::npos)
        << undone.out;
    EXPECT_EQ(site.read("sub/e.htm"), "edited by hand\r\n");
    auto expected = before;
    // The tree as it was, but with the hand edit in sub/e.htm.
    expected["sub/e.htm"].bytes = "edited by hand\r\n";
    EXPECT_EQ(snapshot(site.path()), expected);
    // The edited file is not kept for another try: nothing is left to undo.
    EXPECT_EQ(runCli({"undo"}).out, "Nothing to undo: no replacement is kept.\n");
}

// Where the originals cannot be kept, a replacement is refused unless the
// script says it may go on without undo.
TEST(CommandLine, ReplaceRefusesWhatItCannotUndoUnlessTold)
{
    TempDir site;
    makeSite(site, false);
    // A regular file as XDG_STATE_HOME, so no undo store can be made below it.
    const std::string notAFolder = site.write("state", "a file, not a folder\n");
    testsupport::ProgramOptions options;
    options.environment = {{"XDG_STATE_HOME", notAFolder}};
    const auto before = snapshot(site.path(), true);

    // Refused with status 1 and nothing written; the message suggests --no-undo.
    const ProgramResult refused = runCli({"replace", "--tree", site.path(), "cat", "dog"}, options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("orvane-cli replace: keeping the originals for undo", 0), 0u)
        << refused.err;
    EXPECT_NE(refused.err.find("nothing was replaced. Add --no-undo"), std::string::npos);
    EXPECT_EQ(snapshot(site.path(), true), before);

    // With --no-undo the run goes ahead without a store.
    const ProgramResult told =
        runCli({"replace", "--no-undo", "--tree", site.path(), "cat", "dog"}, options);
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_NE(site.read("b.html"), before.at("b.html").bytes);
}

// A page that declares nothing and is not UTF-8 is read as windows-1252,
// or as --assume-encoding says: byte E9 is "é" there, "й" in windows-1251.
TEST(CommandLine, AssumedEncodingReadsPagesThatDeclareNone)
{
    TempDir site;
    // Bytes E9 E9, then "caf" and E9: no declaration, and not UTF-8.
    const std::string page = site.write("old.htm", "\xe9\xe9 and caf\xe9\r\n");
    // The typed UTF-8 "café" is found, since E9 reads as é in windows-1252.
    ProgramResult run = runCli({"search", "--dir", site.path(), "caf\xc3\xa9"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, page + "\n");
    // With windows-1251 assumed, E9 reads as й, so the UTF-8 "йй" is found; with the default it is
    // not.
    run = runCli(
        {"search", "--dir", site.path(), "--assume-encoding", "windows-1251", "\xd0\xb9\xd0\xb9"});
    EXPECT_EQ(run.out, page + "\n");
    run = runCli({"search", "--dir", site.path(), "\xd0\xb9\xd0\xb9"});
    EXPECT_EQ(run.out, "");

    // cp1251 is accepted as a name for windows-1251; each й becomes ж and is written back in that
    // encoding, as the expected bytes show.
    run = runCli({"replace", "--dir", site.path(), "--no-undo", "--assume-encoding", "cp1251",
                  "\xd0\xb9", "\xd0\xb6"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAll(page), "\xe6\xe6 and caf\xe6\r\n");

    // An unknown encoding name is a usage error, status 2.
    run = runCli({"replace", "--dir", site.path(), "--assume-encoding", "no-such", "a", "b"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--assume-encoding: no-such: no such encoding"), std::string::npos);
}

// Each changed file's encoding is named, as the run decided it, whether or
// not the texts needed it decided: the dry run's lines and JSON, and the
// JSON of a real run, which lists only the files it did rewrite.
TEST(CommandLine, JsonAndDryRunNameEachChangedFilesEncoding)
{
    TempDir site;
    // Declares ISO-8859-15 and holds byte A4.
    site.write("a.htm", "<meta charset=iso-8859-15>\xA4 cat\r\n");
    // Valid UTF-8 with no declaration.
    site.write("b.htm", "caf\xC3\xA9 cat\r\n");
    // A lone E9 and no declaration, so the page is read as windows-1252.
    site.write("c.htm", "caf\xE9 cat\r\n");
    // Length 8 because the text holds NULs: a FE FF mark and "cat" in big-endian UTF-16.
    site.write("d.htm", std::string("\xFE\xFF\0c\0a\0t", 8));
    // No hit, so it is neither rewritten nor listed.
    site.write("e.htm", "no match\r\n");
    const std::map<std::string, std::string> expected = {{"a.htm", "ISO-8859-15"},
                                                         {"b.htm", "UTF-8"},
                                                         {"c.htm", "windows-1252"},
                                                         {"d.htm", "UTF-16BE"}};
    // Once with an ASCII text and once with one beyond ASCII; the encodings named must not change
    // with the new text.
    for (const char *newText : {"dog", "d\xC3\xB6g"}) {
        const ProgramResult dry =
            runCli({"replace", "-n", "--dir", site.path(), "--pattern", "*.htm", "cat", newText});
        EXPECT_EQ(dry.status, 0) << dry.err;
        std::string lines;
        // The map yields names in order, a.htm to d.htm, which is also the order of the dry run's
        // lines.
        for (const auto &[name, encoding] : expected)
            lines += "would rewrite " + site.path() + name + " (1 change(s), " + encoding + ")\n";
        // Only the file lines are compared; the summary follows them.
        EXPECT_EQ(dry.out.substr(0, lines.size()), lines) << newText;

        const Json json = Json::parse(runCli({"replace", "-n", "--json", "--dir", site.path(),
                                              "--pattern", "*.htm", "cat", newText})
                                          .out);
        std::map<std::string, std::string> named;
        for (const Json &change : json["would_rewrite"])
            named[change["path"].get<std::string>().substr(site.path().size())] =
                change["encoding"].get<std::string>();
        EXPECT_EQ(named, expected) << newText;
    }

    ::chmod((site.path() + "c.htm").c_str(), 0444);
    // c.htm, now read-only, fails in the real run and so is missing from "rewritten".
    const ProgramResult real = runCli({"replace", "--no-undo", "--json", "--dir", site.path(),
                                       "--pattern", "*.htm", "cat", "dog"});
    const Json did = Json::parse(real.out);
    std::map<std::string, std::string> named;
    for (const Json &change : did["rewritten"]) {
        named[change["path"].get<std::string>().substr(site.path().size())] =
            change["encoding"].get<std::string>();
        EXPECT_EQ(change["hits"].get<int>(), 1);
    }
    std::map<std::string, std::string> written = expected;
    written.erase("c.htm"); // read-only: it failed, so it is not listed
    EXPECT_EQ(named, written);
    EXPECT_EQ(did["failed"].size(), 1u);
    // A4 is carried over and only "cat" changed.
    EXPECT_EQ(site.read("a.htm"), "<meta charset=iso-8859-15>\xA4 dog\r\n");
}

// A dry run's and a review's lines are a page's characters in its own
// encoding: a typed text found as the page holds it, a UTF-16 page's lines
// on its code units.
TEST(CommandLine, ChangedLinesAreThePagesCharacters)
{
    TempDir site;
    // Bytes 93, 94 and E9 with no declaration, read as windows-1252, where they are curly quotes
    // and é, as the expected JSON shows.
    site.write("old.htm", "\x93la caf\xe9\x94\r\n");
    // A FF FE mark, then each byte followed by a zero byte, giving little-endian UTF-16 code units
    // equal to the byte: E9 becomes U+00E9.
    std::string wide = "\xff\xfe";
    for (const char c : std::string("\xe9 caf\xe9!\r\n")) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    site.write("wide.htm", wide);
    // Lines come back as UTF-8 text in the JSON, numbered from 1.
    const Json expected = {
        {"old.htm", Json::parse(R"([{"line":1,"old":"“la café”","new":"“la thé”"}])")},
        {"wide.htm", Json::parse(R"([{"line":1,"old":"é café!","new":"é thé!"}])")}};

    // The typed texts are the UTF-8 "café" and "thé", matched in each page's own encoding.
    const Json dry = Json::parse(
        runCli({"replace", "-n", "--json", "--dir", site.path(), "caf\xc3\xa9", "th\xc3\xa9"}).out);
    Json shown = Json::object();
    for (const Json &file : dry["would_rewrite"])
        shown[file["path"].get<std::string>().substr(site.path().size())] = file["lines"];
    EXPECT_EQ(shown, expected);

    ASSERT_EQ(
        runCli({"replace", "--quiet", "--dir", site.path(), "caf\xc3\xa9", "th\xc3\xa9"}).status,
        0);
    // After the real run, review reports the same lines and one change per file.
    const Json review = Json::parse(runCli({"review", "--json"}).out);
    shown = Json::object();
    for (const Json &file : review["files"]) {
        const std::string path = file["path"].get<std::string>().substr(site.path().size());
        shown[path] = file["lines"];
        EXPECT_EQ(file["hits"], 1) << path;
    }
    EXPECT_EQ(shown, expected);
}

TEST(CommandLine, BytesThatAreNotUtf8PassUnchanged)
{
    TempDir site;
    // LF lines after a CR LF one, to show that each line end stays as it was.
    const std::string latin = site.write("caf\xe9.htm", "caf\xe9 \xe9t\xe9\r\nxa\nby\n");
    const std::string plain = site.write("plain.htm", "\xe9t\xe9\r\n");
    // A file name holding a line break, which only NUL-separated output lists unambiguously.
    site.write("new\nline.htm", "\xe9t\xe9\r\n");
    // The old text for --old-file, with a lone LF in it.
    site.write("old", "a\nb");
    // The new text for --new-file, holding a NUL; the length 4 keeps the byte after it.
    site.write("new", std::string("\x01\xff\0z", 4));

    // Raw bytes that are not UTF-8; three pages hold them, while the files named old and new lie
    // outside the default selection.
    ProgramResult run = runCli({"replace", "--dir", site.path(), "\xe9t\xe9", "\xff\xfe"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "3 change(s) in 3 files completed.\n");
    // Its line ends stay as they were, as in the window.
    EXPECT_EQ(readAll(latin), "caf\xe9 \xff\xfe\r\nxa\nby\n");
    EXPECT_EQ(readAll(plain), "\xff\xfe\r\n");

    // A lone LF is no line break, so a text may hold one; NEW may hold a NUL.
    run = runCli(
        {"replace", "--old-file", site.path() + "old", "--new-file", site.path() + "new", latin});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    // The same routine gives the expected bytes, which carry the NUL from NEW.
    engine::ReplaceLines("caf\xe9 \xff\xfe\r\nxa\nby\n", "a\nb", std::string("\x01\xff\0z", 4),
                         expected);
    EXPECT_EQ(readAll(latin), expected);
    EXPECT_NE(expected.find('\0'), std::string::npos);

    // -0 ends each path with a NUL, so the name holding a line break comes out whole; splitList
    // splits on NUL here.
    run = runCli({"search", "--dir", site.path(), "-0", "\xff\xfe"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(splitList(run.out, '\0'),
              (std::vector<std::string>{site.path() + "caf\xe9.htm", site.path() + "new\nline.htm",
                                        site.path() + "plain.htm"}));
    // Every page taken holds the text, so --not lists none; --null is the long form of -0.
    run = runCli({"search", "--dir", site.path(), "--null", "--not", "\xff\xfe"});
    EXPECT_EQ(run.out, "");

    // JSON strings hold UTF-8 only: the name comes as the base64 of its bytes.
    run = runCli({"search", "--dir", site.path(), "--json", "\xff\xfe", "-p", "caf*"});
    EXPECT_TRUE(Json::parse(run.out)["files"][0].contains("bytes")) << run.out;
}

TEST(CommandLine, ProgressLineOnlyOnATerminal)
{
    TempDir site;
    makeSite(site, false);
    const std::vector<std::string> searchTree = {"search", "--tree", site.path(), "cat"};
    // Piped standard error gets no progress line, recognised by its CR.
    const ProgramResult piped = runCli(searchTree);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos);

    testsupport::ProgramOptions terminal;
    // errOnTerminal gives the run a terminal as its standard error.
    terminal.errOnTerminal = true;
    const ProgramResult shown = runCli(searchTree, terminal);
    // The progress line starts with CR and the ANSI erase-to-end-of-line sequence, then a count
    // such as "1/".
    EXPECT_NE(shown.err.find("\r\x1b[K1/"), std::string::npos) << shown.err;
    // Progress goes only to standard error, leaving standard output as with a pipe.
    EXPECT_EQ(shown.out, piped.out);

    std::vector<std::string> quiet = searchTree;
    quiet.push_back("--quiet");
    // --quiet silences the progress line even on a terminal.
    EXPECT_EQ(runCli(quiet, terminal).err, "");
}

// The bytes of every regular file below root, by relative path.
std::map<std::string, std::string> fileBytes(const std::string &root)
{
    std::map<std::string, std::string> files;
    // Links and directories are dropped, so trees built in different places compare by file
    // content alone.
    for (const auto &[path, entry] : snapshot(root))
        if (S_ISREG(entry.mode))
            files[path] = entry.bytes;
    return files;
}

// The diff of each form of replace, applied with patch -p1 and with git
// apply to a copy of the tree, gives the very bytes the replacement writes:
// CR LF lines, lone CRs, lone LFs and a last line without its terminator,
// and typed texts written in each page's own encoding.
TEST(CommandLine, DiffAppliedToACopyGivesTheReplacement)
{
    for (const char *scope : {"files", "dir", "tree"}) {
        SCOPED_TRACE(scope);
        // makeSite, names that patch would cut at a blank unless quoted, and
        // pages in windows-1252 and ISO-8859-15.
        const auto makeDiffSite = [](const TempDir &tree, bool withReadOnly) {
            makeSite(tree, withReadOnly);
            // Names with a blank and with quotes, and a page in each single-byte encoding.
            tree.write("sub/my page.htm", "a cat\r\n");
            tree.write("sub/deep/say \"cat\".htm", "cat\n");
            tree.write("sub/latin.htm", "un caf\xE9 cat\r\n");
            tree.write("euro.htm", "<meta charset=iso-8859-15>\xA4 caf\xE9\n");
        };
        // The tree's run takes typed texts beyond ASCII: "café" becomes
        // "thé €", which is E9 80 in windows-1252 and E9 A4 in ISO-8859-15
        // (every line end stays as it was).
        const bool wide = std::string(scope) == "tree";
        const std::string oldText = wide ? "caf\xC3\xA9" : "cat";
        const std::string newText = wide ? "th\xC3\xA9 \xE2\x82\xAC" : "dog";
        TempDir site;
        makeDiffSite(site, true);
        std::vector<std::string> arguments = {"replace", "--diff"};
        // The files scope names four pages, one through "sub/..", so the diff labels must come out
        // relative to one directory.
        if (std::string(scope) == "files")
            arguments.insert(arguments.end(),
                             {oldText, newText, site.path() + "sub/e.htm",
                              site.path() + "sub/my page.htm", site.path() + "sub/deep/f.htm",
                              site.path() + "sub/../d.htm"});
        else
            arguments.insert(arguments.end(), {std::string("--") + scope, site.path(), "--pattern",
                                               "*.htm*", oldText, newText});
        const auto before = snapshot(site.path(), true);
        const ProgramResult diff = runCli(arguments);
        // A --diff run leaves bytes, modes, inodes and times as they were, and says so on standard
        // error.
        EXPECT_EQ(snapshot(site.path(), true), before) << "a diff writes nothing";
        ASSERT_NE(diff.out.find("--- a/"), std::string::npos);
        EXPECT_NE(diff.err.find("Diff only, nothing written"), std::string::npos) << diff.err;

        for (const char *tool : {"patch", "git"}) {
            SCOPED_TRACE(tool);
            TempDir copy;
            // The copy is built without the read-only file, as is the reference tree below, so the
            // two start alike.
            makeDiffSite(copy, false);
            // The patch file goes one level above the copy so that it is not among the files
            // compared; it is removed once applied.
            const std::string patchFile = copy.write("../" + std::string(tool) + ".diff", diff.out);
            testsupport::ProgramOptions options;
            options.workingDirectory = copy.path();
            // patch -p1 and git apply -p1 strip the "a/" and "b/" prefixes; --whitespace=nowarn
            // keeps git from warning about CRs and trailing blanks.
            const ProgramResult applied =
                std::string(tool) == "patch"
                    ? testsupport::runProgram("/usr/bin/patch", {"-p1", "--quiet", "-i", patchFile},
                                              options)
                    : testsupport::runProgram("/usr/bin/git",
                                              {"apply", "-p1", "--whitespace=nowarn", patchFile},
                                              options);
            ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
            ::unlink(patchFile.c_str());
            // The bytes to match come from a real run on a third fresh tree: the same arguments
            // with --diff turned into --quiet and every path moved to that tree.
            const auto expected = [&] {
                TempDir replaced;
                makeDiffSite(replaced, false);
                std::vector<std::string> real = arguments;
                real[1] = "--quiet";
                for (std::string &argument : real)
                    if (argument.rfind(site.path(), 0) == 0)
                        argument = replaced.path() + argument.substr(site.path().size());
                runCli(real);
                return fileBytes(replaced.path());
            }();
            EXPECT_EQ(fileBytes(copy.path()), expected);
            if (wide) {
                // The explicit bytes confirm the encodings given above: "thé €" as E9 80 in the
                // windows-1252 page and E9 A4 in the ISO-8859-15 page.
                EXPECT_EQ(copy.read("sub/latin.htm"), "un th\xE9 \x80 cat\r\n");
                EXPECT_EQ(copy.read("euro.htm"), "<meta charset=iso-8859-15>\xA4 th\xE9 \xA4\n");
            }
        }
    }
}

// A dry run's JSON gives each file's changed lines with their numbers.
TEST(CommandLine, DryRunJsonListsTheChangedLines)
{
    TempDir site;
    makeSite(site);
    const Json got =
        Json::parse(runCli({"replace", "-n", "--json", "--dir", site.path(), "cat", "dog"}).out);
    // Files are keyed by path below the site; the page whose name is not UTF-8 has no string path
    // and is skipped.
    std::map<std::string, Json> byPath;
    for (const Json &file : got["would_rewrite"])
        if (file["path"].is_string()) // the Latin-1 name comes as its bytes
            byPath[file["path"].get<std::string>().substr(site.path().size())] = file["lines"];
    const Json d = Json::parse(R"([{"line":1,"old":"a cat","new":"a dog"},
                                   {"line":2,"old":"b cat","new":"b dog"}])");
    EXPECT_EQ(byPath["d.htm"], d) << "a lone CR ends a line";
    const Json b = Json::parse(R"([{"line":1,"old":"cat","new":"dog"},
                                   {"line":2,"old":"cat","new":"dog"}])");
    EXPECT_EQ(byPath["b.html"], b) << "so does an LF";
    const Json c = Json::parse(
        R"([{"line":1,"old":"no final line break, cat","new":"no final line break, dog"}])");
    EXPECT_EQ(byPath["c.htm"], c);
    const Json index = Json::parse(R"([{"line":1,"old":"<a href=\"a.htm\">cat</a> cat",
                                         "new":"<a href=\"a.htm\">dog</a> dog"}])");
    EXPECT_EQ(byPath["index.htm"], index) << "an unchanged CR LF line is left out";
}

// review lists the last replacement's files with their counts, marks one
// edited since, and its diff turns a copy of the tree as it was into the tree
// as it is.
TEST(CommandLine, ReviewListsTheLastReplacementAndItsDiff)
{
    TempDir site;
    makeSite(site, false);
    // The bytes before the run, to recount each file's hits.
    const auto before = fileBytes(site.path());
    ASSERT_EQ(runCli({"replace", "--quiet", "--tree", site.path(), "cat", "dog"}).status, 0);
    // An edit after the replacement, which review must mark.
    site.write("sub/e.htm", "edited since\r\n");
    const auto now = fileBytes(site.path());

    const ProgramResult listed = runCli({"review"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> lines = splitList(listed.out, '\n');
    ASSERT_FALSE(lines.empty());
    lines.pop_back(); // the summary
    std::set<std::string> named;
    for (const std::string &line : lines) {
        const std::size_t open = line.rfind(" (");
        // The path is what precedes the last " (", less the site prefix.
        const std::string path = line.substr(0, open).substr(site.path().size());
        named.insert(path);
        std::string out;
        // Hits are recounted on the file's bytes before the run; the edited file also carries a
        // note that an undo leaves it.
        const std::int64_t hits = engine::ReplaceLines(before.at(path), "cat", "dog", out);
        EXPECT_EQ(line.substr(open),
                  " (" + std::to_string(hits) + " change(s)" +
                      (path == "sub/e.htm" ? "; changed since the replacement: an undo "
                                             "leaves it as it is)"
                                           : ")"));
    }
    std::set<std::string> changed;
    // Every file that differs now from before, the edited one included, must be listed.
    for (const auto &[path, bytes] : now)
        if (bytes != before.at(path))
            changed.insert(path);
    EXPECT_EQ(named, changed);

    const ProgramResult diff = runCli({"review", "--diff"});
    EXPECT_EQ(diff.status, 0) << diff.err;
    TempDir copy;
    makeSite(copy, false);
    // The review diff applied to a fresh copy of the site gives the tree as it is now, hand edit
    // included.
    const std::string patchFile = copy.write("../review.diff", diff.out);
    testsupport::ProgramOptions options;
    options.workingDirectory = copy.path();
    const ProgramResult applied =
        testsupport::runProgram("/usr/bin/patch", {"-p1", "--quiet", "-i", patchFile}, options);
    ::unlink(patchFile.c_str());
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(fileBytes(copy.path()), now);
}

// A pattern's run: its diff applied to a copy gives what the run writes,
// the review counts what it replaced, the undo takes it back.
TEST(CommandLine, APatternRunIsDiffedReviewedAndUndoneAsItWrites)
{
    const auto makePatternSite = [](const TempDir &tree) {
        // Two absolute links on CR LF lines.
        tree.write("a.htm", "<a href=\"http://x.org/a\">\r\n<a href=\"http://y.org/\">\r\n");
        // Two URLs on one LF line, and a "http:/v" the pattern does not match.
        tree.write("sub/b.htm", "see http://z.io/ and http://w.io/x\nnot http:/v\n");
        // A windows-1252 page with é both outside and inside a URL.
        tree.write("sub/c.htm", "<meta charset=windows-1252>\r\ncaf\xE9 http://caf\xE9.fr/\r\n");
        // A .txt file, outside the tree's default selection.
        tree.write("d.txt", "http://left.alone/\n");
    };
    const std::vector<std::string> texts = {"-E", "http://([\\w.]+)/", "https://\\U$1\\E/"};
    TempDir site;
    makePatternSite(site);
    const auto before = fileBytes(site.path());
    std::vector<std::string> diffArguments = {"replace", "--diff", "--tree", site.path()};
    diffArguments.insert(diffArguments.end(), texts.begin(), texts.end());
    const ProgramResult diff = runCli(diffArguments);
    ASSERT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(fileBytes(site.path()), before);

    std::vector<std::string> arguments = {"replace", "--quiet", "--tree", site.path()};
    arguments.insert(arguments.end(), texts.begin(), texts.end());
    ASSERT_EQ(runCli(arguments).status, 0);
    const auto after = fileBytes(site.path());
    EXPECT_EQ(after.at("a.htm"), "<a href=\"https://X.ORG/a\">\r\n<a href=\"https://Y.ORG/\">\r\n");
    EXPECT_EQ(after.at("sub/b.htm"), "see https://Z.IO/ and https://W.IO/x\nnot http:/v\n");
    // In the windows-1252 page, é matches \w and is upper-cased to byte C9.
    EXPECT_EQ(after.at("sub/c.htm"),
              "<meta charset=windows-1252>\r\ncaf\xE9 https://CAF\xC9.FR/\r\n");
    EXPECT_EQ(after.at("d.txt"), before.at("d.txt"));

    TempDir copy;
    makePatternSite(copy);
    const std::string patchFile = copy.write("../pattern.diff", diff.out);
    testsupport::ProgramOptions options;
    options.workingDirectory = copy.path();
    const ProgramResult applied =
        testsupport::runProgram("/usr/bin/patch", {"-p1", "--quiet", "-i", patchFile}, options);
    ::unlink(patchFile.c_str());
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(fileBytes(copy.path()), after);

    const ProgramResult review = runCli({"review"});
    EXPECT_EQ(review.status, 0) << review.err;
    // Review counts each match: two, two and one.
    EXPECT_NE(review.out.find("a.htm (2 change(s))"), std::string::npos) << review.out;
    EXPECT_NE(review.out.find("sub/b.htm (2 change(s))"), std::string::npos) << review.out;
    EXPECT_NE(review.out.find("sub/c.htm (1 change(s))"), std::string::npos) << review.out;

    ASSERT_EQ(runCli({"undo", "--quiet"}).status, 0);
    EXPECT_EQ(fileBytes(site.path()), before);
}

} // namespace

namespace {

// A site with one reference of each fate, for the check.
void makeLinkedSite(const TempDir &site)
{
    // index.htm: a good link, an external one and an image that does not exist.
    site.write("index.htm", "<a href=\"a.htm\">\n<a href=\"http://example.com/\">\n"
                            "<img src=\"/img/gone.gif\">\n");
    // a.htm: an anchor its target lacks, and a link whose letter case differs from the file's
    // name.
    site.write("a.htm", "<a href=\"index.htm#nowhere\"><a href=\"A.HTM\">\n");
    // lone.htm links to a.htm, but no page links to it.
    site.write("lone.htm", "<a href=\"a.htm\">\n");
}

} // namespace

TEST(CommandLine, CheckPrintsEveryBrokenLinkAndFailsOnIt)
{
    TempDir site;
    makeLinkedSite(site);
    const std::string dir = site.path();

    ProgramResult run = runCli({"check", "--tree", dir});
    EXPECT_EQ(run.status, 1);
    // Broken links go to standard output as page:line: link: reason, pages in name order; the
    // totals go to standard error.
    EXPECT_EQ(run.out, dir + "a.htm:1: index.htm#nowhere: no such anchor\n" + dir +
                           "a.htm:1: A.HTM: letter case differs\n" + dir +
                           "index.htm:3: /img/gone.gif: no such file\n");
    EXPECT_EQ(run.err, "3 broken links were found in 5 links of 3 pages checked; 1 external "
                       "links not checked.\n");

    // --quiet drops the totals; --external, --orphans and --links-to add their lists after the
    // broken links.
    run = runCli(
        {"check", "--dir", dir, "--quiet", "--orphans", "--external", "--links-to", dir + "a.htm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    // The part before the external link's line holds the broken links, so only what follows is
    // checked here.
    const std::string broken = run.out.substr(0, run.out.find(dir + "index.htm:2:"));
    // External links, then orphan pages, then the lines that link to a.htm.
    EXPECT_EQ(run.out.substr(broken.size()), dir + "index.htm:2: http://example.com/\n" + dir +
                                                 "lone.htm\n" + dir + "index.htm:1: a.htm\n" + dir +
                                                 "lone.htm:1: a.htm\n");

    run = runCli({"check", "--tree", dir, "--json", "--orphans"});
    EXPECT_EQ(run.status, 1);
    const Json object = Json::parse(run.out);
    EXPECT_EQ(object["command"], "check");
    EXPECT_EQ(object["pages"], 3);
    EXPECT_EQ(object["links"], 5);
    EXPECT_EQ(object["external_links"], 1);
    EXPECT_EQ(object["orphans"], Json::array({dir + "lone.htm"}));
    // The third broken link is the missing image, in page and line order.
    ASSERT_EQ(object["broken"].size(), 3u);
    EXPECT_EQ(object["broken"][2], Json({{"page", dir + "index.htm"},
                                         {"line", 3},
                                         {"link", "/img/gone.gif"},
                                         {"reason", "no such file"}}));

    // Nothing broken: 0; a usage error: 2, nothing checked.
    site.write("img/gone.gif", "GIF89a");
    // With the image made and a.htm holding one good link, nothing is broken.
    site.write("a.htm", "<a href=\"index.htm\">\n");
    run = runCli({"check", "--tree", dir, "-q"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    // A --root that is not a directory is a usage error; so is --links-to without --dir or --tree.
    run = runCli({"check", "--tree", dir, "--root", dir + "nowhere"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--root: " + dir + "nowhere: not a directory"), std::string::npos);
    EXPECT_EQ(runCli({"check", "--links-to", "x"}).status, 2);
}

TEST(CommandLine, ABlockRunIsDiffedReviewedAndUndoneAsItWrites)
{
    const auto makeBlockSite = [](const TempDir &tree) {
        // Indented with two spaces, with CR LF lines.
        tree.write("a.htm", "<body>\r\n  <div id=nav>\r\n    <a href=/>Home</a>\r\n  </div>\r\n"
                            "</body>\r\n");
        // Indented with tabs, with LF lines.
        tree.write("sub/b.htm", "<body>\n\t<div id=nav>\n\t\t<a href=/>Home</a>\n\t</div>\n"
                                "</body>\n");
        // The block again, but its last line has no line break.
        tree.write("sub/c.htm", "<div id=nav>\r\n<a href=/>Home</a>\r\n</div>");
        // A block closed by another tag.
        tree.write("d.htm", "<div id=nav>\n<a href=/>Home</a>\n</span>\n");
    };
    TempDir site;
    makeBlockSite(site);
    // The texts sit above the tree so that they are not among its files; they are removed at the
    // end.
    const std::string oldFile =
        site.write("../old-nav.txt", "<div id=nav>\n  <a href=/>Home</a>\n</div>\n");
    const std::string newFile =
        site.write("../new-nav.txt", "<nav>\n  <a href=/>Start</a>\n</nav>\n");
    const auto before = fileBytes(site.path());
    // --ignore-indent lets the three-line block match whatever indent each page gives it.
    const std::vector<std::string> texts = {"--ignore-indent", "--old-file", oldFile, "--new-file",
                                            newFile};

    std::vector<std::string> searchArguments = {"search",      "--tree", site.path(),
                                                "--text-file", oldFile,  "--ignore-indent"};
    const ProgramResult found = runCli(searchArguments);
    EXPECT_EQ(found.status, 0) << found.err;
    // Only the two full blocks are found.
    EXPECT_EQ(found.out, site.path() + "a.htm\n" + site.path() + "sub/b.htm\n") << found.out;

    std::vector<std::string> diffArguments = {"replace", "--diff", "--tree", site.path()};
    diffArguments.insert(diffArguments.end(), texts.begin(), texts.end());
    const ProgramResult diff = runCli(diffArguments);
    ASSERT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(fileBytes(site.path()), before);

    std::vector<std::string> arguments = {"replace", "--tree", site.path()};
    arguments.insert(arguments.end(), texts.begin(), texts.end());
    const ProgramResult run = runCli(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // Two blocks replaced among the four pages read.
    EXPECT_NE(run.out.find("2 change(s) in 4 files completed."), std::string::npos) << run.out;
    const auto after = fileBytes(site.path());
    // The page's CR LF and two-space indent stay, and the new block's own relative indent is kept
    // inside it.
    EXPECT_EQ(after.at("a.htm"), "<body>\r\n  <nav>\r\n    <a href=/>Start</a>\r\n  </nav>\r\n"
                                 "</body>\r\n");
    // The page's tab indent stays, and the two spaces of the new text's inner line follow it.
    EXPECT_EQ(after.at("sub/b.htm"),
              "<body>\n\t<nav>\n\t  <a href=/>Start</a>\n\t</nav>\n</body>\n");
    EXPECT_EQ(after.at("sub/c.htm"), before.at("sub/c.htm")) << "its last line has no break";
    EXPECT_EQ(after.at("d.htm"), before.at("d.htm"));

    TempDir copy;
    makeBlockSite(copy);
    const std::string patchFile = copy.write("../block.diff", diff.out);
    testsupport::ProgramOptions options;
    options.workingDirectory = copy.path();
    const ProgramResult applied =
        testsupport::runProgram("/usr/bin/patch", {"-p1", "--quiet", "-i", patchFile}, options);
    ::unlink(patchFile.c_str());
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(fileBytes(copy.path()), after);

    const ProgramResult review = runCli({"review"});
    EXPECT_EQ(review.status, 0) << review.err;
    EXPECT_NE(review.out.find("a.htm (1 change(s))"), std::string::npos) << review.out;
    EXPECT_NE(review.out.find("sub/b.htm (1 change(s))"), std::string::npos) << review.out;

    ASSERT_EQ(runCli({"undo", "--quiet"}).status, 0);
    EXPECT_EQ(fileBytes(site.path()), before);
    ::unlink(oldFile.c_str());
    ::unlink(newFile.c_str());
}

TEST(CommandLine, AListOfPairsIsOneRunOneDiffOneUndo)
{
    const auto makeListSite = [](const TempDir &tree) {
        tree.write("a.htm", "<a href=\"http://old.example/shop/\">cat, dog</a>\r\n");
        tree.write("sub/b.htm", "<meta charset=windows-1252>\ncaf\xE9 \"menu\", dog\n");
        tree.write("c.htm", "nothing here\n");
    };
    TempDir site;
    makeListSite(site);
    const auto before = fileBytes(site.path());
    // A CSV list: a text with a comma and quotes, another beyond ASCII.
    const std::string list = site.write(
        "../moves.csv", "\xEF\xBB\xBF\"http://old.example/\",https://new.example/\r\n"
                        "cat,dog\r\ndog,cat\r\n\"\"\"menu\"\", dog\",\"\"\"carte\"\"\"\r\n"
                        "caf\xC3\xA9,th\xC3\xA9\r\nzebra,horse\r\n");
    // One --diff for the whole list, writing nothing.
    const ProgramResult diff =
        runCli({"replace", "--diff", "--tree", site.path(), "--pairs", list});
    ASSERT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(fileBytes(site.path()), before);
    EXPECT_NE(diff.err.find("warning: --pairs: " + list +
                            ": line 2: its new text holds \"dog\" (line 3), which one pass does "
                            "not replace again"),
              std::string::npos)
        << diff.err;

    const ProgramResult run = runCli({"replace", "--tree", site.path(), "--pairs", list});
    ASSERT_EQ(run.status, 0) << run.err;
    // a.htm takes three changes and sub/b.htm two.
    EXPECT_NE(run.out.find("5 change(s) in 3 files completed.\n"), std::string::npos) << run.out;
    // Each pair gets a line with its CSV line number, its texts as read and its counts.
    EXPECT_NE(run.out.find("line 4: \"\"menu\", dog\" -> \"\"carte\"\": 1 change(s) in 1 files\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 pair(s) found nothing, on line(s) 6\n"), std::string::npos)
        << run.out;
    const auto after = fileBytes(site.path());
    // cat and dog swap places, since one pass did not redo either.
    EXPECT_EQ(after.at("a.htm"), "<a href=\"https://new.example/shop/\">dog, cat</a>\r\n");
    // The pair holding ", dog" took that text whole, so that dog was not turned into cat; café
    // became thé in windows-1252.
    EXPECT_EQ(after.at("sub/b.htm"), "<meta charset=windows-1252>\nth\xE9 \"carte\"\n");
    EXPECT_EQ(after.at("c.htm"), before.at("c.htm"));

    TempDir copy;
    makeListSite(copy);
    const std::string patchFile = copy.write("../list.diff", diff.out);
    testsupport::ProgramOptions options;
    options.workingDirectory = copy.path();
    const ProgramResult applied =
        testsupport::runProgram("/usr/bin/patch", {"-p1", "--quiet", "-i", patchFile}, options);
    ::unlink(patchFile.c_str());
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(fileBytes(copy.path()), after);

    const ProgramResult review = runCli({"review"});
    // Review names the whole list as one replacement of six pairs, and one undo restores it.
    EXPECT_NE(review.out.find("files changed by the replacement of a list of 6 pairs in"),
              std::string::npos)
        << review.out;
    ASSERT_EQ(runCli({"undo", "--quiet"}).status, 0);
    EXPECT_EQ(fileBytes(site.path()), before);

    // A list with a mistake runs nothing and names its line.
    const std::string bad = site.write("../bad.tsv", "cat\tdog\n\tnothing\nfish\n");
    const ProgramResult refused = runCli({"replace", "--tree", site.path(), "--pairs", bad});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--pairs: " + bad + ": line 3: malformed: no tab"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--pairs: " + bad + ": line 2: the old text is empty"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(fileBytes(site.path()), before);
    ::unlink(bad.c_str());
    ::unlink(list.c_str());
}
