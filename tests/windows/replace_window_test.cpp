// The replace routes of the run button, driven through the main window: the
// summary each shows, the titles on the way, the files on disk afterwards.
#include "app/app_state.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/busy.h"
#include "platform/ui/credits.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

#include <unistd.h>

using testsupport::FaultyFileServices;
using testsupport::TempDir;

namespace {

// The title the idle window shows; every run is expected to end with the title set back to this.
const QString mainTitle = QStringLiteral("Orvane Multi-Replacement Utility");

// The trailer that closes every summary after a blank line. It is built from the three
// platform::credits fields, joined by a CRLF line break, so these tests follow those values rather
// than repeating them.
QString credits()
{
    return QStringLiteral("  --------- %1 --------- \r\n        by %2: %3")
        .arg(QString::fromUtf8(platform::credits::webAddress),
             QString::fromUtf8(platform::credits::authorName),
             QString::fromUtf8(platform::credits::authorEmail));
}

// TempDir hands out paths and contents as std::string. This converts them as UTF-8 so they can be
// compared with widget text.
QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// The main window over a fresh tree:
//   a.htm "OLD OLD", b.htm "OLD", notes.txt "OLD", sub/c.htm "OLD",
//   sub/deeper/d.htm without occurrence, .hidden/e.htm "OLD".
struct Fixture
{
    // Its path() ends in a separator: path() + "a.htm" names a file, and chop(1) is needed to get
    // the bare directory.
    TempDir tree;
    // The recent-dirs store writes its ini file here. QTemporaryDir removes it with the fixture,
    // so no two tests share remembered directories.
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices posix;
    // The window is handed this wrapper, not posix, so every file operation passes through its
    // before hook and any failOn injections. Members are built in declaration order, so posix must
    // stay above it, just as config must stay above store.
    FaultyFileServices files{posix};
    platform::RecentDirsStore store{config.filePath(QStringLiteral("orvane.ini"))};
    testsupport::QuietShell shell;
    // Declared last so it is destroyed first, while the state, dialogs, file services, store and
    // shell it was built on still exist. It is created in the constructor body, only after the
    // tree's files are on disk.
    std::unique_ptr<Form1> window;
    // Every change of the window's title, from the click on.
    QStringList titles;
    // Whether the hourglass showed, and the window refused to close, at each
    // file read.
    QList<bool> busyAtRead;

    Fixture()
    {
        tree.write("a.htm", "OLD OLD\r\n");
        tree.write("b.htm", "OLD\r\n");
        tree.write("notes.txt", "OLD\r\n");
        tree.write("sub/c.htm", "OLD\r\n");
        tree.write("sub/deeper/d.htm", "none\r\n");
        tree.write(".hidden/e.htm", "OLD\r\n");
        window = std::make_unique<Form1>(state, dialogs, files, store, shell);
        // For example, "/tmp/x/" becomes "/tmp/x" before it is handed to the directory list.
        QString top = qs(tree.path());
        top.chop(1);
        window->dirList->setPath((top).toStdString());
        // Runs before every file operation. Only reads are noted, one bool per read. A read counts
        // as busy only if the override cursor is the wait cursor and BusyCursor also reports the
        // window busy. The lambda captures this, so the fixture must stay where it was built.
        files.before = [this](const char *operation, const std::string &) {
            if (std::string_view(operation) == "readFile") {
                const QCursor *cursor = QApplication::overrideCursor();
                busyAtRead << (cursor && cursor->shape() == Qt::WaitCursor &&
                               platform::BusyCursor::isBusy(window.get()));
            }
        };
    }

    // Picks a file as a user would: make it current in the file list, then press Return. Calling
    // it repeatedly builds the selection in call order. A name missing from the list, or listed
    // twice, fails the test, and QVERIFY2 returns from this helper without pressing the key.
    void select(const QString &name)
    {
        const QList<QListWidgetItem *> items = window->filList->findItems(name, Qt::MatchExactly);
        QVERIFY2(items.size() == 1, qPrintable(name));
        window->filList->setCurrentItem(items.first());
        QTest::keyClick(window->filList, Qt::Key_Return);
    }

    // Switches to a pattern-driven run. Check1 is clicked first, then the route option, then the
    // pattern is set.
    void batch(QRadioButton *option, const QString &pattern)
    {
        window->Check1->click();
        option->click();
        window->txtExt->setText(pattern);
    }

    // The title spy is connected only here, just before the click, so titles set while the fixture
    // was built are not recorded. Calling run twice on one fixture would connect a second time and
    // record each later title twice.
    void run(const QString &oldText, const QString &newText)
    {
        window->txtOld->setText(oldText);
        window->txtNew->setText(newText);
        QObject::connect(window.get(), &QWidget::windowTitleChanged, window.get(),
                         [this](const QString &title) { titles << title; });
        window->cmdReplace->click();
    }

    // No separator is inserted, because tree.path() already ends in one.
    QString path(const char *rel) const { return qs(tree.path() + rel); }
    QString content(const QString &rel) const { return qs(tree.read(rel.toStdString())); }
};

} // namespace

class ReplaceWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Counts traced through the tree: a.htm holds two OLDs and b.htm one, so 3 changes in 2 files.
    // The tree route adds sub/c.htm (1) and sub/deeper/d.htm (0), giving 4 changes in 4 files.
    // d.htm counts as done with no change. notes.txt fails *.htm, and nothing under .hidden is
    // touched.
    void routes_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("rewritten");
        QTest::addColumn<QString>("summary");

        // The expected list doubles as the selection order, so b.htm is picked, and rewritten,
        // before a.htm.
        QTest::newRow("selected files, in selection order")
            << "selected" << QStringList{"b.htm", "a.htm"}
            << "3 change(s) in 2 files completed.\r\n\r\n" + credits();
        QTest::newRow("directory-wide") << "directory" << QStringList{"a.htm", "b.htm"}
                                        << "3 change(s) in 2 files completed.\r\n\r\n" + credits();
        QTest::newRow("tree-wide, top directory first")
            << "tree" << QStringList{"a.htm", "b.htm", "sub/c.htm", "sub/deeper/d.htm"}
            << "4 change(s) in 4 files completed.\r\n\r\n" + credits();
    }

    void routes()
    {
        QFETCH(QString, route);
        QFETCH(QStringList, rewritten);
        QFETCH(QString, summary);
        Fixture f;
        // Only the selected route uses the expected names as input. The other two find their files
        // from the *.htm pattern.
        if (route == "selected") {
            for (const QString &name : rewritten)
                f.select(name);
        } else {
            f.batch(route == "tree" ? f.window->optTree : f.window->optDir, "*.htm");
        }

        f.run("OLD", "NEW");

        const QList<testsupport::ScriptedDialogs::Shown> messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, summary);
        // The box style is compared as a raw number.
        QCOMPARE(messages[0].style, 64);
        QCOMPARE(messages[0].title, QStringLiteral("Orvane"));
        // The count follows the files processed, including d.htm in the tree route, not only files
        // that changed.
        QCOMPARE(f.state.FilesDone, rewritten.size());

        // The title names files of the run in run order, the first at once,
        // and ends as the main title.
        QVERIFY(f.titles.size() >= 2);
        QCOMPARE(f.titles.first(), f.path(qPrintable(rewritten.first())));
        QCOMPARE(f.titles.last(), mainTitle);
        // Every title but the last must name a file of the run, and at the same or a later
        // position than the one before, because next only moves forward. With rewritten [b, a],
        // the titles [b, b, a, main] pass, but [a, b, main] fail because b is never found after a.
        qsizetype next = 0;
        for (qsizetype i = 0; i + 1 < f.titles.size(); ++i) {
            while (next < rewritten.size() && f.path(qPrintable(rewritten[next])) != f.titles[i])
                ++next;
            QVERIFY2(next < rewritten.size(), qPrintable(f.titles.join(" | ")));
        }
        // One entry per file read, all true. Each file of the run is read once, and each read
        // happens under both the wait cursor and the busy state.
        QCOMPARE(f.busyAtRead, QList<bool>(rewritten.size(), true));
        // After the run, the cursor override must be gone and the busy state cleared, or the
        // window would stay locked.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!platform::BusyCursor::isBusy(f.window.get()));

        QCOMPARE(f.content("a.htm"), "NEW NEW\r\n");
        QCOMPARE(f.content("notes.txt"), "OLD\r\n");
        QCOMPARE(f.content(".hidden/e.htm"), "OLD\r\n");
        // sub/c.htm changes only in the tree route, which goes below the top directory.
        QCOMPARE(f.content("sub/c.htm"), route == "tree" ? "NEW\r\n" : "OLD\r\n");
        // Only the selected-files run remembers its directory.
        const std::vector<std::string> recent = route == "selected"
                                                    ? std::vector<std::string>{{}, f.tree.path()}
                                                    : std::vector<std::string>{};
        QCOMPARE(f.state.RecentDirs, recent);
    }

    // A file picked under two names (a hard link) is rewritten once, and the
    // summary names the name passed over.
    void filePickedUnderTwoNamesIsRewrittenOnce()
    {
        Fixture f;
        // ::link adds a hard link, a second name for the same file, and returns 0 on success.
        QCOMPARE(::link((f.tree.path() + "a.htm").c_str(), (f.tree.path() + "a-too.htm").c_str()),
                 0);
        QString top = qs(f.tree.path());
        top.chop(1);
        // The link was made after the fixture listed the top directory. The detour through sub
        // makes the list read the top directory again, now with a-too.htm.
        f.window->dirList->setPath((top + "/sub").toStdString());
        f.window->dirList->setPath(top.toStdString());
        f.select("a.htm");
        f.select("a-too.htm");

        f.run("OLD", "NEW");

        const QList<testsupport::ScriptedDialogs::Shown> messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        // Two changes in one file: both OLDs of a.htm, counted once, even though two names were
        // picked. The second name picked is the one reported as passed over.
        QCOMPARE(messages[0].text,
                 "2 change(s) in 1 files completed.\r\n1 name led to a file already rewritten "
                 "under another name: " +
                     f.path("a-too.htm") + ".\r\nEach file was rewritten once.\r\n\r\n" +
                     credits());
        // Running OLD to NEW twice would leave the same bytes, so this content check alone cannot
        // show a single rewrite. The counts above do.
        QCOMPARE(f.content("a.htm"), "NEW NEW\r\n");
    }

    // Escape while the first file is in hand: that file is done and counted,
    // no other is touched, and the window is idle again. A key from the
    // window system comes to the window's QWindow first, one the program
    // sends to the widget.
    void escapeStopsAfterTheFileInHand_data()
    {
        // In the selected rows, b.htm (one OLD) is first, so 1 change in 1 file of 2. In the tree
        // rows, a.htm (two OLDs) is first, so 2 changes. The tree summary names no total.
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("fromWindowSystem");
        QTest::addColumn<QString>("summary");
        const QString selected = "Stopped after 1 of 2 files.\r\n"
                                 "1 change(s) in 1 files completed.\r\n\r\n" +
                                 credits();
        const QString tree = "Stopped after 1 file.\r\n"
                             "2 change(s) in 1 files completed.\r\n\r\n" +
                             credits();
        QTest::newRow("selected files") << "selected" << false << selected;
        QTest::newRow("tree-wide") << "tree" << false << tree;
        QTest::newRow("selected files, window system") << "selected" << true << selected;
        QTest::newRow("tree-wide, window system") << "tree" << true << tree;
    }

    void escapeStopsAfterTheFileInHand()
    {
        QFETCH(QString, route);
        QFETCH(bool, fromWindowSystem);
        QFETCH(QString, summary);
        Fixture f;
        // winId() makes the window native, so windowHandle() returns a QWindow rather than null.
        f.window->winId();
        QObject *const keyTarget =
            fromWindowSystem ? static_cast<QObject *>(f.window->windowHandle()) : f.window.get();
        if (route == "selected") {
            f.select("b.htm");
            f.select("a.htm");
        } else {
            f.batch(f.window->optTree, "*.htm");
        }
        // This hook replaces the fixture's busy-recording one. reads counts every read, including
        // those that should never happen.
        int reads = 0;
        f.files.before = [&](const char *operation, const std::string &) {
            // Only the first read posts the Escape: reads++ sees 0 there and more than 0 after.
            // Later reads are just counted.
            if (std::string_view(operation) != "readFile" || reads++ > 0)
                return;
            // As a key comes between repaints: through the event loop.
            QCoreApplication::postEvent(
                keyTarget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            platform::ProgressPacer::letPaintThrough();
        };

        f.run("OLD", "NEW");

        // One read in total: after the Escape, no second file is even opened.
        QCOMPARE(reads, 1);
        const QList<testsupport::ScriptedDialogs::Shown> messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, summary);
        const bool selected = route == "selected";
        // Selected order puts b.htm first. The tree route takes the top directory in a.htm, b.htm
        // order, so a.htm is first there.
        QCOMPARE(f.content("a.htm"), selected ? "OLD OLD\r\n" : "NEW NEW\r\n");
        QCOMPARE(f.content("b.htm"), selected ? "NEW\r\n" : "OLD\r\n");
        QCOMPARE(f.content("sub/c.htm"), "OLD\r\n");
        QCOMPARE(f.window->windowTitle(), mainTitle);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!platform::BusyCursor::isBusy(f.window.get()));
        // The one file done is the replacement the undo takes back.
        QVERIFY(f.window->mnuUndo->isEnabled());
    }

    void noSelection()
    {
        Fixture f;
        // No file selected and batch mode off. The run still completes and reports zero.
        f.run("OLD", "NEW");

        const QList<testsupport::ScriptedDialogs::Shown> messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, "0 change(s) in 0 files completed.\r\n\r\n" + credits());
        // Not one title change happens when there is nothing to process.
        QCOMPARE(f.titles, QStringList{});
        QCOMPARE(f.window->windowTitle(), mainTitle);
        // The directory is remembered even with nothing done, in slot 1 as in the selected route.
        QCOMPARE(f.state.RecentCount, std::int64_t(1));
        QCOMPARE(qs(f.state.RecentDirs[1]), qs(f.tree.path()));
        QCOMPARE(f.content("b.htm"), "OLD\r\n");
    }

    // Asked once for each directory of the tree, then the empty summary.
    void emptyPatternInTreeRun()
    {
        Fixture f;
        // An empty pattern, not a missing one. Each directory the tree run visits asks about it.
        f.batch(f.window->optTree, QString());
        f.run("OLD", "NEW");

        const QList<testsupport::ScriptedDialogs::Shown> messages = f.dialogs.messages();
        // Three prompts, for the top, sub and sub/deeper. .hidden is not visited. The summary
        // comes fourth.
        QCOMPARE(messages.size(), 4);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(messages[i].text,
                     QStringLiteral("What file types do you want to work with ?"));
            // Prompts use style 0 and no title, unlike the summary.
            QCOMPARE(messages[i].style, 0);
            QCOMPARE(messages[i].title, QString());
        }
        QCOMPARE(messages[3].text, "0 change(s) in 0 files completed.\r\n\r\n" + credits());
        QCOMPARE(f.titles, QStringList{});
        QCOMPARE(f.window->windowTitle(), mainTitle);
        QCOMPARE(f.content("a.htm"), "OLD OLD\r\n");
    }

    void problemsInTheSummary_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QStringList>("binary");
        QTest::addColumn<QString>("problemLines");
        QTest::addColumn<QString>("details");

        // Detail headings and lines end in a bare \n, while the summary text uses \r\n.
        const QString failedHeading = QStringLiteral("These files could not be rewritten:\n");
        const QString skippedHeading =
            QStringLiteral("These files hold a NUL byte and were skipped:\n");
        // Files of the run in order: a.htm, b.htm, f1.htm .. f4.htm, g1.htm, g2.htm.
        QTest::newRow("one failure") << QStringList{"b.htm"} << QStringList{}
                                     << "1 file could not be rewritten: %1b.htm (injected)."
                                     << failedHeading + "%1b.htm: injected\n";
        QTest::newRow("two failures")
            << QStringList{"a.htm", "b.htm"} << QStringList{}
            << "2 files could not be rewritten: %1a.htm (injected) and %1b.htm (injected)."
            << failedHeading + "%1a.htm: injected\n%1b.htm: injected\n";
        // The text names the first three failures and counts the rest. The details list all four.
        QTest::newRow("four failures, three named")
            << QStringList{"a.htm", "b.htm", "f1.htm", "f2.htm"} << QStringList{}
            << "4 files could not be rewritten: %1a.htm (injected), %1b.htm (injected), "
               "%1f1.htm (injected) and 1 more."
            << failedHeading +
                   "%1a.htm: injected\n%1b.htm: injected\n%1f1.htm: injected\n%1f2.htm: injected\n";
        QTest::newRow("one skipped")
            << QStringList{} << QStringList{"g1.htm"}
            << "1 file holding a NUL byte was skipped: %1g1.htm." << skippedHeading + "%1g1.htm\n";
        QTest::newRow("failure and skips")
            << QStringList{"f3.htm"} << QStringList{"g1.htm", "g2.htm"}
            << "1 file could not be rewritten: %1f3.htm (injected).\r\n"
               "2 files holding a NUL byte were skipped: %1g1.htm and %1g2.htm."
            << failedHeading + "%1f3.htm: injected\n\n" + skippedHeading + "%1g1.htm\n%1g2.htm\n";
    }

    // A failed or skipped file keeps its bytes, leaves the counts and gets a
    // line of its kind right after them.
    void problemsInTheSummary()
    {
        QFETCH(QStringList, failing);
        QFETCH(QStringList, binary);
        QFETCH(QString, problemLines);
        QFETCH(QString, details);
        Fixture f;
        // With the fixture's a.htm and b.htm, these make six plain *.htm files for the directory
        // run.
        for (const char *name : {"f1.htm", "f2.htm", "f3.htm", "f4.htm"})
            f.tree.write(name, "OLD\r\n");
        for (const QString &name : binary)
            f.tree.write(name.toStdString(), std::string("OLD\0", 4));
        for (const QString &name : failing)
            f.files.failOn(FaultyFileServices::Operation::Rewrite,
                           f.tree.path() + name.toStdString(), "injected");
        f.batch(f.window->optDir, "*.htm");

        f.run("OLD", "NEW");

        // Failed and skipped files leave the counts. hits adds one for a.htm's second OLD, unless
        // a.htm failed. With "two failures", files = 4 and hits = 4 + 1 - 1 = 4. With "one
        // skipped", files = 6 and hits = 7.
        const int files = 6 - int(failing.size());
        const int hits = files + 1 - int(failing.contains("a.htm"));
        const QString counts =
            QStringLiteral("%1 change(s) in %2 files completed.").arg(hits).arg(files);
        const QList<testsupport::ScriptedDialogs::Shown> messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        // The problem lines sit between the counts and the credits, with %1 filled by the tree
        // path, which ends in a separator.
        QCOMPARE(messages[0].text,
                 counts + "\r\n" + problemLines.arg(qs(f.tree.path())) + "\r\n\r\n" + credits());
        QCOMPARE(messages[0].style, 64);
        // The details part names every problem file, also those the text
        // only counts.
        QCOMPARE(messages[0].details, details.arg(qs(f.tree.path())));
        for (const QString &name : failing)
            QCOMPARE(f.content(name), name == "a.htm" ? "OLD OLD\r\n" : "OLD\r\n");
        for (const QString &name : binary)
            QCOMPARE(f.content(name), QString::fromStdString(std::string("OLD\0", 4)));
        QCOMPARE(f.state.HitCount, std::int64_t(hits));
        QCOMPARE(f.state.FilesDone, std::int64_t(files));
    }
};

QTEST_MAIN(ReplaceWindowTest)
#include "replace_window_test.moc"
