#include "app/app_state.h"
#include "app/start_up.h"
#include "app/window_set.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/fs/posix_io.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/qt_dialogs.h"
#include "tools/icons.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the command line may say before the windows open: help, the
// version, and where the directory chooser starts.
struct Arguments
{
    CLI::App app{"Opens the main window of Orvane, which replaces a text in many files of a web "
                 "site kept on disk. For scripts, use orvane-cli.",
                 "orvane"};
    std::vector<std::string> paths;

    Arguments()
    {
        app.set_version_flag("--version", std::string("orvane ") + ORVANE_VERSION);
        app.add_option("DIR", paths,
                       "Start the directory chooser at DIR; a file starts it at the file's "
                       "directory (as a desktop launcher passes what is dropped on it), and "
                       "paths after the first are left alone")
            ->type_name("");
    }

    // Help and the version are printed and end the program (its status),
    // and a wrong argument is named; nullopt lets it go on.
    std::optional<int> parse(int argc, char **argv, bool strict)
    {
        app.allow_extras(!strict);
        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError &error) {
            const std::string name = error.get_name();
            if (name == "CallForHelp" || name == "CallForAllHelp") {
                std::fputs(app.help().c_str(), stdout);
                return 0;
            }
            if (name == "CallForVersion") {
                std::printf("%s\n", error.what());
                return 0;
            }
            if (!strict)
                return std::nullopt;
            std::fprintf(stderr, "orvane: %s\nTry 'orvane --help'.\n", error.what());
            return 2;
        }
        return std::nullopt;
    }
};

// The directory chooser starts at the working directory, so DIR becomes it.
// The path stays bytes from argv to chdir.
std::optional<int> startAt(const std::string &path)
{
    std::error_code error;
    std::filesystem::path directory = path;
    if (!std::filesystem::is_directory(directory, error)) {
        directory = directory.parent_path();
        if (directory.empty())
            directory = ".";
    }
    if (::chdir(directory.c_str()) != 0) {
        const int why = errno;
        std::fprintf(stderr, "orvane: %s: %s\n", path.c_str(), std::strerror(why));
        return 2;
    }
    return std::nullopt;
}

} // namespace

// An exception nothing caught is a fault: std::terminate's abort keeps the
// stack and the core for it, which a catch here would lose.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char *argv[])
{
    // Help and the version answer before Qt looks for a display, so that
    // they work in a terminal without one. Qt's own options (-platform,
    // -style) are not known yet, so nothing else is judged here.
    if (const std::optional<int> status = Arguments().parse(argc, argv, false))
        return *status;

    // Room for a walk to hold every directory of a deep tree.
    platform::posixio::raiseDescriptorLimit(1 << 16);
    QApplication app(argc, argv);
    // Qt took its own options out of argv: what is left is ours.
    Arguments arguments;
    if (const std::optional<int> status = arguments.parse(argc, argv, true))
        return *status;
    if (!arguments.paths.empty())
        if (const std::optional<int> status = startAt(arguments.paths.front()))
            return *status;

    // The application's name titles the message boxes that name no title of
    // their own. Not set as the display name: Qt would append that to every
    // window title.
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    registerIcons();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/orvane.png")));

    AppState state;
    platform::QtDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore recentStore;
    const StartUp startUp(recentStore.fileName());
    WindowSet windows(state, dialogs, files, recentStore);
    windows.form1().show();
    // Once the window shows: what a run cut short left is settled and said.
    QTimer::singleShot(0, &windows.form1(), [&windows] { windows.form1().settleCutShort(); });
    return QApplication::exec();
}
