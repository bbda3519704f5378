#pragma once

#include "engine/files/run_scope.h"
#include "engine/text/match_options.h"

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace platform {
class PosixFileServices;
}

// The options several commands share, and the checks CLI11 cannot make.
// A check that fails throws UsageError.
namespace cli {

// --json, --quiet and --workers, which every command takes. One set serves
// them all: only the command chosen parses.
struct CommonOptions
{
    bool json = false;
    bool quiet = false;
    // Threads a run reads and scans files on; 0 leaves it to the file services.
    unsigned workers = 0;

    void add(CLI::App &command);
};

// The options that pick the directory of a run: exactly one of them.
struct ScopeOptions
{
    std::string dir;
    std::string tree;
    CLI::Option *dirOption = nullptr;
    CLI::Option *treeOption = nullptr;

    // what: the verb the descriptions start with ("Rewrite").
    void add(CLI::App &command, const std::string &what);
    bool given() const;
    // The directory checked, then pattern.
    engine::RunScope scope(platform::PosixFileServices &files, const std::string &pattern) const;
    // scope() for a command that has no other: a usage error when neither
    // --dir nor --tree is given.
    engine::RunScope required(platform::PosixFileServices &files, const std::string &pattern) const;
};

CLI::Option *addPattern(CLI::App &command, std::string &pattern);
// -E/--regex and -w/--word, and --keep-case where the command replaces.
void addMatchOptions(CLI::App &command, engine::MatchOptions &options, bool replacing);
// The texts checked under their options before anything runs: an invalid
// pattern names OLD (or TEXT) and the position, a group NEW lacks names NEW.
void checkTexts(const std::string &oldText, const std::string &newText,
                const engine::MatchOptions &options, bool caseSensitive, const char *oldName);
void addAssumedEncoding(CLI::App &command, std::string &label);

// A label a converter knows; "" stays "".
std::string checkedEncoding(const std::string &label);
void checkPattern(const std::string &pattern);
// A text given in a file, byte for byte: a final line break is part of it.
std::string textFromFile(platform::PosixFileServices &files, const char *option,
                         const std::string &path);
// None of the arguments after "--".
void noOperands(const std::vector<std::string> &operands);

// A directory as the runs take it, ending in the separator; paths printed
// are this followed by the names below it, so they read as the user typed
// the directory.
std::string runDirectory(std::string directory);

} // namespace cli
