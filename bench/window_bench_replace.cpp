/*
 * Times the Replace button of the main form over a directory, a tree or files picked one by one,
 * after filling the form as a user would. batchRun and replaceFilesWindowMode only set the form
 * up. clickAndReport then clicks, reads the form's last replace report and the counts in the
 * shared state, and prints one JSON line. Wrong argument counts return 2, which main turns into
 * the usage text.
 */
#include "bench/window_bench.h"

#include "main/form1.h"
#include "platform/ui/file_choosers.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

int clickAndReport(WindowBench &bench)
{
    Form1 &form = bench.windows.form1();
    QElapsedTimer timer;
    // The clock covers only the click, not the form setup done before it.
    timer.start();
    form.cmdReplace->click();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    const engine::ReplaceReport &report = form.lastReplaceOutcome().report;
    const auto failed = static_cast<long long>(report.failed.size());
    const auto skipped = static_cast<long long>(report.skipped.size());
    // Skipped files alone print the last message box to stderr but still exit 0; for example
    // failed 0 and skipped 3 gives exit 0.
    if (failed || skipped) {
        const QList<testsupport::ScriptedDialogs::Shown> messages = bench.dialogs.messages();
        // The last box shown is taken as the run's summary; with none, an empty line is printed.
        const QString summary = messages.isEmpty() ? QString() : messages.last().text;
        std::fprintf(stderr, "%s\n", qPrintable(summary));
    }
    std::printf(
        "{\"files\":%lld,\"hits\":%lld,\"failed\":%lld,\"skipped\":%lld,\"seconds\":%.6f}\n",
        static_cast<long long>(bench.state.FilesDone), static_cast<long long>(bench.state.HitCount),
        failed, skipped, seconds);
    return failed ? 1 : 0;
}

// A path argument is bytes; the chooser takes a relative one from the
// working directory.
std::string directoryArgument(const char *argument)
{
    return argument;
}

int batchRun(WindowBench &bench, int argc, char **argv, bool tree)
{
    if (argc != 4)
        return 2;
    Form1 &form = bench.windows.form1();
    form.show();
    form.dirList->setPath(directoryArgument(argv[0]));
    form.Check1->click();
    (tree ? form.optTree : form.optDir)->click();
    form.txtExt->setText(QString::fromLocal8Bit(argv[1]));
    form.txtOld->setText(QString::fromLocal8Bit(argv[2]));
    form.txtNew->setText(QString::fromLocal8Bit(argv[3]));
    return clickAndReport(bench);
}

} // namespace

int replaceDirWindowMode(WindowBench &bench, int argc, char **argv)
{
    return batchRun(bench, argc, argv, false);
}

int replaceTreeWindowMode(WindowBench &bench, int argc, char **argv)
{
    return batchRun(bench, argc, argv, true);
}

int replaceFilesWindowMode(WindowBench &bench, int argc, char **argv)
{
    // OLD and NEW come first and the files follow, so exactly two arguments passes and clicks with
    // no file added here.
    if (argc < 2)
        return 2;
    Form1 &form = bench.windows.form1();
    form.show();
    // Each file as a user adds it: its directory in the chooser, then Enter
    // on its name in the file list.
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path file(argv[i]);
        const std::string directory = file.parent_path().native();
        // A bare name such as a.htm has an empty parent, so the chooser is set to the working
        // directory; docs/a.htm sets it to docs and then looks up a.htm.
        form.dirList->setPath(directory.empty() ? std::string(".") : directory);
        QListWidgetItem *entry = form.filList->itemOf(file.filename().native());
        if (!entry) {
            std::fprintf(stderr, "not in the file list: %s\n", argv[i]);
            return 1;
        }
        form.filList->setCurrentItem(entry);
        // Enter on the selected entry adds it, as a user's key press would; the files are added
        // before OLD and NEW are typed.
        QTest::keyClick(form.filList, Qt::Key_Return);
    }
    form.txtOld->setText(QString::fromLocal8Bit(argv[0]));
    form.txtNew->setText(QString::fromLocal8Bit(argv[1]));
    return clickAndReport(bench);
}
