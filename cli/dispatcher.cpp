#include "cli/dispatcher.h"

#include "cli/completions.h"

#include "engine/files/wildcard.h"
#include "engine/text/encoding.h"
#include "platform/fs/posix_file_services.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace cli {

namespace {

const char *const defaultPattern = "*.htm*";
const char *const commandNames[] = {"replace",  "search", "map",   "check",
                                    "pagelist", "undo",   "review"};

// A wrong argument found after parsing: the message names it.
struct UsageError
{
    std::string message;
};

// The options that pick the directory of a run: exactly one of them.
struct ScopeOptions
{
    std::string dir;
    std::string tree;
    CLI::Option *dirOption = nullptr;
    CLI::Option *treeOption = nullptr;

    void add(CLI::App &command, const std::string &what)
    {
        dirOption =
            command.add_option("--dir", dir, what + " the files of DIR that match the pattern")
                ->type_name("DIR");
        treeOption = command
                         .add_option("--tree", tree,
                                     what + " the files of DIR and of every directory below "
                                            "it that match the pattern")
                         ->type_name("DIR");
        dirOption->excludes(treeOption);
        treeOption->excludes(dirOption);
    }
    bool given() const { return dirOption->count() > 0 || treeOption->count() > 0; }
    Scope scope() const { return treeOption->count() > 0 ? Scope::Tree : Scope::Directory; }
    // The directory, checked, ending in the separator.
    std::string directory(platform::PosixFileServices &files) const
    {
        const bool tree = treeOption->count() > 0;
        const std::string &typed = tree ? this->tree : dir;
        if (typed.empty())
            throw UsageError{std::string(tree ? "--tree" : "--dir") + ": the directory is empty"};
        if (!files.isDirectory(typed))
            throw UsageError{std::string(tree ? "--tree" : "--dir") + ": " + typed +
                             ": not a directory"};
        return runDirectory(typed);
    }
};

struct CommonOptions
{
    bool json = false;
    bool quiet = false;
    unsigned workers = 0;

    void add(CLI::App &command)
    {
        command.add_flag("--json", json, "Print the result as one JSON object on stdout");
        command.add_flag("-q,--quiet", quiet, "No summary and no progress line");
        command
            .add_option("-j,--workers", workers,
                        "Read and scan files on N threads (default: ORVANE_WORKERS, else one per "
                        "processor)")
            ->type_name("N")
            ->check(CLI::Range(1u, 1024u));
    }
};

CLI::Option *addPattern(CLI::App &command, std::string &pattern)
{
    pattern = defaultPattern;
    return command
        .add_option("-p,--pattern", pattern,
                    "File pattern: * and ? wildcards, letter case ignored, several separated by ;")
        ->type_name("PATTERN")
        ->capture_default_str();
}

void addAssumedEncoding(CLI::App &command, std::string &label)
{
    command
        .add_option("--assume-encoding", label,
                    "Read a file that declares no encoding and is not UTF-8 as NAME "
                    "(default windows-1252)")
        ->type_name("NAME");
}

// A label a converter knows, else a usage error; "" stays "".
std::string checkedEncoding(const std::string &label)
{
    engine::TextEncoding encoding;
    if (!label.empty() && !engine::encodingForLabel(label, encoding))
        throw UsageError{"--assume-encoding: " + label + ": no such encoding"};
    return label;
}

void checkPattern(const std::string &pattern)
{
    if (engine::isEmptyPattern(pattern))
        throw UsageError{"--pattern is empty: what file types do you want to work with?"};
    // A pattern is matched against names; one with a separator never
    // matches, and the run would pass over every file without a word.
    if (pattern.find('/') != std::string::npos)
        throw UsageError{"--pattern: " + pattern +
                         ": a pattern matches file names, which hold no \"/\""};
}

// A text given in a file, byte for byte: a final line break is part of it.
std::string textFromFile(platform::PosixFileServices &files, const char *option,
                         const std::string &path)
{
    std::string bytes;
    std::string error;
    if (!files.readFile(path, bytes, error))
        throw UsageError{std::string(option) + ": " + path + ": " + error};
    return bytes;
}

std::string readAll(std::FILE *stream)
{
    std::string bytes;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, got);
    if (std::ferror(stream))
        throw UsageError{"--files-from: cannot read standard input"};
    return bytes;
}

// The names of a list, as bytes: one a line, or each ended by NUL. An empty
// line names no file, and a last name needs no separator after it.
std::vector<std::string> namesOfList(const std::string &list, bool nulSeparated)
{
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(separator, start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace

int dispatch(const std::vector<std::string> &arguments, const Streams &streams, Tally *tally)
{
    CLI::App app{"Replaces a text in many files (and undoes the last replacement), finds the "
                 "files holding a text, maps and checks the links of a site and writes link "
                 "pages, as the Orvane windows do.",
                 "orvane-cli"};
    app.set_version_flag("--version", std::string("orvane-cli ") + ORVANE_VERSION);
    // Hidden: what the package installs for each shell, made from the very
    // definitions below. Thrown as a success so that no command is asked for.
    std::string completionShell;
    app.add_option_function<std::string>(
           "--completions",
           [&completionShell](const std::string &shell) {
               completionShell = shell;
               throw CLI::Success();
           },
           "Print the completion script of SHELL")
        ->check(CLI::IsMember({"bash", "zsh", "fish"}))
        ->group("");
    app.require_subcommand(1, 1);
    app.footer("Exit status: 0 all went well, 1 a file or directory failed (undo: or was left as\n"
               "it was; replace: or its originals could not be kept), 2 a usage error.\n"
               "Run 'orvane-cli COMMAND --help' for the options of a command.");

    CommonOptions common;

    CLI::App *replace = app.add_subcommand(
        "replace", "Replace OLD by NEW in every line of the files given, or of the files of a "
                   "directory or tree that match the pattern");
    replace->footer("Forms:\n"
                    "  orvane-cli replace [OPTIONS] OLD NEW FILE...\n"
                    "  orvane-cli replace [OPTIONS] --dir DIR|--tree DIR [--pattern P] OLD NEW\n"
                    "  orvane-cli replace [OPTIONS] --files-from FILE [-0] OLD NEW [FILE...]\n"
                    "Options may follow the operands; after -- every argument is an operand,\n"
                    "so put -- before texts and files that start with -.");
    ScopeOptions replaceScope;
    replaceScope.add(*replace, "Rewrite");
    std::string replacePattern;
    CLI::Option *replacePatternOption = addPattern(*replace, replacePattern);
    std::string oldFile;
    std::string newFile;
    CLI::Option *oldFileOption =
        replace->add_option("--old-file", oldFile, "Read OLD from FILE, every byte of it")
            ->type_name("FILE");
    CLI::Option *newFileOption =
        replace->add_option("--new-file", newFile, "Read NEW from FILE, every byte of it")
            ->type_name("FILE");
    bool dryRun = false;
    replace->add_flag("-n,--dry-run", dryRun,
                      "Print what would change in each file; write nothing");
    bool diff = false;
    replace->add_flag("--diff", diff,
                      "Print a unified diff of what would change, paths relative to the "
                      "directory (or to the picked files' common one); write nothing");
    std::string filesFrom;
    CLI::Option *filesFromOption =
        replace
            ->add_option("--files-from", filesFrom,
                         "Replace in the files named in FILE too, one a line (- reads standard "
                         "input): all of them one run, with one undo")
            ->type_name("FILE");
    bool listNulSeparated = false;
    CLI::Option *listNulOption =
        replace->add_flag("-0,--null", listNulSeparated,
                          "The names of --files-from each end with NUL, as search -0 prints them");
    std::string replaceEncoding;
    addAssumedEncoding(*replace, replaceEncoding);
    bool noUndo = false;
    replace->add_flag("--no-undo", noUndo,
                      "Keep no originals: the replacement cannot be undone, and the one "
                      "kept before can no longer be");
    std::vector<std::string> replaceOperands;
    replace->add_option("OLD NEW FILE", replaceOperands, "The texts, then the files")
        ->type_name("");
    common.add(*replace);

    CLI::App *search = app.add_subcommand(
        "search", "Print the files of a directory or tree that contain TEXT (or lack it)");
    ScopeOptions searchScope;
    searchScope.add(*search, "Search");
    std::string searchPattern;
    addPattern(*search, searchPattern);
    bool notContaining = false;
    bool ignoreCase = false;
    bool nulSeparated = false;
    std::string textFile;
    search->add_flag("--not", notContaining, "Print the files that do not contain TEXT");
    search->add_flag("-i,--ignore-case", ignoreCase,
                     "Ignore letter case: every letter, by Unicode's simple case folding");
    std::string searchEncoding;
    addAssumedEncoding(*search, searchEncoding);
    search->add_flag("-0,--null", nulSeparated, "End each file name with NUL, not a line feed");
    CLI::Option *textFileOption =
        search->add_option("--text-file", textFile, "Read TEXT from FILE, every byte of it")
            ->type_name("FILE");
    std::vector<std::string> searchOperands;
    search->add_option("TEXT", searchOperands, "The text to look for")->type_name("");
    common.add(*search);
    search->get_option("--quiet")->description(
        "No summary and no progress line; the status is 1 when no file is found, as grep -q's");

    CLI::App *map = app.add_subcommand(
        "map", "List every <a href and <A HREF link of a directory or tree, as the map is saved");
    ScopeOptions mapScope;
    mapScope.add(*map, "Map");
    std::string mapPattern;
    addPattern(*map, mapPattern);
    std::string mapFile;
    map->add_option("-o,--output", mapFile, "Save the map to FILE instead of printing it")
        ->type_name("FILE");
    common.add(*map);

    CLI::App *check = app.add_subcommand(
        "check", "Print every broken local link of the pages of a directory or tree, as "
                 "PAGE:LINE: LINK: REASON; external links are counted, never fetched");
    ScopeOptions checkScope;
    checkScope.add(*check, "Check");
    std::string checkFilePattern;
    addPattern(*check, checkFilePattern);
    std::string checkRoot;
    check
        ->add_option("--root", checkRoot,
                     "Take absolute paths (/img/a.gif) from DIR (default: the directory checked)")
        ->type_name("DIR");
    bool checkOrphans = false;
    check->add_flag("--orphans", checkOrphans,
                    "Also print the pages no other page checked links to (the root's index "
                    "page aside)");
    std::string checkLinksTo;
    check
        ->add_option("--links-to", checkLinksTo,
                     "Also print PAGE:LINE: LINK for every link to PAGE (a directory: its index "
                     "page)")
        ->type_name("PAGE");
    bool checkExternal = false;
    check->add_flag("--external", checkExternal,
                    "Also print PAGE:LINE: LINK for every external link");
    check->footer("Exit status 1 when a link is broken or a page cannot be read.");
    common.add(*check);

    CLI::App *pagelist = app.add_subcommand(
        "pagelist", "Write into DIR an HTML page that links every file of DIR matching the "
                    "pattern");
    std::string pageDirectory;
    pagelist->add_option("DIR", pageDirectory, "The directory")->type_name("");
    std::string pagePattern;
    addPattern(*pagelist, pagePattern);
    std::string pageTitle = "Current Files";
    pagelist->add_option("-t,--title", pageTitle, "The page's title")
        ->type_name("TITLE")
        ->capture_default_str();
    std::string pageName = "Pagelist.htm";
    pagelist->add_option("-o,--output", pageName, "The page's file name, in DIR")
        ->type_name("NAME")
        ->capture_default_str();
    common.add(*pagelist);

    CLI::App *undo = app.add_subcommand(
        "undo", "Restore every file the last replacement changed, as it was before, unless it "
                "changed since");
    bool undoDryRun = false;
    undo->add_flag("-n,--dry-run", undoDryRun,
                   "Print the files that would be restored; restore nothing");
    common.add(*undo);

    CLI::App *review = app.add_subcommand(
        "review", "List the files the last replacement changed, as the undo keeps them");
    bool reviewDiff = false;
    review->add_flag("--diff", reviewDiff,
                     "Print a unified diff of each kept original against the file now instead");
    common.add(*review);

    std::string command = "orvane-cli";
    // CLI11 would call an unknown command a missing one.
    if (!arguments.empty() && !arguments.front().empty() && arguments.front()[0] != '-' &&
        std::none_of(std::begin(commandNames), std::end(commandNames),
                     [&](const char *name) { return arguments.front() == name; })) {
        std::fprintf(streams.err,
                     "orvane-cli: unknown command '%s' (replace, search, map, check, pagelist, "
                     "undo, review)\n"
                     "Try 'orvane-cli --help'.\n",
                     arguments.front().c_str());
        return exitUsage;
    }
    // After "--" every argument is an operand, wherever it stands, as GNU
    // tools take it. CLI11 ends a command at "--" once its operands have a
    // value, so the operands after it are taken here and added to the
    // command's own after the parse.
    const auto mark = std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                                std::string("--"));
    const std::vector<std::string> afterMark(mark == arguments.end() ? mark : mark + 1,
                                             arguments.end());
    try {
        // CLI11 takes a vector of arguments last one first.
        std::vector<std::string> reversed(std::make_reverse_iterator(mark), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError &error) {
        const std::string name = error.get_name();
        if (name == "CallForHelp" || name == "CallForAllHelp") {
            std::fputs(app.help().c_str(), streams.out);
            return exitOk;
        }
        if (name == "CallForVersion") {
            std::fprintf(streams.out, "%s\n", error.what());
            return exitOk;
        }
        if (name == "Success" && !completionShell.empty()) {
            std::fputs(completionScript(app, completionShell).c_str(), streams.out);
            return exitOk;
        }
        for (const CLI::App *sub : app.get_subcommands())
            command += " " + sub->get_name();
        std::fprintf(streams.err, "%s: %s\nTry '%s --help'.\n", command.c_str(), error.what(),
                     command.c_str());
        return exitUsage;
    }

    Output output;
    output.out = streams.out;
    output.err = streams.err;
    output.json = common.json;
    output.quiet = common.quiet;
    output.workers = common.workers;
    output.progress = streams.errIsTerminal;
    Tally ignored;
    Tally &counts = tally ? *tally : ignored;
    platform::PosixFileServices files;
    // Whatever a run cut short left half rewritten is put back first, and said.
    for (const engine::FileRecovery &recovery : files.recoverCutShort())
        reportRecovery(output, recovery);

    try {
        const auto takeOperands = [&afterMark](std::vector<std::string> &operands) {
            operands.insert(operands.end(), afterMark.begin(), afterMark.end());
        };
        const auto noOperands = [&afterMark] {
            if (!afterMark.empty())
                throw UsageError{"unexpected argument '" + afterMark.front() + "'"};
        };
        if (replace->parsed()) {
            command += " replace";
            takeOperands(replaceOperands);
            ReplaceRequest request;
            if (diff && common.json)
                throw UsageError{"--diff prints a diff, not JSON: give one of them"};
            request.diff = diff;
            request.dryRun = dryRun || diff;
            request.keepForUndo = !noUndo;
            request.assumedEncoding = checkedEncoding(replaceEncoding);
            std::size_t operand = 0;
            const auto nextText = [&](CLI::Option *fromFile, const std::string &file,
                                      const char *option, const char *name) {
                if (fromFile->count() > 0)
                    return textFromFile(files, option, file);
                if (operand >= replaceOperands.size())
                    throw UsageError{std::string(name) + " is missing"};
                return replaceOperands[operand++];
            };
            request.oldText = nextText(oldFileOption, oldFile, "--old-file", "OLD");
            request.newText = nextText(newFileOption, newFile, "--new-file", "NEW");
            if (request.oldText.empty())
                throw UsageError{"OLD is empty: what do you want to replace?"};
            if (request.newText == request.oldText)
                throw UsageError{"NEW: the new text is the old one; nothing would change"};
            if (listNulOption->count() > 0 && filesFromOption->count() == 0)
                throw UsageError{"-0 tells how --files-from ends its names: give --files-from"};
            if (replaceScope.given()) {
                if (filesFromOption->count() > 0)
                    throw UsageError{"--files-from names the files: give no --dir or --tree"};
                request.scope = replaceScope.scope();
                request.directory = replaceScope.directory(files);
                request.pattern = replacePattern;
                checkPattern(request.pattern);
                if (operand < replaceOperands.size())
                    throw UsageError{"unexpected argument '" + replaceOperands[operand] +
                                     "': files are given without --dir and --tree"};
            } else {
                if (replacePatternOption->count() > 0)
                    throw UsageError{"--pattern needs --dir or --tree"};
                request.scope = Scope::Files;
                request.files.assign(replaceOperands.begin() + static_cast<long>(operand),
                                     replaceOperands.end());
                if (filesFromOption->count() > 0) {
                    // A list that names nothing is no mistake (a search found no
                    // page): nothing is replaced, and the last undo stays.
                    const std::string list = filesFrom == "-"
                                                 ? readAll(streams.in)
                                                 : textFromFile(files, "--files-from", filesFrom);
                    for (std::string &name : namesOfList(list, listNulSeparated))
                        request.files.push_back(std::move(name));
                } else if (request.files.empty()) {
                    throw UsageError{"FILE is missing: give files, --files-from FILE, or --dir "
                                     "DIR or --tree DIR"};
                }
            }
            return runReplace(request, output, counts);
        }
        if (search->parsed()) {
            command += " search";
            takeOperands(searchOperands);
            if (!searchScope.given())
                throw UsageError{"--dir DIR or --tree DIR is missing"};
            SearchRequest request;
            request.scope = searchScope.scope();
            request.directory = searchScope.directory(files);
            request.pattern = searchPattern;
            checkPattern(request.pattern);
            request.caseSensitive = !ignoreCase;
            request.assumedEncoding = checkedEncoding(searchEncoding);
            request.containing = !notContaining;
            request.nulSeparated = nulSeparated;
            const std::size_t needed = textFileOption->count() > 0 ? 0 : 1;
            if (searchOperands.size() < needed)
                throw UsageError{"TEXT is missing"};
            if (searchOperands.size() > needed)
                throw UsageError{"unexpected argument '" + searchOperands[needed] + "'"};
            request.text =
                needed == 0 ? textFromFile(files, "--text-file", textFile) : searchOperands.front();
            if (request.text.empty())
                throw UsageError{"TEXT is empty: what do you want to search for?"};
            return runSearch(request, output, counts);
        }
        if (map->parsed()) {
            command += " map";
            noOperands();
            if (!mapScope.given())
                throw UsageError{"--dir DIR or --tree DIR is missing"};
            MapRequest request;
            request.scope = mapScope.scope();
            request.directory = mapScope.directory(files);
            request.pattern = mapPattern;
            checkPattern(request.pattern);
            request.outFile = mapFile;
            return runMap(request, output, counts);
        }
        if (check->parsed()) {
            command += " check";
            noOperands();
            if (!checkScope.given())
                throw UsageError{"--dir DIR or --tree DIR is missing"};
            CheckRequest request;
            request.scope = checkScope.scope();
            request.directory = checkScope.directory(files);
            request.pattern = checkFilePattern;
            checkPattern(request.pattern);
            if (!checkRoot.empty() && !files.isDirectory(checkRoot))
                throw UsageError{"--root: " + checkRoot + ": not a directory"};
            request.root = checkRoot;
            request.orphans = checkOrphans;
            request.linksTo = checkLinksTo;
            request.external = checkExternal;
            return runCheck(request, output, counts);
        }
        if (undo->parsed()) {
            command += " undo";
            noOperands();
            UndoRequest request;
            request.dryRun = undoDryRun;
            return runUndo(request, output, counts);
        }
        if (review->parsed()) {
            command += " review";
            noOperands();
            if (reviewDiff && common.json)
                throw UsageError{"--diff prints a diff, not JSON: give one of them"};
            ReviewRequest request;
            request.diff = reviewDiff;
            return runReview(request, output, counts);
        }
        command += " pagelist";
        if (pageDirectory.empty() && !afterMark.empty())
            pageDirectory = afterMark.front();
        else
            noOperands();
        if (afterMark.size() > 1)
            throw UsageError{"unexpected argument '" + afterMark[1] + "'"};
        if (pageDirectory.empty())
            throw UsageError{"DIR is required"};
        PagelistRequest request;
        if (!files.isDirectory(pageDirectory))
            throw UsageError{"DIR: " + pageDirectory + ": not a directory"};
        request.directory = runDirectory(pageDirectory);
        request.pattern = pagePattern;
        checkPattern(request.pattern);
        if (pageName.empty())
            throw UsageError{"--output is empty: what do you want to call the links file?"};
        request.fileName = pageName;
        request.title = pageTitle;
        return runPagelist(request, output, counts);
    } catch (const UsageError &error) {
        std::fprintf(streams.err, "%s: %s\nTry '%s --help'.\n", command.c_str(),
                     error.message.c_str(), command.c_str());
        return exitUsage;
    }
}

} // namespace cli
