// The main window and orvane-cli given the same replacements on two copies
// of one tree: the outcome each got (counts, failures, skips, the run kept
// for undo) and the files each left on disk must be the same.
#include "app/app_state.h"
#include "engine/jobs/undo_job.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/program_run.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>

using namespace std::string_literals;
using Json = nlohmann::json;
using testsupport::TempDir;

namespace {

QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// The same small site in every copy: a file with CR LF and lone LF lines
// (and "café" in Latin-1 too, which a UTF-8 text must not match), a file
// without occurrence, one holding a NUL byte, a read-only one, a hidden file
// and directory, one the pattern "*.htm" leaves out, and a subdirectory.
void makeSite(const TempDir &site)
{
    site.write("a.htm", "café OLD\r\nOLD and caf\xe9 OLD\ncafé last");
    site.write("none.htm", "nothing to see\r\n");
    site.write("nul.htm", "OLD café\0\r\n"s);
    site.write(".hidden.htm", "café OLD\r\n");
    site.write(".hid/c.htm", "café OLD\r\n");
    site.write("notes.txt", "café OLD\r\n");
    site.write("sub/b.htm", "OLD café OLD\n");
    // Refused by its mode, even to root.
    ::chmod(site.write("readonly.htm", "café OLD\r\n").c_str(), 0444);
}

// A path as seen from the top of its copy, "top/" standing for the top; one
// outside it, or empty, stays as it is, so that a comparison shows it.
QString relative(const std::string &path, const std::string &top)
{
    return path.starts_with(top) ? QStringLiteral("top/") + qs(path.substr(top.size())) : qs(path);
}

// One side's outcome, its paths relative to the top of its copy.
struct Seen
{
    std::int64_t files = 0;
    std::int64_t hits = 0;
    QStringList failed; // "path: reason"
    QStringList skipped;
    // The run an undo would take back: old, new, directory, files kept;
    // empty when none was kept.
    QStringList undo;
};

Seen seenByWindow(const engine::jobs::ReplaceOutcome &outcome, engine::FileServices &files,
                  const std::string &top)
{
    Seen seen;
    seen.files = outcome.report.filesDone;
    seen.hits = outcome.report.hits;
    for (const engine::FileFailure &file : outcome.report.failed)
        seen.failed << relative(file.path, top) + QStringLiteral(": ") + qs(file.reason);
    for (const engine::FileFailure &file : outcome.report.skipped)
        seen.skipped << relative(file.path, top);
    // The outcome names the run; the store tells how many originals it kept.
    engine::UndoRunInfo stored;
    std::int64_t kept = 0;
    std::string error;
    if (outcome.undoKept && engine::jobs::UndoJob(files).pending(stored, kept, error)) {
        const engine::UndoRunInfo &run = outcome.undoRecord;
        seen.undo = {qs(run.oldText), qs(run.newText), relative(run.directory, top),
                     QString::number(kept)};
    }
    return seen;
}

// From orvane-cli's replace --json, and undo --dry-run --json for the run
// it kept.
Seen seenByCli(const Json &replace, const Json &undo, const std::string &top)
{
    Seen seen;
    seen.files = replace.at("files").get<std::int64_t>();
    seen.hits = replace.at("hits").get<std::int64_t>();
    for (const Json &file : replace.at("failed"))
        seen.failed << relative(file.at("path").get<std::string>(), top) + QStringLiteral(": ") +
                           qs(file.at("reason").get<std::string>());
    for (const Json &path : replace.at("skipped"))
        seen.skipped << relative(path.get<std::string>(), top);
    const Json &run = undo.at("replacement");
    if (!run.is_null())
        seen.undo = {qs(run.at("old").get<std::string>()), qs(run.at("new").get<std::string>()),
                     relative(run.at("directory").get<std::string>(), top),
                     QString::number(run.at("files").get<std::int64_t>())};
    return seen;
}

// Every entry below top, hidden ones and leftovers included, one item each:
// its path as relative() gives it, its mode in octal and its bytes (a link's
// target), in byte order of the items.
QByteArrayList onDisk(const std::string &top)
{
    namespace fs = std::filesystem;
    QByteArrayList entries;
    for (const fs::directory_entry &item : fs::recursive_directory_iterator(top)) {
        const std::string path = item.path().native();
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            throw std::runtime_error("cannot stat " + path);
        std::string bytes;
        if (S_ISLNK(info.st_mode)) {
            bytes = fs::read_symlink(item.path()).native();
        } else if (S_ISREG(info.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        entries << relative(path, top).toUtf8() + ' ' + QByteArray::number(info.st_mode, 8) + ' ' +
                       QByteArray::fromStdString(bytes);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The main window over one copy, keeping its originals in a state folder of
// its own.
struct WindowSide
{
    TempDir tree;
    QTemporaryDir stateHome;
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    std::unique_ptr<platform::PosixFileServices> files;
    platform::RecentDirsStore store{config.filePath(QStringLiteral("orvane.ini"))};
    testsupport::QuietShell shell;
    std::unique_ptr<Form1> form;

    WindowSide()
    {
        makeSite(tree);
        // The undo store takes its folder from the environment when first used.
        qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
        files = std::make_unique<platform::PosixFileServices>();
        form = std::make_unique<Form1>(state, dialogs, *files, store, shell);
        browse(QString());
    }

    // Browses dir below the top (empty: the top itself).
    void browse(const QString &dir)
    {
        std::string path = tree.path() + dir.toStdString();
        path.pop_back();
        form->dirList->setPath(path);
    }

    // Adds each picked file as a user does: its directory in the chooser,
    // then Enter on its name in the file list.
    void pick(const QStringList &picked)
    {
        for (const QString &file : picked) {
            const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
            browse(file.left(slash + 1));
            const QList<QListWidgetItem *> items =
                form->filList->findItems(file.mid(slash + 1), Qt::MatchExactly);
            QVERIFY2(items.size() == 1, qPrintable(file));
            form->filList->setCurrentItem(items.first());
            QTest::keyClick(form->filList, Qt::Key_Return);
        }
        // A run over picked files starts from wherever the user browsed last.
        browse(QStringLiteral("sub/"));
    }

    void batch(QRadioButton *option, const QString &pattern)
    {
        form->Check1->click();
        option->click();
        form->txtExt->setText(pattern);
    }

    void run(const QByteArray &oldText, const QByteArray &newText)
    {
        form->txtOld->setText(QString::fromUtf8(oldText));
        form->txtNew->setText(QString::fromUtf8(newText));
        form->cmdReplace->click();
    }
};

// orvane-cli over the other copy, as a script types it, with a state folder
// of its own.
struct CliSide
{
    TempDir tree;
    TempDir stateHome;

    CliSide() { makeSite(tree); }

    testsupport::ProgramResult cli(const std::vector<std::string> &arguments) const
    {
        testsupport::ProgramOptions options;
        options.environment = {{"XDG_STATE_HOME", stateHome.path()}};
        return testsupport::runProgram(ORVANE_CLI, arguments, options);
    }
};

} // namespace

class WindowAndCliTest : public QObject
{
    Q_OBJECT

private slots:
    void sameOutcomeAndSameBytes_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QByteArray>("oldText");
        QTest::addColumn<QByteArray>("newText");
        // Whether the run reaches the read-only file and the one with a NUL.
        QTest::addColumn<bool>("problems");

        QTest::newRow("picked files in two directories")
            << "files" << QStringList{"sub/b.htm", "a.htm"} << QString() << QByteArray("café")
            << QByteArray("thé chaud") << false;
        QTest::newRow("picked files, some refused, new text empty")
            << "files" << QStringList{"readonly.htm", "sub/b.htm", "nul.htm", "none.htm", "a.htm"}
            << QString() << QByteArray("OLD") << QByteArray() << true;
        QTest::newRow("directory by pattern, new text empty")
            << "directory" << QStringList() << "*.htm" << QByteArray("OLD") << QByteArray() << true;
        QTest::newRow("tree by pattern, texts not ASCII")
            << "tree" << QStringList() << "*.htm;*.txt" << QByteArray("café")
            << QByteArray("naïve — ü") << true;
    }

    void sameOutcomeAndSameBytes()
    {
        QFETCH(QString, scope);
        QFETCH(QStringList, picked);
        QFETCH(QString, pattern);
        QFETCH(QByteArray, oldText);
        QFETCH(QByteArray, newText);
        QFETCH(bool, problems);

        WindowSide window;
        CliSide cli;
        std::vector<std::string> arguments = {"replace", "--json"};
        if (scope == "files") {
            window.pick(picked);
            if (QTest::currentTestFailed())
                return;
            arguments.insert(arguments.end(), {oldText.toStdString(), newText.toStdString()});
            for (const QString &file : picked)
                arguments.push_back(cli.tree.path() + file.toStdString());
        } else {
            window.batch(scope == "tree" ? window.form->optTree : window.form->optDir, pattern);
            arguments.insert(arguments.end(),
                             {scope == "tree" ? "--tree" : "--dir", cli.tree.path(), "--pattern",
                              pattern.toStdString(), oldText.toStdString(), newText.toStdString()});
        }
        window.run(oldText, newText);
        const Seen byWindow =
            seenByWindow(window.form->lastReplaceOutcome(), *window.files, window.tree.path());

        const testsupport::ProgramResult replaced = cli.cli(arguments);
        QVERIFY2(replaced.status == (byWindow.failed.isEmpty() ? 0 : 1), replaced.err.c_str());
        const testsupport::ProgramResult kept = cli.cli({"undo", "--dry-run", "--json"});
        QVERIFY2(kept.status == 0, kept.err.c_str());
        const Seen byCli =
            seenByCli(Json::parse(replaced.out), Json::parse(kept.out), cli.tree.path());

        // The row does what it is meant to: replaces something, and meets
        // the files it cannot replace when it reaches them.
        QVERIFY(byWindow.hits > 0);
        // The counts the window's summary shows are those of its outcome.
        QCOMPARE(window.state.FilesDone, byWindow.files);
        QCOMPARE(window.state.HitCount, byWindow.hits);
        QCOMPARE(byWindow.failed.isEmpty(), !problems);
        QCOMPARE(byWindow.skipped.isEmpty(), !problems);

        QCOMPARE(byWindow.files, byCli.files);
        QCOMPARE(byWindow.hits, byCli.hits);
        QCOMPARE(byWindow.failed, byCli.failed);
        QCOMPARE(byWindow.skipped, byCli.skipped);
        QCOMPARE(byWindow.undo, byCli.undo);
        QVERIFY(!byWindow.undo.isEmpty());

        QCOMPARE(onDisk(window.tree.path()), onDisk(cli.tree.path()));
    }
};

QTEST_MAIN(WindowAndCliTest)
#include "window_and_cli_test.moc"
