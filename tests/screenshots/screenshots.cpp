// Draws every window in the states the README shows, over a small demo site,
// and writes one PNG per window into the directory given, so that the
// windows can be looked at at any display scale (QT_SCALE_FACTOR). Run it
// through scripts/screenshots.sh.
#include "app/app_state.h"
#include "main/block_window.h"
#include "main/form1.h"
#include "main/list_window.h"
#include "main/preview_window.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/about_windows.h"
#include "tools/frm_pagelist.h"
#include "tools/frm_tracewise.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Set once in main before any save; each file is named outputDir/name plus the suffix and ".png",
// so a suffix "-2" gives main-replace-2.png.
QString outputDir;
QString suffix;

// Twenty rounds of events with 10 ms sleeps, about 200 ms in all, so that layout, painting and
// queued timers are done before a grab.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Shows and raises the window and lets it settle before grabbing, so the picture holds its
// finished layout. It returns false after printing the path when the PNG cannot be written, and
// main folds that into its exit status.
bool save(QWidget *window, const char *name)
{
    window->show();
    window->raise();
    settle();
    const QString path = outputDir + QLatin1Char('/') + QLatin1String(name) + suffix + ".png";
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Finds a visible top-level window by its objectName; the about windows are opened by free
// functions that hand back no pointer.
QWidget *shownWindow(const char *name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String(name) && top->isVisible())
            return top;
    return nullptr;
}

// Creates the parent directories first; if the file cannot be opened, nothing is written and
// nothing is reported.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

int main(int argc, char **argv)
{
    // Built before the argument check, since QApplication takes Qt's own options out of argc and
    // argv.
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: orvane-screenshots SITE_DIRECTORY OUTPUT_DIRECTORY [SUFFIX]\n");
        return 2;
    }
    const QString site = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    outputDir = QString::fromLocal8Bit(argv[2]);
    suffix = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QDir().mkpath(outputDir);

    const QByteArray page = "<html>\r\n<head><title>%1</title></head>\r\n<body>\r\n"
                            "<p>Copyright 2019 Example Studio</p>\r\n"
                            "<a href=\"index.htm\">Home</a>\r\n</body>\r\n</html>\r\n";
    for (const char *name : {"about", "contact", "index", "news"})
        write(site + QLatin1Char('/') + name + ".htm", QByteArray(page).replace("%1", name));
    write(site + "/style.css", "body { margin: 0 }\r\n");
    // The subdirectories and their ../ links give the tree mode and the link tools something to
    // show.
    write(site + "/images/logo.htm", "<a href=\"../index.htm\">Home</a>\r\n");
    write(site + "/pages/history.htm", "<a href=\"../about.htm\">About</a>\r\n");

    // Settings and list files go into a temporary directory that is removed when main returns.
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore store(config.filePath(QStringLiteral("orvane.ini")));
    testsupport::QuietShell shell;
    // Each save is written as save(...) && ok, so every screenshot is still taken after a failure
    // and only the exit status records it.
    bool ok = true;

    {
        // Each window lives in its own block and is destroyed before the next is built.
        Form1 window(state, dialogs, files, store, shell);
        window.dirList->setPath(site.toStdString());
        for (const char *name : {"about.htm", "news.htm"}) {
            const QList<QListWidgetItem *> items =
                window.filList->findItems(QLatin1String(name), Qt::MatchExactly);
            // Exit at once if a demo file is not listed, since the later states depend on it.
            if (items.isEmpty())
                return 1;
            window.filList->setCurrentItem(items.first());
            window.filList_DblClick();
        }
        window.txtOld->setText(QStringLiteral("Copyright 2019"));
        window.txtNew->setText(QStringLiteral("Copyright 2024"));
        window.lstSelected->setCurrentRow(0);
        window.lstSelected_KeyPress();
        // Check1 is clicked here and clicked again before main-search, so that picture has it back
        // as it started.
        ok = save(&window, "main-replace") && ok;
        window.Check1->click();
        ok = save(&window, "main-batch") && ok;
        window.optTree->click();
        window.txtExt->setText(QStringLiteral("*.htm"));
        window.mnuPreview->trigger();
        // findChild gives null when the menu action created no such window, which counts as a
        // failure.
        if (auto *preview = window.findChild<PreviewWindow *>()) {
            preview->lstFiles->setCurrentItem(preview->lstFiles->topLevelItem(1));
            preview->lstFiles->setFocus();
            ok = save(preview, "preview") && ok;
            preview->close();
        } else {
            ok = false;
        }
        // A block of lines over the same tree; then at the least size its
        // layout allows, where nothing may be clipped either.
        window.mnuBlock->trigger();
        if (auto *block = window.findChild<BlockWindow *>()) {
            block->txtOldBlock->setPlainText(QStringLiteral(
                "<p>Copyright 2019 Example Studio</p>\n<a href=\"index.htm\">Home</a>"));
            block->txtNewBlock->setPlainText(
                QStringLiteral("<p>Copyright 2024 Example Studio</p>\n<nav>\n  <a "
                               "href=\"index.htm\">Home</a>\n</nav>"));
            block->chkIgnoreIndent->setChecked(true);
            block->txtOldBlock->setFocus();
            ok = save(block, "block") && ok;
            block->resize(block->minimumSizeHint());
            ok = save(block, "block-least") && ok;
            block->close();
        } else {
            ok = false;
        }
        // A list of pairs over the same tree after its run, each pair's
        // count beside it, then taken back so the later windows see the
        // site as it was; and a list with mistakes, shown by line.
        window.mnuList->trigger();
        if (auto *list = window.findChild<ListWindow *>()) {
            const QString pairs = config.filePath(QStringLiteral("site-pairs.tsv"));
            write(pairs, "# names of the new site\n"
                         "Example Studio\tExample Works\n"
                         "Home\tStart\n"
                         "Start\tFront page\n"
                         "Colour\tColor\n");
            list->txtFile->setText(pairs);
            list->cmdReplace->click();
            list->tblPairs->setFocus();
            ok = save(list, "list") && ok;
            // Queued so that any question the undo asks is answered yes without a real dialog.
            dialogs.questionAnswers = {true};
            window.mnuUndo->trigger();
            const QString mistakes = config.filePath(QStringLiteral("mistakes.csv"));
            // A line with three fields and a quote that never closes give the list its errors to
            // show.
            write(mistakes, "\"Example Studio\",\"Example Works\"\n"
                            "Home,Start,Page\n"
                            "\"2019,2024\n");
            list->txtFile->setText(mistakes);
            // Reads the new file without running a replace.
            list->readList();
            list->lstNotes->setFocus();
            ok = save(list, "list-errors") && ok;
            list->resize(list->minimumSizeHint());
            ok = save(list, "list-least") && ok;
            list->close();
        } else {
            ok = false;
        }
        window.Check1->click();
        window.mnuDirsir->trigger();
        ok = save(&window, "main-search") && ok;
    }
    {
        // A pattern run: the options ticked beside the texts, and its preview.
        Form1 window(state, dialogs, files, store, shell);
        window.dirList->setPath(site.toStdString());
        window.Check1->click();
        window.optTree->click();
        window.txtExt->setText(QStringLiteral("*.htm"));
        // A capture group in the pattern, used as $1 in the replacement.
        window.txtOld->setText(QStringLiteral("Copyright (\\d{4})"));
        window.txtNew->setText(QStringLiteral("Copyright $1-2024"));
        window.chkRegex->click();
        window.chkWholeWord->click();
        ok = save(&window, "main-patterns") && ok;
        window.mnuPreview->trigger();
        if (auto *preview = window.findChild<PreviewWindow *>()) {
            preview->lstFiles->setFocus();
            ok = save(preview, "preview-pattern") && ok;
            preview->close();
        } else {
            ok = false;
        }
    }
    {
        frmPagelist window(dialogs, files, site.toStdString());
        ok = save(&window, "pagelist") && ok;
    }
    {
        frmTracewise window(state, dialogs, files, site.toStdString());
        window.txtExtension->setText(QStringLiteral("*.htm*"));
        window.optTree->click();
        window.cmdMap->click();
        ok = save(&window, "tracewise") && ok;
        // A page with a broken link of each common kind, for the check.
        write(site + "/pages/old.htm",
              "<a href=\"../News.htm\">News</a>\r\n<img src=\"../images/logo.gif\">\r\n"
              "<a href=\"history.htm#1990\">1990</a>\r\n");
        window.mnuBrokenLinks->trigger();
        ok = save(&window, "tracewise-check") && ok;
    }
    // These open windows without returning them; shownWindow finds them by the object names listed
    // below.
    showForm2();
    showAboutPagelist();
    showAboutTracewise();
    settle();
    const struct
    {
        const char *object;
        const char *file;
    } abouts[] = {{"Form2", "about-orvane"},
                  {"frmAboutPagelist", "about-pagelist"},
                  {"frmAboutTracewise", "about-tracewise"}};
    for (const auto &about : abouts) {
        QWidget *window = shownWindow(about.object);
        // If the window is not found, save is not called and ok becomes false.
        ok = window && save(window, about.file) && ok;
    }
    unloadAboutWindows();
    return ok ? 0 : 1;
}
