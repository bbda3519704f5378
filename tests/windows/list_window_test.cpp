// File > Replace from List... and the window it opens: a TSV or CSV list of
// pairs read into its table with what is wrong shown by line, replaced in one
// run over the main window's files with each pair's count after it,
// previewed, refused while it has errors, undone; and the keyboard.
#include "app/app_state.h"
#include "engine/runs/replace.h"
#include "engine/text/pair_list.h"
#include "main/form1.h"
#include "main/list_window.h"
#include "main/preview_window.h"
#include "main/replace_summary.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <map>
#include <memory>

namespace {

using Tree = std::map<std::string, std::string>;

// Converts the std::string paths and bytes the temporary directories hand back into QString,
// reading them as UTF-8 through QString::fromStdString, so that they compare with the texts of the
// widgets.
QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// The main window over a fresh tree in Batch over the tree with *.htm, its
// undo store in a fresh state folder; lists are written apart from the
// tree, so that no run reads them.
struct Program
{
    // Its path is put into XDG_STATE_HOME in the constructor before Form1 is built, so each
    // Program keeps its undo store apart from every other test.
    QTemporaryDir stateHome;
    // The files the runs read and write; its path() ends in the separator, which the constructor
    // strips before giving it to the directory list.
    testsupport::TempDir tree;
    // Kept outside tree so that a list file is never one of the files a run searches or counts.
    testsupport::TempDir lists;
    // Declared before store because members are built in declaration order, and store's
    // initializer already asks config for the path of its ini file.
    QTemporaryDir config;
    // State, dialogs, file services, store and shell are all passed by reference to Form1 and
    // declared before window, so the window is destroyed first and never outlives them.
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore store{config.filePath(QStringLiteral("orvane.ini"))};
    testsupport::QuietShell shell;
    std::unique_ptr<Form1> window;
    // The bytes each path was written with: contents() reads back only these paths, and a test
    // that rewrites a file on purpose must update this map too.
    Tree original;

    explicit Program(const Tree &contents)
        : original(contents)
    {
        // Must come before make_unique<Form1>, so that anything the window reads from this
        // variable while it is built already sees the fresh folder.
        qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
        for (const auto &[path, bytes] : contents)
            tree.write(path, bytes);
        window = std::make_unique<Form1>(state, dialogs, files, store, shell);
        // The directory list takes the path without its closing separator, so "/tmp/x/" is given
        // as "/tmp/x"; the undo question later names the tree in the same form.
        window->dirList->setPath(tree.path().substr(0, tree.path().size() - 1));
        window->show();
        // With *.htm as the pattern, notes.txt is left out of every run, and the expected contents
        // of the tests keep its "cat" unchanged.
        window->Check1->click();
        window->optTree->click();
        window->txtExt->setText(QStringLiteral("*.htm"));
    }

    // Triggers File > Replace from List... and then looks for the window among the main window's
    // children; a second trigger returns the same object, so this can be called again to check
    // that.
    ListWindow *list()
    {
        window->mnuList->trigger();
        return window->findChild<ListWindow *>();
    }

    // Opens the list window on a list file written with bytes.
    ListWindow *list(const std::string &name, const std::string &bytes)
    {
        // Returns nullptr when no window opened, so that the caller's QVERIFY fails instead of the
        // next line dereferencing null.
        ListWindow *opened = list();
        if (!opened)
            return nullptr;
        // The box holds the full path that lists.write returns, so the window reads the file
        // outside the tree.
        opened->txtFile->setText(qs(lists.write(name, bytes)));
        // Called directly, so the list is read without going through the open dialog, which would
        // use up a scripted answer.
        opened->readList();
        return opened;
    }

    // Files that a run created and that are not in original are not compared, and a file that is
    // missing reads back as whatever tree.read returns.
    Tree contents() const
    {
        Tree now;
        for (const auto &[path, bytes] : original)
            now[path] = tree.read(path);
        return now;
    }
};

// The table's rows as "line|old|new|hits|files".
QStringList rows(const ListWindow *window)
{
    // Before any run the last two cells are empty, as in "2|cat|dog||"; after a run they hold the
    // hits and the files, as in "1|cat|dog|2|1".
    QStringList shown;
    for (int row = 0; row < window->tblPairs->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = window->tblPairs->topLevelItem(row);
        QStringList cells;
        for (int column = 0; column < window->tblPairs->columnCount(); ++column)
            cells << item->text(column);
        shown << cells.join(QLatin1Char('|'));
    }
    return shown;
}

// Gives the texts of the notes list in the order the window shows them, which the tests expect to
// be errors first and then warnings.
QStringList notes(const ListWindow *window)
{
    QStringList shown;
    for (int row = 0; row < window->lstNotes->count(); ++row)
        shown << window->lstNotes->item(row)->text();
    return shown;
}

// A swap the list makes in one pass, and a pair that finds nothing.
const Tree swapSite = {
    {"a.htm", "cat dog cat\n"},
    {"sub/b.htm", "<p>dog</p>\n"},
    {"c.htm", "bird\n"},
    {"notes.txt", "cat\n"},
};
const std::string swapList = "cat\tdog\ndog\tcat\nfish\tshark\n";

} // namespace

class ListWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void theFileMenuOpensItByItsKey()
    {
        Program p(swapSite);
        const QList<QAction *> items = p.window->mnuFile->actions();
        QCOMPARE(p.window->mnuList->text(), QStringLiteral("Replace from &List..."));
        QVERIFY(items.indexOf(p.window->mnuList) >= 0);
        // The item has to sit above mnuSep1Separator; the loop below then refuses any other
        // captioned File item whose text contains "&L", so Alt+L stays unique in the menu.
        QVERIFY(items.indexOf(p.window->mnuList) < items.indexOf(p.window->mnuSep1Separator));
        for (const QAction *item : items)
            if (item != p.window->mnuList && !item->isSeparator())
                QVERIFY2(!item->text().contains(QStringLiteral("&L"), Qt::CaseInsensitive),
                         qPrintable(item->text()));

        ListWindow *window = p.list();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Replace from List"));
        QCOMPARE(window->lblFile->buddy(), window->txtFile);
        QCOMPARE(window->lblFormat->buddy(), window->cboFormat);
        QCOMPARE(window->lblPairs->buddy(), window->tblPairs);
        QCOMPARE(window->lblNotes->buddy(), window->lstNotes);
        // Each button, line edit, combo box, the table and the notes list needs both an accessible
        // name and a tooltip; the object name is printed when one of them fails.
        for (QWidget *control : window->findChildren<QWidget *>())
            if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control) ||
                qobject_cast<QComboBox *>(control) || control == window->tblPairs ||
                control == window->lstNotes)
                QVERIFY2(!control->accessibleName().isEmpty() && !control->toolTip().isEmpty(),
                         qPrintable(control->objectName()));
        // Each access letter of the window once.
        QSet<QChar> letters;
        // Every caption must carry an '&', and the letter after the first one is lowercased, so
        // "F" and "f" count as the same key; a second caption using a letter already taken fails
        // with that caption.
        for (const QString &caption :
             {window->lblFile->text(), window->cmdChoose->text(), window->lblFormat->text(),
              window->chkWholeWord->text(), window->chkKeepCase->text(), window->lblPairs->text(),
              window->lblNotes->text(), window->cmdPreview->text(), window->cmdReplace->text(),
              window->cmdClose->text()}) {
            const qsizetype at = caption.indexOf(QLatin1Char('&'));
            QVERIFY2(at >= 0, qPrintable(caption));
            const QChar letter = caption.at(at + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(caption));
            letters.insert(letter);
        }

        // Opened again, it is the same window with its list.
        window->txtFile->setText(QStringLiteral("pairs.tsv"));
        // The same pointer comes back, only one ListWindow child exists, and the typed name
        // survives the second menu trigger.
        QCOMPARE(p.list(), window);
        QCOMPARE(p.window->findChildren<ListWindow *>().size(), 1);
        QCOMPARE(window->txtFile->text(), QStringLiteral("pairs.tsv"));
    }

    // The pairs read into the table by line, then the errors and the
    // warnings in the reader's own words, errors first and marked.
    void readsTheListByLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Stored as an int and used directly as the combo index, so the values of
        // ListWindow::ByName, Csv and Tsv have to follow the order of cboFormat's items.
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("keepCase");
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QList<int>>("errorLines");
        QTest::addColumn<QList<int>>("warningLines");
        QTest::newRow("TSV by name")
            << "pairs.tsv" << QByteArray("# animals\ncat\tdog\ndog\tcat\nno tab here\n\tempty\n")
            << int(ListWindow::ByName) << false << QStringList{"2|cat|dog||", "3|dog|cat||"}
            << QList<int>{4, 5} << QList<int>{2, 3};
        QTest::newRow("CSV by name, quotes and commas")
            << "PAIRS.CSV" << QByteArray("cat,dog\r\n\"a, b\",\"say \"\"hi\"\"\"\r\nx,y,z\r\n")
            << int(ListWindow::ByName) << false << QStringList{"1|cat|dog||", "2|a, b|say \"hi\"||"}
            << QList<int>{3} << QList<int>{};
        // A format picked in the combo overrides the extension: with CSV chosen, "cat,dog" in a
        // .txt file reads as one pair.
        QTest::newRow("CSV chosen over the name")
            << "pairs.txt" << QByteArray("cat,dog\n") << int(ListWindow::Csv) << false
            << QStringList{"1|cat|dog||"} << QList<int>{} << QList<int>{};
        QTest::newRow("TSV chosen over the name")
            << "pairs.csv" << QByteArray("cat,dog\n") << int(ListWindow::Tsv) << false
            << QStringList{} << QList<int>{1} << QList<int>{};
        // Under Keep Case "Cat" is "cat" given another new text.
        QTest::newRow("Keep Case folds the old texts")
            << "pairs.tsv" << QByteArray("cat\tdog\nCat\tkitten\n") << int(ListWindow::ByName)
            << true << QStringList{"1|cat|dog||"} << QList<int>{2} << QList<int>{};
        // Without Keep Case, "Cat" is an old text of its own, so both lines become pairs and there
        // is no note at all.
        QTest::newRow("the same without Keep Case")
            << "pairs.tsv" << QByteArray("cat\tdog\nCat\tkitten\n") << int(ListWindow::ByName)
            << false << QStringList{"1|cat|dog||", "2|Cat|kitten||"} << QList<int>{}
            << QList<int>{};
    }

    void readsTheListByLine()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        QFETCH(bool, keepCase);
        QFETCH(QStringList, pairs);
        QFETCH(QList<int>, errorLines);
        QFETCH(QList<int>, warningLines);
        Program p(swapSite);
        ListWindow *window = p.list();
        QVERIFY(window);
        // Format and Keep Case are set before the file is chosen, because choosing it reads the
        // list straight away with the options as they stand.
        window->cboFormat->setCurrentIndex(format);
        window->chkKeepCase->setChecked(keepCase);
        // Named through the open dialog, which starts in the main window's
        // directory.
        const std::string path = p.lists.write(name.toStdString(), bytes.toStdString());
        // The scripted dialogs answer the next Open dialog with this path; the list is also read,
        // since the table is compared right after the click.
        p.dialogs.openAnswers = {qs(path)};
        window->cmdChoose->click();
        QCOMPARE(p.dialogs.shown.size(), 1);
        QCOMPARE(p.dialogs.shown[0].kind, testsupport::ScriptedDialogs::Shown::Open);
        // The dialog is expected to start in tree.path() exactly as returned, with its closing
        // separator.
        QCOMPARE(p.dialogs.shown[0].initialDir, qs(p.tree.path()));
        QCOMPARE(window->txtFile->text(), qs(path));

        QCOMPARE(rows(window), pairs);
        // Each note as the reader words it, errors before warnings.
        engine::MatchOptions options;
        options.keepCase = keepCase;
        // The expected notes come from engine::readPairList run with the window's own format() and
        // the same Keep Case, so only the "line N: " prefixes and the order are fixed here, not
        // the wording.
        const engine::PairList read =
            engine::readPairList(bytes.toStdString(), window->format(), options);
        QStringList expected;
        for (const auto *group : {&read.errors, &read.warnings})
            for (const engine::PairListNote &note : *group)
                expected << qs(note.text);
        const QStringList shown = notes(window);
        QCOMPARE(shown, expected);
        // The counts of error lines and warning lines from the data row must add up to the number
        // of notes shown.
        QCOMPARE(shown.size(), errorLines.size() + warningLines.size());
        QList<int> lines = errorLines;
        lines += warningLines;
        for (int k = 0; k < shown.size(); ++k) {
            QVERIFY2(shown[k].startsWith(QStringLiteral("line %1: ").arg(lines[k])),
                     qPrintable(shown[k]));
            // The first errorLines.size() notes are the errors: each has a foreground brush set
            // and a tooltip starting with "Error", while a warning has neither.
            const bool error = k < errorLines.size();
            QCOMPARE(window->lstNotes->item(k)->foreground().style() != Qt::NoBrush, error);
            QCOMPARE(window->lstNotes->item(k)->toolTip().startsWith(QStringLiteral("Error")),
                     error);
        }
        // Reading a list opens no message box; problems are reported only through the notes.
        QVERIFY(p.dialogs.messages().isEmpty());

        // A cancelled dialog keeps the list named.
        window->cmdChoose->click();
        // The second click found no scripted answer left, and neither the path nor the table
        // changed.
        QCOMPARE(window->txtFile->text(), qs(path));
        QCOMPARE(rows(window), pairs);
    }

    // One run: cat and dog swap, the files changed once each, the summary
    // of the main window, each pair's count in the table, the one that
    // found nothing named; the undo names the list and restores every byte.
    void replacesTheListInOneRun()
    {
        Program p(swapSite);
        ListWindow *window = p.list("swap.tsv", swapList);
        QVERIFY(window);
        QVERIFY(notes(window).size() == 2); // each new text is the other's old
        window->cmdReplace->click();

        Tree expected = p.original;
        expected["a.htm"] = "dog cat dog\n";
        expected["sub/b.htm"] = "<p>cat</p>\n";
        QCOMPARE(p.contents(), expected);
        const auto messages = p.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        // The text is built by the same replaceSummaryText function with an empty ReplaceReport,
        // so the list window reports through the main window's summary.
        QCOMPARE(messages[0].text, replaceSummaryText(4, 3, engine::ReplaceReport{}));
        QCOMPARE(messages[0].style, int(platform::Dialogs::Information));
        // cat gives 2 hits in 1 file (both in a.htm); dog gives 1 in a.htm plus 1 in sub/b.htm, so
        // 2 in 2 files; fish gives 0 and 0.
        QCOMPARE(rows(window), (QStringList{"1|cat|dog|2|1", "2|dog|cat|2|2", "3|fish|shark|0|0"}));
        // Only pairs with zero hits are counted and named by their line number.
        QCOMPARE(window->lblOutcome->text(),
                 QStringLiteral("1 pair(s) found nothing, on line(s) 3."));
        // The hits cell of a pair that found nothing is drawn with a different foreground from one
        // that found something.
        QVERIFY(window->tblPairs->topLevelItem(2)->foreground(ListWindow::HitsColumn) !=
                window->tblPairs->topLevelItem(0)->foreground(ListWindow::HitsColumn));
        // A replacement leaves the list window open, so the counts stay in view.
        QVERIFY(window->isVisible());
        // The counts stay as the focus leaves the file box.
        window->activateWindow();
        window->txtFile->setFocus();
        window->tblPairs->setFocus();
        // If the list were read again on leaving the box, these cells would turn blank, as they do
        // below when Whole Word is ticked.
        QCOMPARE(rows(window).value(2), QStringLiteral("3|fish|shark|0|0"));

        // The review names the list, not its text.
        p.window->mnuReview->trigger();
        // The review window is looked up as a child of the main window; its title counts the pairs
        // of the list.
        auto *review = p.window->findChild<PreviewWindow *>();
        QVERIFY(review);
        QCOMPARE(review->windowTitle(), QStringLiteral("Review: a list of 3 pairs"));
        review->close();

        QVERIFY(p.window->mnuUndo->isEnabled());
        // A single scripted Yes answers the restore question that Undo asks.
        p.dialogs.questionAnswers = {true};
        p.window->mnuUndo->trigger();
        const QList<testsupport::ScriptedDialogs::Shown> shown = p.dialogs.shown;
        // shown[0] is the summary message of the run, so the restore question is the second dialog
        // shown.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[1].kind, testsupport::ScriptedDialogs::Shown::Question);
        // Two files are named because only a.htm and sub/b.htm changed; the tree is named without
        // its closing separator.
        QCOMPARE(shown[1].text,
                 QStringLiteral("Restore 2 files changed by the replacement of a list of 3 pairs "
                                "in %1?")
                     .arg(qs(p.tree.path().substr(0, p.tree.path().size() - 1))));
        QCOMPARE(p.contents(), p.original);

        // Every pair found something under Whole Word: "cat" inside a word
        // is left alone, the counts are those of this run.
        p.tree.write("c.htm", "fish catalog\n");
        // original is updated as well, so the next comparison against contents() expects the new
        // text of c.htm.
        p.original["c.htm"] = "fish catalog\n";
        // Only dialogs shown from here on are counted.
        p.dialogs.shown.clear();
        window->chkWholeWord->setChecked(true);
        // Changing an option blanks the hits and files columns, so the counts shown always belong
        // to the options they were made with.
        QCOMPARE(rows(window), (QStringList{"1|cat|dog||", "2|dog|cat||", "3|fish|shark||"}));
        window->cmdReplace->click();
        // "cat" inside "catalog" is not a whole word and stays; fish becomes shark.
        QCOMPARE(p.tree.read("c.htm"), std::string("shark catalog\n"));
        // cat and dog find the same counts as before because the undo restored a.htm and
        // sub/b.htm; fish now has 1 hit in 1 file.
        QCOMPARE(rows(window), (QStringList{"1|cat|dog|2|1", "2|dog|cat|2|2", "3|fish|shark|1|1"}));
        QCOMPARE(window->lblOutcome->text(), QStringLiteral("Every pair found something."));
    }

    // The preview lists the list's changes and writes nothing; its title
    // names the list.
    void previewShowsTheListsChanges()
    {
        Program p(swapSite);
        // The .csv extension selects CSV by name, since the combo was not touched.
        ListWindow *window = p.list("swap.csv", "cat,dog\ndog,cat\n");
        QVERIFY(window);
        window->cmdPreview->click();
        auto *preview = p.window->findChild<PreviewWindow *>();
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QCOMPARE(p.contents(), p.original);
        // A preview shows no dialog, and the contents check above proves that nothing was written.
        QVERIFY(p.dialogs.shown.isEmpty());
        QCOMPARE(preview->windowTitle(), QStringLiteral("Preview: a list of 2 pairs"));
        // Each file row keeps its full path as bytes in column 0 under Qt::UserRole and its count
        // in column 1; the map keys them by path, so the order of the rows does not matter.
        std::map<std::string, qlonglong> listed;
        for (int row = 0; row < preview->lstFiles->topLevelItemCount(); ++row) {
            const QTreeWidgetItem *item = preview->lstFiles->topLevelItem(row);
            listed[item->data(0, Qt::UserRole).toByteArray().toStdString()] =
                item->text(1).toLongLong();
        }
        // a.htm counts 3 changes (cat, dog, cat) and sub/b.htm counts 1; c.htm and notes.txt are
        // absent because they change nothing.
        const std::map<std::string, qlonglong> expected = {{p.tree.path() + "a.htm", 3},
                                                           {p.tree.path() + "sub/b.htm", 1}};
        QVERIFY(listed == expected);
        // Selecting a file fills txtLines, which must show the line both before and after the
        // change.
        preview->lstFiles->setCurrentItem(preview->lstFiles->topLevelItem(0));
        const QString lines = preview->txtLines->toPlainText();
        QVERIFY2(lines.contains(QStringLiteral("cat dog cat")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("dog cat dog")), qPrintable(lines));
        // Keep Case named after the list, as for any run.
        preview->close();
        // Keep Case is ticked after the list was read; the title of the next preview picks it up.
        window->chkKeepCase->setChecked(true);
        window->cmdPreview->click();
        preview = p.window->findChild<PreviewWindow *>();
        QVERIFY(preview);
        QCOMPARE(preview->windowTitle(), QStringLiteral("Preview: a list of 2 pairs (Keep Case)"));
    }

    // Refused from each button before anything runs: nothing written,
    // previewed or kept for undo.
    void refusesAListThatCannotRun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::newRow("errors") << "bad.tsv" << QByteArray("cat\tdog\nbird\n\tx\n")
                                << "The list has 2 error(s), shown by line: nothing is replaced "
                                   "until they are mended."
                                << "line 2: malformed: no tab\nline 3: the old text is empty";
        // Only a comment and a blank line, so there is no error, yet nothing to replace, and no
        // details.
        QTest::newRow("no pair") << "empty.tsv" << QByteArray("# nothing yet\n\n")
                                 << "The list holds no pair."
                                 << "";
        // An empty name stands for a path to a file never written; only the prefix of the message
        // is fixed, since the reason that follows comes from the failed read.
        QTest::newRow("no file") << "" << QByteArray() << "The list cannot be read: "
                                 << "";
        // "-" stands for an empty file box, whose question names nothing.
        QTest::newRow("nothing named")
            << "-" << QByteArray() << "Which list of pairs do you want to replace from ?"
            << "";
    }

    void refusesAListThatCannotRun()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QString, details);
        Program p(swapSite);
        ListWindow *window = p.list();
        QVERIFY(window);
        // The three shapes of input: an empty box, a path to a missing file, or a list written
        // under its name.
        if (name == QLatin1String("-"))
            window->txtFile->clear();
        else if (name.isEmpty())
            window->txtFile->setText(qs(p.lists.path() + "missing.tsv"));
        else
            window->txtFile->setText(qs(p.lists.write(name.toStdString(), bytes.toStdString())));
        // Both buttons are tried one after the other; shown is cleared before each, so each click
        // must raise exactly one dialog by itself.
        for (QPushButton *button : {window->cmdReplace, window->cmdPreview}) {
            p.dialogs.shown.clear();
            button->click();
            QCOMPARE(p.dialogs.shown.size(), 1);
            // startsWith lets a reason appended after the message vary.
            QVERIFY2(p.dialogs.shown[0].text.startsWith(message),
                     qPrintable(p.dialogs.shown[0].text));
            QCOMPARE(p.dialogs.shown[0].details, details);
            QCOMPARE(p.dialogs.shown[0].title, QStringLiteral("Orvane"));
            QCOMPARE(p.dialogs.shown[0].style, int(platform::Dialogs::Exclamation));
        }
        // Neither button opened a preview, wrote a file or left anything that Undo could restore.
        QVERIFY(!p.window->findChild<PreviewWindow *>());
        QCOMPARE(p.contents(), p.original);
        QVERIFY(!p.window->mnuUndo->isEnabled());
        // The reason stays in sight by the list.
        if (name.isEmpty())
            QVERIFY(notes(window).value(0).startsWith(QStringLiteral("The file cannot be read")));
    }

    // Tab walks every control; each access key reaches its own; Escape
    // closes.
    void theKeyboardAlone()
    {
        // Only the main window and an empty list window exist; no file is named yet.
        Program p(swapSite);
        ListWindow *window = p.list();
        QVERIFY(window);
        window->activateWindow();
        // Focus is only checked once the window is really active, because focusWidget follows the
        // active window.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The file box takes focus first when the window opens.
        QCOMPARE(QApplication::focusWidget(), window->txtFile);
        // The Tab order expected after txtFile, ending on the Close button.
        const QWidget *const order[] = {
            window->cmdChoose,   window->cboFormat,  window->chkWholeWord,
            window->chkKeepCase, window->tblPairs,   window->lstNotes,
            window->cmdPreview,  window->cmdReplace, window->cmdClose};
        for (const QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Shift+Tab walks back from cmdClose: with 9 entries, i starts at 7 (cmdReplace) and falls
        // to 0 (cmdChoose), and i = -1 stands for txtFile, which closes the loop.
        for (int i = static_cast<int>(std::size(order)) - 2; i >= -1; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(),
                     i < 0 ? static_cast<const QWidget *>(window->txtFile) : order[i]);
        }

        // A path typed, the options ticked by their keys, replaced by Alt+R.
        const std::string path = p.lists.write("swap.tsv", swapList);
        // The path is only typed; nothing calls readList, yet the table holds 3 rows further down.
        QTest::keyClicks(window->txtFile, qs(path));
        // QTRY_VERIFY polls until the box is checked or the timeout ends, so the check does not
        // depend on when the key is handled.
        QTest::keyClick(window->txtFile, Qt::Key_W, Qt::AltModifier);
        QTRY_VERIFY(window->chkWholeWord->isChecked());
        // Alt+F, Alt+O, Alt+A and Alt+E go to the buddies of lblFile, lblFormat, lblPairs and
        // lblNotes, as the first test set them up.
        QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), window->txtFile);
        QTest::keyClick(window->txtFile, Qt::Key_K, Qt::AltModifier);
        QTRY_VERIFY(window->chkKeepCase->isChecked());
        QTest::keyClick(window, Qt::Key_O, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), window->cboFormat);
        QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), window->tblPairs);
        QTest::keyClick(window, Qt::Key_E, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), window->lstNotes);
        QCOMPARE(window->txtFile->text(), qs(path));
        // By now the typed path has been read into the table, with the three pairs of swapList.
        QCOMPARE(window->tblPairs->topLevelItemCount(), 3);
        // Alt+P opens the preview even while the focus is in the notes list, and the tree stays
        // untouched.
        QTest::keyClick(window->lstNotes, Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(p.window->findChild<PreviewWindow *>());
        QCOMPARE(p.contents(), p.original);
        // The preview took the focus, so the list window is made active again before Alt+R.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window->lstNotes, Qt::Key_R, Qt::AltModifier);
        // One message, the summary of the run; the swap went through with Whole Word and Keep Case
        // both ticked.
        QTRY_COMPARE(p.dialogs.messages().size(), 1);
        QCOMPARE(p.tree.read("a.htm"), std::string("dog cat dog\n"));

        // Alt+H opens the dialog, cancelled here.
        p.dialogs.shown.clear();
        // No open answer is scripted, so the dialog is cancelled.
        QTest::keyClick(window->txtFile, Qt::Key_H, Qt::AltModifier);
        QTRY_COMPARE(p.dialogs.shown.size(), 1);
        QCOMPARE(p.dialogs.shown[0].kind, testsupport::ScriptedDialogs::Shown::Open);
        // This time the dialog starts in the lists directory, which holds the typed file, and not
        // in the main window's directory.
        QCOMPARE(p.dialogs.shown[0].initialDir,
                 qs(p.lists.path().substr(0, p.lists.path().size() - 1)));

        // A QPointer turns null once the window is deleted, which happens after it is hidden, so
        // it is polled with QTRY_VERIFY.
        QPointer<ListWindow> closing(window);
        QTest::keyClick(window->txtFile, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(closing.isNull());
        // A window opened after the old one was deleted starts with an empty file box; the list is
        // only kept while the same window lives.
        QPointer<ListWindow> again(p.list());
        QVERIFY(again);
        QVERIFY(again->txtFile->text().isEmpty());
        again->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(again));
        // Alt+C presses Close, which also deletes the window.
        QTest::keyClick(again->txtFile, Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(again.isNull());
    }
};

QTEST_MAIN(ListWindowTest)
#include "list_window_test.moc"
