// The main window's directory and tree search: the result message, the
// selection it grows, the title while the message is open, and the state the
// window returns to.
#include "app/app_state.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Also notes the window's title at the moment each box is shown.
class TitleNotingDialogs : public testsupport::ScriptedDialogs
{
public:
    // One entry per box shown, in order. The entry is empty when the box had no parent.
    QStringList titlesWhenShown;
    void message(QWidget *parent, const QString &text, int style, const QString &title,
                 const QString &details = QString()) override
    {
        // The title is read from the parent's top-level window while the box is being shown. The
        // base call then records the box, so messages() still sees it.
        titlesWhenShown << (parent ? parent->window()->windowTitle() : QString());
        ScriptedDialogs::message(parent, text, style, title, details);
    }
};

QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// top: a.htm (CAT), b.htm (cat), c.htm (C / AT on two lines), d.txt (CAT),
// .hidden.htm (CAT); sub/a.htm (CAT); sub/deep/e.htm (dog).
struct Program
{
    testsupport::TempDir tree;
    QTemporaryDir config;
    AppState state;
    TitleNotingDialogs dialogs;
    platform::PosixFileServices real;
    testsupport::FaultyFileServices files{real};
    // Built in the constructor once config exists, since its ini path comes from config.
    std::unique_ptr<platform::RecentDirsStore> store;
    testsupport::QuietShell shell;
    std::unique_ptr<Form1> window;

    // c.htm splits C and AT across lines, so it never contains CAT. .hidden.htm is never searched.
    // sub/a.htm has no line ending.
    Program()
    {
        tree.write("a.htm", "<p>the CAT sat</p>\r\n");
        tree.write("b.htm", "a cat\r\n");
        tree.write("c.htm", "C\r\nAT\r\n");
        tree.write("d.txt", "CAT\r\n");
        tree.write(".hidden.htm", "CAT\r\n");
        tree.write("sub/a.htm", "CAT");
        tree.write("sub/deep/e.htm", "dog");
        store = std::make_unique<platform::RecentDirsStore>(config.filePath("orvane.ini"));
        window = std::make_unique<Form1>(state, dialogs, files, *store, shell);
        window->dirList->setPath((qs(tree.path())).toStdString());
    }

    std::string top() const { return tree.path(); }

    // Each call first triggers the search menu action, which switches the window to that search
    // mode. cmdReplace then starts the search. Clicking chkCase once is how case matching gets
    // turned off, so this relies on the mode starting case-sensitive.
    void search(bool treeWide, const QString &text, bool containing = true,
                bool caseSensitive = true)
    {
        (treeWide ? window->mniTreesir : window->mnuDirsir)->trigger();
        if (!containing)
            window->optNCont->click();
        if (!caseSensitive)
            window->chkCase->click();
        window->txtOld->setText(text);
        window->cmdReplace->click();
    }

    // Display names only, which are the same for files of the same name in different directories.
    QStringList listed() const
    {
        QStringList names;
        for (int i = 0; i < window->lstSelected->count(); ++i)
            names << window->lstSelected->item(i)->text();
        return names;
    }

    // Slots 1..SelectedCount, after checking the invariants every change keeps.
    QStringList selected() const
    {
        // SelectedFiles is expected to hold an empty slot before the first path and another after
        // the last, hence count + 2. If any check fails, a single sentinel line is returned, so
        // the comparison fails and shows why.
        const auto count = static_cast<std::size_t>(state.SelectedCount);
        if (window->lstSelected->count() != static_cast<int>(count) ||
            window->lblCounter->text() != QString::number(count) ||
            state.SelectedFiles.size() != count + 2 || !state.SelectedFiles[0].empty() ||
            !state.SelectedFiles[count + 1].empty())
            return {QStringLiteral("broken invariants")};
        QStringList paths;
        for (std::size_t i = 1; i <= count; ++i)
            paths << qs(state.SelectedFiles[i]);
        return paths;
    }

    // Adds a file by hand, as a double-click in the file list does.
    void addByHand(const QString &name)
    {
        const QList<QListWidgetItem *> items = window->filList->findItems(name, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        window->filList->setCurrentItem(items.first());
        // The slot is called directly rather than through a double-click event.
        window->filList_DblClick();
    }
};

} // namespace

class SearchWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Directory rows search the three .htm files at the top: a.htm, b.htm and c.htm.
    // Case-sensitive, only a.htm holds CAT. Any case adds b.htm. "Not containing" takes b.htm and
    // c.htm. Tree rows add sub/a.htm and sub/deep/e.htm for 5 files.
    void searchTakesFilesAndReports_data()
    {
        QTest::addColumn<bool>("treeWide");
        QTest::addColumn<bool>("containing");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("taken"); // relative to the top

        QTest::newRow("directory, containing")
            << false << true << true << "3 files searched. 1 files contain text."
            << QStringList{"a.htm"};
        QTest::newRow("directory, containing, any case")
            << false << true << false << "3 files searched. 2 files contain text."
            << QStringList{"a.htm", "b.htm"};
        QTest::newRow("directory, not containing")
            << false << false << true << "3 files searched. 2 files do not contain text."
            << QStringList{"b.htm", "c.htm"};
        QTest::newRow("tree, containing")
            << true << true << true << "5 files searched. 2 files contain text."
            << QStringList{"a.htm", "sub/a.htm"};
        QTest::newRow("tree, not containing, any case")
            << true << false << false << "5 files searched. 2 files do not contain text."
            << QStringList{"c.htm", "sub/deep/e.htm"};
    }

    void searchTakesFilesAndReports()
    {
        QFETCH(bool, treeWide);
        QFETCH(bool, containing);
        QFETCH(bool, caseSensitive);
        QFETCH(QString, message);
        QFETCH(QStringList, taken);

        Program program;
        program.search(treeWide, QStringLiteral("CAT"), containing, caseSensitive);

        const auto messages = program.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, message);
        QCOMPARE(messages[0].style, 64);
        QCOMPARE(messages[0].title, QStringLiteral("Orvane Search Result"));
        QStringList paths;
        QStringList names;
        for (const QString &relative : taken) {
            paths << qs(program.top()) + relative;
            names << relative.section(QLatin1Char('/'), -1);
        }
        QCOMPARE(program.selected(), paths);
        QCOMPARE(program.listed(), names);
        // HitCount holds the number of files taken, not the number of occurrences.
        QCOMPARE(program.state.HitCount, taken.size());
    }

    void searchAppendsBehindEntriesAndTakesDuplicatesAgain()
    {
        Program program;
        program.addByHand(QStringLiteral("b.htm"));
        const QString byHand = qs(program.top()) + "b.htm";
        // Each tree search appends a.htm and sub/a.htm behind what is already selected, without
        // removing duplicates.
        program.search(true, QStringLiteral("CAT"));
        program.search(true, QStringLiteral("CAT"));

        const QString a = qs(program.top()) + "a.htm";
        const QString subA = qs(program.top()) + "sub/a.htm";
        QCOMPARE(program.selected(), QStringList({byHand, a, subA, a, subA}));
        // Same names from different directories look alike in the list.
        QCOMPARE(program.listed(), QStringList({"b.htm", "a.htm", "a.htm", "a.htm", "a.htm"}));
        // A click on each shows its own path.
        program.window->lstSelected->setCurrentRow(2);
        QCOMPARE(program.window->windowTitle(), subA);
    }

    void titleWhileTheResultIsShown()
    {
        Program program;
        program.addByHand(QStringLiteral("c.htm"));
        program.search(false, QStringLiteral("CAT"));
        // The file last added by hand, not the last one searched.
        QCOMPARE(program.dialogs.titlesWhenShown, QStringList{qs(program.top()) + "c.htm"});
        QCOMPARE(program.window->windowTitle(), QStringLiteral("Orvane Multi-Replacement Utility"));

        // No file matches: the Search caption stays until the restore.
        program.dialogs.titlesWhenShown.clear();
        program.window->mnuDirsir->trigger();
        // A pattern matching nothing, so the search takes no file and the title is never set to a
        // path.
        program.window->txtExt->setText(QStringLiteral("*.none"));
        program.window->txtOld->setText(QStringLiteral("CAT"));
        program.window->cmdReplace->click();
        // last() is used because the first search's message is still in the list.
        QCOMPARE(program.dialogs.messages().last().text,
                 QStringLiteral("0 files searched. 0 files contain text."));
        QCOMPARE(program.dialogs.titlesWhenShown, QStringList{"Directory Search ..."});
    }

    void emptyPatternIsReportedForEveryDirectoryOfTheTree()
    {
        Program program;
        program.window->mniTreesir->trigger();
        program.window->txtExt->clear();
        program.window->txtOld->setText(QStringLiteral("CAT"));
        program.window->cmdReplace->click();

        const auto messages = program.dialogs.messages();
        // .hidden-style directories are not in this tree, so the three prompts cover every
        // directory.
        QCOMPARE(messages.size(), 4); // top, sub, sub/deep, then the result
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(messages[i].text,
                     QStringLiteral("What file types do you want to work with ?"));
            QCOMPARE(messages[i].style, 0);
            QCOMPARE(messages[i].title, QString());
        }
        QCOMPARE(messages[3].text, QStringLiteral("0 files searched. 0 files contain text."));
        // Nothing is taken when every directory lacked a pattern.
        QCOMPARE(program.state.SelectedCount, 0);
    }

    void anUnreadableFileIsNamedAndNeverTaken()
    {
        Program program;
        const std::string c = program.top() + "c.htm";
        program.files.failOn(testsupport::FaultyFileServices::Operation::Read, c,
                             "cannot open: Permission denied");
        // A "not containing" search: an unreadable c.htm must not be taken as lacking the text.
        program.search(false, QStringLiteral("CAT"), false);

        const auto messages = program.dialogs.messages();
        QCOMPARE(messages.size(), 2);
        // Only a.htm and b.htm count as searched. Of those, b.htm lacks CAT.
        QCOMPARE(messages[0].text,
                 QStringLiteral("2 files searched. 1 files do not contain text."));
        // The text adds a blank line after the heading, and the details do not. The details end in
        // \n. The unreadable list comes as a second box with its own style.
        QCOMPARE(messages[1].text,
                 QStringLiteral("These could not be read and were not searched:\n\n") + qs(c) +
                     QStringLiteral(": cannot open: Permission denied"));
        QCOMPARE(messages[1].style, 48);
        QCOMPARE(messages[1].title, QStringLiteral("Orvane Search Result"));
        QCOMPARE(messages[1].details,
                 QStringLiteral("These could not be read and were not searched:\n") + qs(c) +
                     QStringLiteral(": cannot open: Permission denied\n"));
        QCOMPARE(program.selected(), QStringList{qs(program.top()) + "b.htm"});
    }

    // Files read on four threads reach the selection, the list and the
    // summaries exactly as on one: same paths, same order, same failures.
    void severalWorkersFillTheSelectionInOrder()
    {
        // Builds 240 extra files in sub/d0..d5. A file gets "a CAT" when (f*7+d)%3 == 0, otherwise
        // "a cat" when (f*5+d)%4 == 0, otherwise f*900 x's. With d=1, f=2 gives "a CAT". With d=0,
        // f=1 gives 900 x's. With d=1, f=0 gives an empty file.
        const auto run = [](unsigned workers, bool containing, bool caseSensitive) {
            Program program;
            program.files.runWorkers = workers;
            for (int d = 0; d < 6; ++d) {
                const std::string dir = "sub/d" + std::to_string(d) + "/";
                for (int f = 0; f < 40; ++f)
                    program.tree.write(dir + "p" + std::to_string(f) + ".htm",
                                       (f * 7 + d) % 3 == 0   ? "a CAT\r\n"
                                       : (f * 5 + d) % 4 == 0 ? "a cat\r\n"
                                                              : std::string(f * 900, 'x'));
            }
            program.files.failOn(testsupport::FaultyFileServices::Operation::Read,
                                 program.top() + "sub/d3/p7.htm", "cannot read: I/O error");
            program.search(true, QStringLiteral("CAT"), containing, caseSensitive);
            QStringList seen = program.selected();
            seen << program.listed();
            for (const testsupport::ScriptedDialogs::Shown &shown : program.dialogs.messages())
                seen << shown.text << shown.details;
            // Each Program has its own temporary directory. Replacing the top path lets the
            // one-worker and four-worker runs be compared line by line.
            for (QString &line : seen)
                line.replace(qs(program.top()), QStringLiteral("TOP/"));
            return seen;
        };
        for (const bool containing : {true, false}) {
            for (const bool caseSensitive : {true, false}) {
                const QStringList one = run(1, containing, caseSensitive);
                // Guards against two runs agreeing only because both produced almost nothing.
                QVERIFY(one.size() > 60);
                QCOMPARE(run(4, containing, caseSensitive), one);
            }
        }
    }

    // The message names the first twenty; its details part names them all.
    void everyUnreadableFileIsInTheDetails()
    {
        Program program;
        QStringList unreadable;
        for (int i = 0; i < 25; ++i) {
            // The numbers 100..124 keep three digits, so the names sort in the same order as they
            // are made.
            const std::string name = "u" + std::to_string(100 + i) + ".htm";
            program.tree.write(name, "CAT\r\n");
            program.files.failOn(testsupport::FaultyFileServices::Operation::Read,
                                 program.top() + name, "reason " + std::to_string(i));
            unreadable << qs(program.top() + name) + QStringLiteral(": reason ") +
                              QString::number(i);
        }
        program.search(false, QStringLiteral("CAT"));

        const auto messages = program.dialogs.messages();
        QCOMPARE(messages.size(), 2);
        const QStringList lines = messages[1].text.split(QLatin1Char('\n'));
        // The heading, a blank line, twenty paths, then the "and 5 more" line.
        QCOMPARE(lines.size(), 2 + 20 + 1);
        QCOMPARE(lines.mid(2, 20), unreadable.mid(0, 20));
        QCOMPARE(lines.last(), QStringLiteral("... and 5 more."));
        QCOMPARE(messages[1].details,
                 QStringLiteral("These could not be read and were not searched:\n") +
                     unreadable.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    void restoreAfterASearchFromBatchMode()
    {
        Program program;
        // Check1 is left on before the search, to see what the search's restore does with it.
        program.window->Check1->click();
        QVERIFY(program.window->Check1->isChecked());
        program.search(false, QStringLiteral("CAT"));

        Form1 &w = *program.window;
        QCOMPARE(w.Label2->text(), QStringLiteral("Replace"));
        QCOMPARE(w.cmdReplace->text(), QStringLiteral("&Replace"));
        QCOMPARE(w.cmdExit->text(), QStringLiteral("E&xit"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvane Multi-Replacement Utility"));
        // The batch run's pattern box stays hidden until Batch Process is
        // clicked again; the Find menu stays as Search mode left it.
        QVERIFY(w.txtExt->isHidden());
        QVERIFY(w.lblExt->isHidden());
        QVERIFY(!w.mnuFind->isEnabled());
        QVERIFY(!w.optDir->isHidden());
        QVERIFY(!w.optDir->isChecked() && !w.optTree->isChecked());
        QVERIFY(w.lstSelected->isHidden());
        // The file list falls back to *.* after the search.
        QCOMPARE(w.filList->pattern(), QStringLiteral("*.*"));
        // Counter and list stayed hidden, yet follow the selection.
        QVERIFY(w.lblCounter->isHidden());
        // Only a.htm at the top holds CAT case-sensitively, so the hidden counter still reads 1.
        QCOMPARE(w.lblCounter->text(), QStringLiteral("1"));
        QCOMPARE(program.selected(), QStringList{qs(program.top()) + "a.htm"});
    }

    void restoreAfterASearchFromReplaceMode()
    {
        Program program;
        program.search(true, QStringLiteral("CAT"), false);
        Form1 &w = *program.window;
        QCOMPARE(w.Label2->text(), QStringLiteral("Replace"));
        QVERIFY(!w.txtNew->isHidden());
        QVERIFY(!w.txtDisplay->isHidden());
        QVERIFY(!w.lstSelected->isHidden());
        QVERIFY(w.txtExt->isHidden());
        QVERIFY(w.optCont->isHidden() && w.optNCont->isHidden() && w.chkCase->isHidden());
        QVERIFY(!w.mnuFind->isEnabled());
        // FilesDone counts the files searched, all five in the tree, not the three taken.
        QCOMPARE(program.state.FilesDone, 5);
    }
};

// Creates the application object the widgets need, then runs every private slot as a test. The
// .moc include is needed because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(SearchWindowTest)
#include "search_window_test.moc"
