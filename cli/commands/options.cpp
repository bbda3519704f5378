/*
 * Registers on a CLI11 subcommand the options several commands share, and holds the checks made
 * once it has parsed, each throwing UsageError with a message that names the argument at fault.
 * The add functions bind options to fields that the command reads after parsing. ScopeOptions
 * keeps the CLI::Option handles so that later calls can ask which of --dir or --tree was given. A
 * command then calls required() or scope(), which checks the directory against the file services,
 * then the pattern, and builds a RunScope from the directory in runDirectory's form.
 */
#include "cli/commands/options.h"

#include "cli/commands/command.h"
#include "engine/files/wildcard.h"
#include "engine/jobs/replace_job.h"
#include "engine/text/encoding.h"
#include "platform/fs/posix_file_services.h"

#include <CLI/CLI.hpp>

namespace cli {

// CLI11 limits --workers to 1 through 1024, so the 0 that leaves the count to the file services
// can only come from leaving the option out.
void CommonOptions::add(CLI::App &command)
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

void ScopeOptions::add(CLI::App &command, const std::string &what)
{
    dirOption = command.add_option("--dir", dir, what + " the files of DIR that match the pattern")
                    ->type_name("DIR");
    treeOption = command
                     .add_option("--tree", tree,
                                 what + " the files of DIR and of every directory below "
                                        "it that match the pattern")
                     ->type_name("DIR");
    // Each option excludes the other, so CLI11 refuses "--dir A --tree B" while parsing, before
    // any run() is reached.
    dirOption->excludes(treeOption);
    treeOption->excludes(dirOption);
}

bool ScopeOptions::given() const
{
    // count() tells whether the option was typed, not whether its value is empty: "--dir ''"
    // counts as given and reaches the empty-directory check in scope().
    return dirOption->count() > 0 || treeOption->count() > 0;
}

engine::RunScope ScopeOptions::required(platform::PosixFileServices &files,
                                        const std::string &pattern) const
{
    if (!given())
        throw UsageError{"--dir DIR or --tree DIR is missing"};
    return scope(files, pattern);
}

engine::RunScope ScopeOptions::scope(platform::PosixFileServices &files,
                                     const std::string &pattern) const
{
    // With neither option given, scope() reads --dir, whose empty value is then refused as "--dir:
    // the directory is empty"; required() checks given() first to word that case better.
    const bool isTree = treeOption->count() > 0;
    const std::string option = isTree ? "--tree" : "--dir";
    const std::string &typed = isTree ? tree : dir;
    if (typed.empty())
        throw UsageError{option + ": the directory is empty"};
    // The directory is checked as typed, before runDirectory adds the separator, and before the
    // pattern, so a bad directory is reported ahead of a bad pattern.
    if (!files.isDirectory(typed))
        throw UsageError{option + ": " + typed + ": not a directory"};
    checkPattern(pattern);
    return engine::RunScope::ofDirectory(runDirectory(typed), pattern, isTree);
}

CLI::Option *addPattern(CLI::App &command, std::string &pattern)
{
    // The default is set before the option is bound, so capture_default_str shows "*.htm*" in
    // --help; a value given replaces it.
    pattern = "*.htm*";
    return command
        .add_option("-p,--pattern", pattern,
                    "File pattern: * and ? wildcards, letter case ignored, several separated by ;")
        ->type_name("PATTERN")
        ->capture_default_str();
}

void addMatchOptions(CLI::App &command, engine::MatchOptions &options, bool replacing)
{
    command.add_flag("-E,--regex", options.regex,
                     replacing ? "OLD is a regular expression (Perl syntax, as PCRE2 reads it) "
                                 "matched within each line; NEW may use $1, ${1}, ${name}, $$ "
                                 "and \\U \\L \\u \\l \\E"
                               : "TEXT is a regular expression (Perl syntax, as PCRE2 reads "
                                 "it) matched within each line");
    command.add_flag("-w,--word", options.wholeWord,
                     "Match only where the match neither starts nor ends inside a word "
                     "(Unicode letters and digits, and _)");
    // Only a replacing command registers --keep-case; otherwise options.keepCase keeps the value
    // it had when passed in.
    if (replacing)
        command.add_flag("--keep-case", options.keepCase,
                         "Find OLD with letter case ignored and write NEW in the case of each "
                         "match: lower, UPPER, Capitalised, else as typed");
    command.add_flag("--ignore-indent", options.ignoreIndent,
                     replacing ? "For an OLD of several lines: blanks at the start and end of "
                                 "its lines and the page's are not compared, and NEW's lines "
                                 "take the indentation of the matched block"
                               : "For a TEXT of several lines: blanks at the start and end of "
                                 "its lines and the page's are not compared");
}

void checkTexts(const std::string &oldText, const std::string &newText,
                const engine::MatchOptions &options, bool caseSensitive, const char *oldName)
{
    // This pair is refused here, before the engine's own check of the texts sees it.
    if (options.regex && options.keepCase)
        throw UsageError{"--keep-case keeps the case of a literal text: not with --regex"};
    const std::string problem =
        engine::jobs::textsProblem(oldText, newText, options, caseSensitive);
    if (problem.empty())
        return;
    // The engine names a problem with the new text by this prefix; it is swapped for the operand's
    // name, so "the new text: X" becomes "NEW: X". Every other problem is prefixed with oldName,
    // such as "OLD" or "--pairs".
    static constexpr std::string_view ofNew = "the new text: ";
    if (problem.starts_with(ofNew))
        throw UsageError{"NEW: " + problem.substr(ofNew.size())};
    throw UsageError{std::string(oldName) + ": " + problem};
}

void addAssumedEncoding(CLI::App &command, std::string &label)
{
    command
        .add_option("--assume-encoding", label,
                    "Read a file that declares no encoding and is not UTF-8 as NAME "
                    "(default windows-1252)")
        ->type_name("NAME");
}

std::string checkedEncoding(const std::string &label)
{
    engine::TextEncoding encoding;
    // An empty label passes without a lookup; the encoding found is discarded, and only the label
    // is handed back.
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

std::string textFromFile(platform::PosixFileServices &files, const char *option,
                         const std::string &path)
{
    std::string bytes;
    std::string error;
    // The message is the option, the path and the reader's own error, e.g. "--pairs: list.tsv: "
    // followed by why the read failed.
    if (!files.readFile(path, bytes, error))
        throw UsageError{std::string(option) + ": " + path + ": " + error};
    return bytes;
}

void noOperands(const std::vector<std::string> &operands)
{
    // Only the first of several stray operands is named.
    if (!operands.empty())
        throw UsageError{"unexpected argument '" + operands.front() + "'"};
}

std::string runDirectory(std::string directory)
{
    // Taken by value, so the caller's string is untouched: "site" becomes "site/", and "site/"
    // stays as it is.
    if (directory.empty() || directory.back() != '/')
        directory.push_back('/');
    return directory;
}

} // namespace cli
