#pragma once

#include "cli/print/output.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace platform {
class PosixFileServices;
}

namespace cli {

struct CommonOptions;

// The exit statuses of orvane-cli.
constexpr int exitOk = 0;
constexpr int exitFilesFailed = 1;
constexpr int exitUsage = 2;

// A wrong argument found after parsing: the message names it.
struct UsageError
{
    std::string message;
};

// What a run counted and how long its engine part took (listing, reading,
// rewriting; not the parsing of arguments nor the writing of results), for
// callers that time runs. Replace fills files and hits, search searched and
// taken, map searched, withLinks and links, check searched (pages), links
// and hits (broken references), pagelist links, undo files (the
// files restored) and skipped (those changed since the replacement).
struct Tally
{
    std::int64_t files = 0;
    std::int64_t hits = 0;
    std::int64_t searched = 0;
    std::int64_t taken = 0;
    std::int64_t withLinks = 0;
    std::int64_t links = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    double seconds = 0;
    double cpuSeconds = 0;
};

// What the command chosen runs with, besides its own options.
struct Invocation
{
    Output output;
    // Threads a run reads and scans files on; 0 leaves it to the file services.
    unsigned workers = 0;
    // Where "--files-from -" reads its list.
    std::FILE *in = stdin;
    // The arguments after "--", operands wherever they stand.
    std::vector<std::string> operands;
    // The files the arguments are checked against.
    platform::PosixFileServices &files;
    Tally &tally;
};

// One command of orvane-cli: its options, then its run once they are parsed.
class Command
{
public:
    virtual ~Command() = default;
    // Adds the command to app, its options bound to this object and common.
    virtual CLI::App *add(CLI::App &app, CommonOptions &common) = 0;
    // Checks what CLI11 could not (UsageError), runs the job and prints
    // what it did. Returns the exit status: 1 when a file or directory
    // failed, else 0.
    virtual int run(Invocation &invocation) = 0;
};

// In the order --help lists them.
std::unique_ptr<Command> replaceCommand();
std::unique_ptr<Command> searchCommand();
std::unique_ptr<Command> mapCommand();
// 1 also when a reference is broken.
std::unique_ptr<Command> checkCommand();
std::unique_ptr<Command> pagelistCommand();
// Nothing to undo is no failure: 0, as for a run that had nothing to do.
std::unique_ptr<Command> undoCommand();
// Lists the last replacement's files, or prints their diffs; nothing to
// review is no failure.
std::unique_ptr<Command> reviewCommand();

// Times the engine part of a run into the tally.
class Stopwatch
{
public:
    explicit Stopwatch(Tally &tally)
        : m_tally(tally)
    {
    }
    void stop()
    {
        m_tally.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        m_tally.cpuSeconds = static_cast<double>(std::clock() - m_cpu) / CLOCKS_PER_SEC;
    }

private:
    Tally &m_tally;
    std::chrono::steady_clock::time_point m_wall = std::chrono::steady_clock::now();
    std::clock_t m_cpu = std::clock();
};

} // namespace cli
