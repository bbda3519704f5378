// orvane-bench: the runs of orvane-cli, timed, for comparison with other
// tools. Each command is put into orvane-cli's words and handed to its
// dispatcher, so the two never drift apart; this adds only the timing and
// one JSON line a run. Not part of the product.
#include "cli/dispatcher.h"

#include "platform/fs/posix_file_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Kind { Replace, Search, Map, Undo };

struct Command
{
    const char *name;
    const char *arguments;
    Kind kind;
    const char *scope; // "--dir", "--tree", or nullptr for files given
    // Replace: keep the originals for undo. The plain commands keep none,
    // as the tools they are compared with; they drop the kept last run.
    bool keepForUndo = false;
};

const Command commands[] = {
    {"replace-dir", "DIR PATTERN OLD NEW", Kind::Replace, "--dir"},
    {"replace-tree", "DIR PATTERN OLD NEW", Kind::Replace, "--tree"},
    {"replace-files", "OLD NEW FILE...", Kind::Replace, nullptr},
    {"replace-dir-undo", "DIR PATTERN OLD NEW", Kind::Replace, "--dir", true},
    {"replace-tree-undo", "DIR PATTERN OLD NEW", Kind::Replace, "--tree", true},
    {"replace-files-undo", "OLD NEW FILE...", Kind::Replace, nullptr, true},
    {"undo", "", Kind::Undo, nullptr},
    {"search-dir", "DIR PATTERN TEXT [--not] [--nocase] [--list FILE]", Kind::Search, "--dir"},
    {"search-tree", "DIR PATTERN TEXT [--not] [--nocase] [--list FILE]", Kind::Search, "--tree"},
    {"map-dir", "DIR PATTERN [--out FILE]", Kind::Map, "--dir"},
    {"map-tree", "DIR PATTERN [--out FILE]", Kind::Map, "--tree"},
};

int usage()
{
    std::fputs("usage:\n", stderr);
    for (const Command &command : commands)
        std::fprintf(stderr, "  orvane-bench %s %s\n", command.name, command.arguments);
    return cli::exitUsage;
}

// orvane-cli's arguments for a bench command, or false when they do not fit.
// listFile gets search's --list.
bool translate(const Command &command, const std::vector<std::string> &in,
               std::vector<std::string> &out, std::string &listFile)
{
    const char *subcommand = command.kind == Kind::Replace  ? "replace"
                             : command.kind == Kind::Search ? "search"
                             : command.kind == Kind::Map    ? "map"
                                                            : "undo";
    out = {subcommand, "--quiet"};
    if (command.kind == Kind::Replace && !command.keepForUndo)
        out.push_back("--no-undo");
    if (command.kind == Kind::Undo)
        return in.empty();
    if (!command.scope) {
        if (in.size() < 3)
            return false;
        out.push_back("--");
        out.insert(out.end(), in.begin(), in.end());
        return true;
    }
    if (in.size() < 2)
        return false;
    out.insert(out.end(), {command.scope, in[0], "--pattern", in[1]});
    switch (command.kind) {
    case Kind::Replace:
        if (in.size() != 4)
            return false;
        out.insert(out.end(), {"--", in[2], in[3]});
        return true;
    case Kind::Search:
        if (in.size() < 3)
            return false;
        for (std::size_t i = 3; i < in.size(); ++i) {
            if (in[i] == "--not")
                out.push_back("--not");
            else if (in[i] == "--nocase")
                out.push_back("--ignore-case");
            else if (in[i] == "--list" && i + 1 < in.size())
                listFile = in[++i];
            else
                return false;
        }
        out.insert(out.end(), {"--", in[2]});
        return true;
    case Kind::Undo:
        return false;
    case Kind::Map:
        if (in.size() == 4 && in[2] == "--out")
            out.insert(out.end(), {"--output", in[3]});
        else if (in.size() != 2)
            return false;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const Command *chosen = nullptr;
    for (const Command &command : commands)
        if (argc >= 2 && std::strcmp(argv[1], command.name) == 0)
            chosen = &command;
    if (!chosen)
        return usage();
    std::vector<std::string> arguments;
    std::string listFile;
    if (!translate(*chosen, std::vector<std::string>(argv + 2, argv + argc), arguments, listFile))
        return usage();

    // What orvane-cli would print (the taken files, the map) goes to a
    // memory stream when --list wants it, else nowhere.
    char *listed = nullptr;
    std::size_t listedSize = 0;
    cli::Streams streams;
    streams.out =
        listFile.empty() ? std::fopen("/dev/null", "w") : open_memstream(&listed, &listedSize);
    if (!streams.out) {
        std::perror("orvane-bench");
        return cli::exitFilesFailed;
    }
    cli::Tally tally;
    int code = cli::dispatch(arguments, streams, &tally);
    std::fclose(streams.out);
    if (code == cli::exitUsage) {
        std::free(listed);
        return usage();
    }

    if (!listFile.empty()) {
        // The names one a line, as before the list went through orvane-cli.
        platform::PosixFileServices files;
        std::string error;
        if (!files.writeFile(listFile, std::string_view(listed, listedSize), error)) {
            std::fprintf(stderr, "%s: %s\n", listFile.c_str(), error.c_str());
            code = cli::exitFilesFailed;
        }
    }
    std::free(listed);

    switch (chosen->kind) {
    case Kind::Replace:
        std::printf("{\"files\":%lld,\"hits\":%lld,\"failed\":%zu,\"skipped\":%zu,"
                    "\"seconds\":%.6f}\n",
                    static_cast<long long>(tally.files), static_cast<long long>(tally.hits),
                    tally.failed, tally.skipped, tally.seconds);
        break;
    case Kind::Search:
        std::printf("{\"searched\":%lld,\"taken\":%lld,\"failed\":%zu,\"seconds\":%.6f,"
                    "\"cpu\":%.6f}\n",
                    static_cast<long long>(tally.searched), static_cast<long long>(tally.taken),
                    tally.failed, tally.seconds, tally.cpuSeconds);
        break;
    case Kind::Map:
        std::printf("{\"searched\":%lld,\"with_links\":%lld,\"links\":%lld,\"seconds\":%.6f}\n",
                    static_cast<long long>(tally.searched), static_cast<long long>(tally.withLinks),
                    static_cast<long long>(tally.links), tally.seconds);
        break;
    case Kind::Undo:
        std::printf("{\"restored\":%lld,\"changed_since\":%zu,\"failed\":%zu,"
                    "\"seconds\":%.6f}\n",
                    static_cast<long long>(tally.files), tally.skipped, tally.failed,
                    tally.seconds);
        break;
    }
    return code;
}
