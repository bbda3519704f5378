#include "cli/dispatcher.h"

#include "cli/commands/options.h"
#include "cli/completions.h"
#include "platform/fs/posix_file_services.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace cli {

namespace {

// A command and the subcommand it added to the app.
struct Subcommand
{
    std::unique_ptr<Command> command;
    CLI::App *app = nullptr;
};

// The app's description and its own options: --version and the hidden
// --completions, which sets shell.
void describe(CLI::App &app, std::string &shell)
{
    app.description("Replaces a text in many files (and undoes the last replacement), finds the "
                    "files holding a text, maps and checks the links of a site and writes link "
                    "pages, as the Orvane windows do.");
    app.set_version_flag("--version", std::string("orvane-cli ") + ORVANE_VERSION);
    // What the package installs for each shell, made from the very
    // definitions of the commands. Thrown as a success so that no command is
    // asked for.
    app.add_option_function<std::string>(
           "--completions",
           [&shell](const std::string &asked) {
               shell = asked;
               throw CLI::Success();
           },
           "Print the completion script of SHELL")
        ->check(CLI::IsMember({"bash", "zsh", "fish"}))
        ->group("");
    app.require_subcommand(1, 1);
    app.footer("Exit status: 0 all went well, 1 a file or directory failed (undo: or was left as\n"
               "it was; replace: or its originals could not be kept), 2 a usage error.\n"
               "Run 'orvane-cli COMMAND --help' for the options of a command.");
}

void reportUsage(std::FILE *err, const std::string &command, const char *message)
{
    std::fprintf(err, "%s: %s\nTry '%s --help'.\n", command.c_str(), message, command.c_str());
}

// A first argument that names no command, named on err: CLI11 would call it
// a missing one.
bool unknownCommand(const std::vector<std::string> &arguments,
                    const std::vector<Subcommand> &commands, std::FILE *err)
{
    if (arguments.empty() || arguments.front().empty() || arguments.front()[0] == '-' ||
        std::any_of(commands.begin(), commands.end(), [&](const Subcommand &known) {
            return arguments.front() == known.app->get_name();
        }))
        return false;
    std::string names;
    for (const Subcommand &known : commands)
        names += (names.empty() ? "" : ", ") + known.app->get_name();
    std::fprintf(err,
                 "orvane-cli: unknown command '%s' (%s)\n"
                 "Try 'orvane-cli --help'.\n",
                 arguments.front().c_str(), names.c_str());
    return true;
}

// A parse CLI11 ended by throwing: the help, the version or a completion
// script asked for, or a usage error. Returns the exit status.
int parseEnd(const CLI::App &app, const CLI::ParseError &error, const std::string &shell,
             const Streams &streams)
{
    const std::string name = error.get_name();
    if (name == "CallForHelp" || name == "CallForAllHelp") {
        std::fputs(app.help().c_str(), streams.out);
        return exitOk;
    }
    if (name == "CallForVersion") {
        std::fprintf(streams.out, "%s\n", error.what());
        return exitOk;
    }
    if (name == "Success" && !shell.empty()) {
        std::fputs(completionScript(app, shell).c_str(), streams.out);
        return exitOk;
    }
    std::string command = "orvane-cli";
    for (const CLI::App *sub : app.get_subcommands())
        command += " " + sub->get_name();
    reportUsage(streams.err, command, error.what());
    return exitUsage;
}

} // namespace

int dispatch(const std::vector<std::string> &arguments, const Streams &streams, Tally *tally)
{
    CLI::App app{"", "orvane-cli"};
    std::string completionShell;
    describe(app, completionShell);
    CommonOptions common;
    std::vector<Subcommand> commands;
    for (auto make : {replaceCommand, searchCommand, mapCommand, checkCommand, pagelistCommand,
                      undoCommand, reviewCommand}) {
        Subcommand &added = commands.emplace_back(Subcommand{make(), nullptr});
        added.app = added.command->add(app, common);
    }
    if (unknownCommand(arguments, commands, streams.err))
        return exitUsage;

    // After "--" every argument is an operand, wherever it stands, as GNU
    // tools take it. CLI11 ends a command at "--" once its operands have a
    // value, so the operands after it are taken here and handed to the
    // command, which adds them to its own.
    const auto mark = std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                                std::string("--"));
    try {
        // CLI11 takes a vector of arguments last one first.
        std::vector<std::string> reversed(std::make_reverse_iterator(mark), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError &error) {
        return parseEnd(app, error, completionShell, streams);
    }

    const auto chosen = std::find_if(commands.begin(), commands.end(),
                                     [](const Subcommand &known) { return known.app->parsed(); });
    Tally ignored;
    platform::PosixFileServices files;
    Invocation invocation{
        .output = {.out = streams.out,
                   .err = streams.err,
                   .json = common.json,
                   .quiet = common.quiet,
                   .progress = streams.errIsTerminal},
        .workers = common.workers,
        .in = streams.in,
        .operands =
            std::vector<std::string>(mark == arguments.end() ? mark : mark + 1, arguments.end()),
        .files = files,
        .tally = tally ? *tally : ignored,
    };
    // Whatever a run cut short left half rewritten is put back first, and said.
    for (const engine::FileRecovery &recovery : files.recoverCutShort())
        reportRecovery(invocation.output, recovery);
    try {
        return chosen->command->run(invocation);
    } catch (const UsageError &error) {
        reportUsage(streams.err, "orvane-cli " + chosen->app->get_name(), error.message.c_str());
        return exitUsage;
    }
}

} // namespace cli
