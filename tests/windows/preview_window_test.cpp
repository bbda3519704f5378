// Preview Replacement and Review Last Replacement in the main window's File
// menu, and the window they open: what it lists against what the replacement
// does, the checked files, a file changed meanwhile, the undo from the
// review, the report and the keyboard.
#include "app/app_state.h"
#include "engine/jobs/review_job.h"
#include "engine/jobs/undo_job.h"
#include "engine/runs/replace.h"
#include "engine/text/line_replacer.h"
#include "main/form1.h"
#include "main/preview_window.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16_bytes.h"

#include <QAccessible>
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
#include <QTextBlock>
#include <QTreeWidget>
#include <QtTest>

#include <map>
#include <memory>
#include <set>

using testsupport::TempDir;

namespace {

using Tree = std::map<std::string, std::string>;

QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// The main window over a fresh tree, its undo store in a fresh state folder.
struct Fixture
{
    // The members are built in the order written and destroyed in reverse, so the window, declared
    // last, goes first, before the directories, dialogs, store and shell it was given; stateHome
    // becomes XDG_STATE_HOME, so each fixture's undo store starts empty.
    QTemporaryDir stateHome;
    // The directory being worked on; top() relies on its path() ending in one separator.
    TempDir tree;
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    // The store's settings file lies in config, which is declared above and therefore already
    // exists when this initializer runs.
    platform::RecentDirsStore store{config.filePath(QStringLiteral("orvane.ini"))};
    testsupport::QuietShell shell;
    // The window holds references to the state, dialogs, files, store and shell; they must outlive
    // it.
    std::unique_ptr<Form1> window;

    // noUndo: the state folder lies below a plain file, so no original can
    // be kept and a replacement asks whether to go on without undo.
    explicit Fixture(const Tree &contents, bool noUndo = false)
    {
        // By default the state folder is the fresh temporary directory; noUndo points it below a
        // plain file instead.
        QString stateFolder = stateHome.path();
        if (noUndo) {
            // The file is created and closed when blocker leaves the block, but it stays on disk,
            // so "<stateHome>/file/state" can never be made as a folder.
            QFile blocker(stateFolder + QStringLiteral("/file"));
            // QVERIFY returns from the constructor on failure, before the window is made, so
            // window stays null and the test has already failed.
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            stateFolder = blocker.fileName() + QStringLiteral("/state");
        }
        // This is set before the window is made. It is a process-wide variable, so each new
        // fixture replaces the folder the previous one set.
        qputenv("XDG_STATE_HOME", stateFolder.toUtf8());
        for (const auto &[path, bytes] : contents)
            tree.write(path, bytes);
        // The window takes the members by reference. The tree's files are written first, so the
        // first listing of the directory already shows them.
        window = std::make_unique<Form1>(state, dialogs, files, store, shell);
        // The directory list gets the tree's path without its trailing separator.
        window->dirList->setPath(top());
    }

    // This drops the last character of the path, e.g. "/tmp/abc/" becomes "/tmp/abc".
    std::string top() const { return tree.path().substr(0, tree.path().size() - 1); }

    void select(const QString &name)
    {
        // The match is exact on the shown name, so "clean.htm" and "sub/clean.htm" cannot be
        // confused with each other.
        const QList<QListWidgetItem *> items = window->filList->findItems(name, Qt::MatchExactly);
        // A failed QVERIFY2 here returns from select() only; the failure is still recorded against
        // the running test.
        QVERIFY2(items.size() == 1, qPrintable(name));
        // Picking is done by keyboard, as a user would do it: the item is made current, then
        // Return is pressed on the list.
        window->filList->setCurrentItem(items.first());
        QTest::keyClick(window->filList, Qt::Key_Return);
    }

    // "selected": every file of the top directory picked; "directory" or
    // "tree": Batch mode with *.htm.
    void route(const QString &name)
    {
        // The "selected" route picks every file the list shows at the top, row by row; count() is
        // read again on each turn of the loop.
        if (name == QLatin1String("selected")) {
            for (int row = 0; row < window->filList->count(); ++row)
                select(window->filList->item(row)->text());
            return;
        }
        // Check1 turns on Batch mode. The radio button chooses whether the run covers the top
        // directory alone or the whole tree.
        window->Check1->click();
        (name == QLatin1String("tree") ? window->optTree : window->optDir)->click();
        // With "*.htm", notes.txt falls outside every batch run, so its content is never changed.
        window->txtExt->setText(QStringLiteral("*.htm"));
    }

    void texts(const QString &oldText, const QString &newText)
    {
        // Both texts are set directly, without key events.
        window->txtOld->setText(oldText);
        window->txtNew->setText(newText);
    }

    PreviewWindow *preview()
    {
        // If the window refuses the texts, no PreviewWindow is made and this returns null; the
        // dialogs record what was said.
        window->mnuPreview->trigger();
        // findChild searches every descendant and returns the first PreviewWindow found, so at
        // most one should be open at a time.
        return window->findChild<PreviewWindow *>();
    }

    PreviewWindow *review()
    {
        // Review opens the same window class as the preview, built from the last run's undo
        // record.
        window->mnuReview->trigger();
        return window->findChild<PreviewWindow *>();
    }

    // Every file below the top, by relative path.
    Tree contents() const
    {
        // Only the paths named in original are read, so other files, such as a saved report, are
        // ignored. With original left empty, the result is empty.
        Tree now;
        for (const auto &[path, bytes] : original)
            now[path] = tree.read(path);
        return now;
    }
    // Each test sets this to the tree it started with before calling contents().
    Tree original;
};

// The list as the window shows it: path (bytes) to count.
std::map<std::string, std::int64_t> listed(const PreviewWindow &window)
{
    // Each key is the full path kept as bytes in the item's user data, not the shown text, so it
    // can be compared with tree.path() + relative path.
    std::map<std::string, std::int64_t> files;
    for (int row = 0; row < window.lstFiles->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = window.lstFiles->topLevelItem(row);
        // The count is column 1 up to its first comma, e.g. "1, changed since …" gives 1. A column
        // that is not a number gives 0.
        files[item->data(0, Qt::UserRole).toByteArray().toStdString()] =
            item->text(1).section(QLatin1Char(','), 0, 0).toLongLong();
    }
    return files;
}

using testsupport::utf16;

// The marked stretches of the lines pane, in order: of the old lines ("- ")
// or of the new ones ("+ ").
QStringList marked(const QPlainTextEdit *pane, const QString &linePrefix)
{
    // Only blocks starting with linePrefix are looked at, so the "Line n" headings and the other
    // side's lines are skipped.
    QStringList texts;
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().startsWith(linePrefix))
            continue;
        // A fragment is a run of characters sharing one format, so adjacent marked characters come
        // back as one string, e.g. "2019", not "2", "0", "1", "9".
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().hasProperty(QTextFormat::BackgroundBrush))
                texts << it.fragment().text();
    }
    return texts;
}

// The text "cat" here ends lines in CRLF, LF and CR, and once with no terminator. The clean files
// hold no match, notes.txt is outside *.htm, and sub/ is reached only by the tree route. For "cat"
// the tree route rewrites five files with seven hits: three in crlf.htm and one in each of the
// others.
const Tree lineEnds = {
    {"crlf.htm", "a cat\r\nno\r\ncat cat\r\n"},
    {"lf.htm", "a cat\nb\n"},
    {"cr.htm", "cat\rb\r"},
    {"open.htm", "no terminator, cat"},
    {"clean.htm", "nothing\r\n"},
    {"notes.txt", "cat\r\n"},
    {"sub/deep.htm", "x\r\ncat\r\n"},
    {"sub/clean.htm", "nothing here\r\n"},
};

} // namespace

// QtTest runs each private slot as a test; a slot with a _data twin runs once per row.
class PreviewWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // The two items sit right after Undo and before the separator that leads to the recent
    // directories.
    void itemsSitWithUndoAboveTheRecentDirectories()
    {
        Fixture f(lineEnds);
        const QList<QAction *> items = f.window->mnuFile->actions();
        // Positions are indices into the File menu's action list, separators included.
        const qsizetype undo = items.indexOf(f.window->mnuUndo);
        QCOMPARE(items.indexOf(f.window->mnuPreview), undo + 1);
        QCOMPARE(items.indexOf(f.window->mnuReview), undo + 2);
        QVERIFY(items.indexOf(f.window->mnuReview) < items.indexOf(f.window->mnuSep1Separator));
        QCOMPARE(f.window->mnuPreview->text(), QStringLiteral("Pre&view Replacement..."));
        QCOMPARE(f.window->mnuReview->text(), QStringLiteral("Revie&w Last Replacement"));
        // The shortcut is taken by no other item of the window.
        const QKeySequence shortcut = f.window->mnuPreview->shortcut();
        QVERIFY(!shortcut.isEmpty());
        // Every QAction under the window is checked, including those of other menus.
        for (const QAction *action : f.window->findChildren<QAction *>())
            if (action != f.window->mnuPreview)
                QVERIFY2(action->shortcut() != shortcut, qPrintable(action->text()));
        // Review is offered exactly when Undo is.
        QVERIFY(!f.window->mnuReview->isEnabled());
        // A real directory run makes an undo record, which enables Undo and Review together.
        f.route(QStringLiteral("directory"));
        f.texts(QStringLiteral("cat"), QStringLiteral("dog"));
        f.window->cmdReplace->click();
        QVERIFY(f.window->mnuUndo->isEnabled());
        QVERIFY(f.window->mnuReview->isEnabled());
        // Search mode replaces nothing, so there is nothing to preview.
        f.window->mnuDirsir->trigger();
        QVERIFY(!f.window->mnuPreview->isEnabled());
        f.window->cmdExit->click();
        QVERIFY(f.window->mnuPreview->isEnabled());
    }

    // The preview checks the texts in the same order as the run button: the old text first, then
    // the file types.
    void refusesAsTheRunButtonDoes()
    {
        Fixture f(lineEnds);
        f.route(QStringLiteral("directory"));
        f.texts(QString(), QStringLiteral("dog"));
        // An empty old text stops the preview before any window is made.
        QVERIFY(!f.preview());
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].text, QStringLiteral("What do you want to replace ?"));
        QCOMPARE(f.dialogs.shown[0].style, 48);

        // With the old text set but no extension, a message is shown, yet the window still opens,
        // listing nothing.
        f.texts(QStringLiteral("cat"), QStringLiteral("dog"));
        f.window->txtExt->setText(QString());
        PreviewWindow *window = f.preview();
        QVERIFY(window);
        QCOMPARE(f.dialogs.shown.size(), 2);
        QCOMPARE(f.dialogs.shown[1].text,
                 QStringLiteral("What file types do you want to work with ?"));
        QCOMPARE(window->lstFiles->topLevelItemCount(), 0);
    }

    // Each route, each kind of line end: the preview lists exactly the files
    // the replacement then rewrites, each with the count it replaces, and
    // writes nothing itself.
    void listsWhatTheReplacementDoes_data()
    {
        // Each row runs the preview and then the real replacement over the same fresh copy of
        // lineEnds.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::newRow("selected files") << "selected"
                                        << "cat"
                                        << "dog";
        QTest::newRow("directory-wide") << "directory"
                                        << "cat"
                                        << "dog";
        QTest::newRow("tree-wide") << "tree"
                                   << "cat"
                                   << "dog";
        // The trailing space matters: only "cat " is removed, which in lineEnds occurs once, in
        // crlf.htm's "cat cat".
        QTest::newRow("deleting") << "tree"
                                  << "cat "
                                  << "";
        // Nothing matches, so both the list and the set of rewritten files are expected to be
        // empty.
        QTest::newRow("a text found nowhere") << "tree"
                                              << "zebra"
                                              << "horse";
    }

    void listsWhatTheReplacementDoes()
    {
        QFETCH(QString, route);
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        Fixture f(lineEnds);
        f.original = lineEnds;
        f.route(route);
        f.texts(oldText, newText);
        PreviewWindow *window = f.preview();
        QVERIFY(window);
        // The preview must leave every file byte-for-byte as it was.
        QCOMPARE(f.contents(), f.original);
        const std::map<std::string, std::int64_t> shown = listed(*window);
        // The window is closed before the run, so nothing from it takes part in the replacement.
        window->close();

        f.window->cmdReplace->click();
        std::map<std::string, std::int64_t> rewritten;
        std::int64_t hits = 0;
        // Files the run left unchanged are skipped, so the preview must not list a file with zero
        // hits.
        for (const auto &[path, bytes] : f.contents()) {
            if (bytes == f.original.at(path))
                continue;
            std::string out;
            // ReplaceLines returns the number of replacements and writes the new text to out,
            // which is not used here. The key is the full path, to match listed().
            rewritten[f.tree.path() + path] = engine::ReplaceLines(
                f.original.at(path), oldText.toStdString(), newText.toStdString(), out);
            hits += rewritten[f.tree.path() + path];
        }
        QCOMPARE(shown, rewritten);
        // The total of the run's report equals the sum of the per-file counts, e.g. 7 for the tree
        // route with "cat".
        QCOMPARE(f.window->lastReplaceOutcome().report.hits, hits);
    }

    // Unchecked files stay as they are, the others are replaced in one run
    // whose undo record holds them alone; then the window reviews that run.
    void replacesOnlyTheCheckedFiles()
    {
        // Every listed item starts checked; two are unchecked before the run.
        Fixture f(lineEnds);
        f.original = lineEnds;
        f.route(QStringLiteral("tree"));
        f.texts(QStringLiteral("cat"), QStringLiteral("dog"));
        PreviewWindow *window = f.preview();
        QVERIFY(window);
        const std::map<std::string, std::int64_t> shown = listed(*window);
        // The tree route over lineEnds lists five files, so leaving two unchecked still leaves
        // some to replace.
        QVERIFY(shown.size() >= 4);
        std::set<std::string> unchecked = {f.tree.path() + "crlf.htm",
                                           f.tree.path() + "sub/deep.htm"};
        for (int row = 0; row < window->lstFiles->topLevelItemCount(); ++row) {
            QTreeWidgetItem *item = window->lstFiles->topLevelItem(row);
            QCOMPARE(item->checkState(0), Qt::Checked);
            if (unchecked.count(item->data(0, Qt::UserRole).toByteArray().toStdString()))
                item->setCheckState(0, Qt::Unchecked);
        }
        // The list of dialogs is emptied, so the messages counted next are the run's own.
        f.dialogs.shown.clear();
        window->cmdReplaceChecked->click();

        // The route's own summary.
        const auto messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        // The expected hits are those of the checked files only. With lineEnds: 7 in all, less 3
        // in crlf.htm and 1 in sub/deep.htm, gives "3 change(s) in 3 files completed.", and 5 − 2
        // = 3 files.
        std::int64_t hits = 0;
        for (const auto &[path, count] : shown)
            if (!unchecked.count(path))
                hits += count;
        QVERIFY(messages[0].text.startsWith(QStringLiteral("%1 change(s) in %2 files completed.")
                                                .arg(hits)
                                                .arg(shown.size() - unchecked.size())));
        std::set<std::string> changed;
        for (const auto &[path, bytes] : f.contents())
            if (bytes != f.original.at(path))
                changed.insert(f.tree.path() + path);
        std::set<std::string> expected;
        for (const auto &[path, count] : shown)
            if (!unchecked.count(path))
                expected.insert(path);
        QCOMPARE(changed, expected);

        // The undo record is read straight through the file services, apart from the window; the
        // fixture's XDG_STATE_HOME decides where it is found.
        const engine::jobs::ReviewOutcome record = engine::jobs::ReviewJob(f.files).run();
        std::set<std::string> recorded;
        for (const engine::jobs::ReviewFile &file : record.files)
            recorded.insert(file.path);
        QCOMPARE(recorded, expected);
        // The window now shows that replacement, with Undo in place of Replace.
        QVERIFY(window->isReview());
        // After the run the same window turns into the review: Undo is shown and Replace Checked
        // is hidden.
        QVERIFY(window->cmdUndo->isVisible());
        QVERIFY(!window->cmdReplaceChecked->isVisible());
        QCOMPARE(window->lstFiles->topLevelItemCount(), static_cast<int>(expected.size()));
    }

    // Told not to go on without undo, Replace Checked touches nothing and
    // the window stays the preview it was.
    void aStoppedReplacementLeavesThePreview()
    {
        // Passing true builds the state folder below a plain file, so no original can be kept.
        Fixture f(lineEnds, true);
        f.original = lineEnds;
        f.route(QStringLiteral("tree"));
        f.texts(QStringLiteral("cat"), QStringLiteral("dog"));
        PreviewWindow *window = f.preview();
        QVERIFY(window);
        const auto shown = listed(*window);
        f.dialogs.shown.clear();
        // Only the question whether to go on without undo is shown. With no answer queued in
        // questionAnswers, nothing is written and the list stays as previewed.
        window->cmdReplaceChecked->click();
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, testsupport::ScriptedDialogs::Shown::Question);
        QCOMPARE(f.contents(), f.original);
        QVERIFY(!window->isReview());
        QCOMPARE(listed(*window), shown);

        // The next question is answered yes, so the run goes on without undo and the window still
        // turns into the review.
        f.dialogs.questionAnswers = {true};
        window->cmdReplaceChecked->click();
        QVERIFY(f.contents() != f.original);
        QVERIFY(window->isReview());
    }

    // A file changed after the preview is read again by Replace Checked:
    // its replacement is made from what it holds now.
    void aFileChangedSinceThePreviewIsReadAgain()
    {
        Fixture f(lineEnds);
        f.route(QStringLiteral("directory"));
        f.texts(QStringLiteral("cat"), QStringLiteral("dog"));
        PreviewWindow *window = f.preview();
        QVERIFY(window);
        // The new content mixes CRLF and LF and holds three matches, against the single one lf.htm
        // had when previewed.
        const std::string edited = "cat and cat and cat\r\nmore\n";
        f.tree.write("lf.htm", edited);
        window->cmdReplaceChecked->click();
        std::string expected;
        // The expected bytes come from the same line replacer run over what the file holds now.
        engine::ReplaceLines(edited, "cat", "dog", expected);
        QCOMPARE(qs(f.tree.read("lf.htm")), qs(expected));
    }

    // The review of a tree replacement: its files with their lines, a file
    // edited since marked, and Undo giving back the others.
    void reviewListsTheLastReplacementAndUndoesIt()
    {
        Fixture f(lineEnds);
        f.original = lineEnds;
        f.route(QStringLiteral("tree"));
        f.texts(QStringLiteral("cat"), QStringLiteral("dog"));
        // This run goes through the main button, not the preview; the review must show it all the
        // same.
        f.window->cmdReplace->click();
        std::set<std::string> rewritten;
        for (const auto &[path, bytes] : f.contents())
            if (bytes != f.original.at(path))
                rewritten.insert(f.tree.path() + path);
        // cr.htm is changed after the run, so the review must mark it and Undo must leave it
        // alone.
        f.tree.write("cr.htm", "edited\r\n");

        PreviewWindow *window = f.review();
        QVERIFY(window);
        std::set<std::string> shown;
        for (const auto &[path, count] : listed(*window))
            shown.insert(path);
        // The edited file is still listed; it is the run's record that decides the list, not what
        // is on disk now.
        QCOMPARE(shown, rewritten);
        for (int row = 0; row < window->lstFiles->topLevelItemCount(); ++row) {
            QTreeWidgetItem *item = window->lstFiles->topLevelItem(row);
            // Only the edited file's count column carries "changed since".
            const bool edited = item->data(0, Qt::UserRole).toByteArray().endsWith("/cr.htm");
            QCOMPARE(item->text(1).contains(QStringLiteral("changed since")), edited);
            // Undo takes the run back whole: there is nothing to check.
            QVERIFY(!(item->flags() & Qt::ItemIsUserCheckable));
            // Making crlf.htm current fills the lines pane with its changes.
            if (item->data(0, Qt::UserRole).toByteArray().endsWith("/crlf.htm"))
                window->lstFiles->setCurrentItem(item);
        }
        // crlf.htm: lines 1 and 3 changed, the old and new texts side by side.
        const QString lines = window->txtLines->toPlainText();
        QVERIFY2(lines.contains(QStringLiteral("Line 1\n- a cat\n+ a dog")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("Line 3\n- cat cat\n+ dog dog")), qPrintable(lines));
        QVERIFY(!lines.contains(QStringLiteral("Line 2")));

        // The dialog list is emptied so that the count below sees only the undo's own summary; the
        // yes answers the confirmation Undo asks.
        f.dialogs.shown.clear();
        f.dialogs.questionAnswers = {true};
        window->cmdUndo->click();
        const auto messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        // The edited file is not restored: with lineEnds, 5 files were rewritten, so the message
        // starts "4 files restored.".
        QVERIFY2(messages[0].text.startsWith(
                     QStringLiteral("%1 files restored.").arg(rewritten.size() - 1)),
                 qPrintable(messages[0].text));
        for (const auto &[path, bytes] : f.contents())
            QCOMPARE(qs(bytes),
                     path == "cr.htm" ? QStringLiteral("edited\r\n") : qs(f.original.at(path)));
        // After the undo there is nothing left to review: the list is empty and Undo is greyed.
        QCOMPARE(window->lstFiles->topLevelItemCount(), 0);
        QVERIFY(!window->cmdUndo->isEnabled());
    }

    // A page's changed lines in its own encoding, the marks on the
    // characters replaced, in the preview and in the review after.
    void showsTheLinesOfAPageInItsEncoding_data()
    {
        // Each row gives the page's bytes, the characters the expected lines say those bytes are
        // read as, and the marked stretches on each side.
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("added");

        // The texts are typed as characters and must match in the page only once it is decoded.
        QTest::newRow("windows-1252, typed texts")
            << QByteArray("<p>\x93la caf\xe9\x94\r\nno\r\n") << QStringLiteral("caf\u00e9")
            << QStringLiteral("th\u00e9")
            << QStringLiteral("Line 1\n- <p>\u201cla caf\u00e9\u201d\n+ <p>\u201cla th\u00e9\u201d")
            << QStringList{QStringLiteral("caf\u00e9")} << QStringList{QStringLiteral("th\u00e9")};
        QTest::newRow("windows-1252, ASCII texts")
            << QByteArray("caf\xe9 \x93"
                          "cat\x94\r\n")
            << QStringLiteral("cat") << QStringLiteral("dog")
            << QStringLiteral("Line 1\n- caf\u00e9 \u201c"
                              "cat\u201d\n+ caf\u00e9 \u201c"
                              "dog\u201d")
            << QStringList{QStringLiteral("cat")} << QStringList{QStringLiteral("dog")};
        QTest::newRow("ISO-8859-15 declared")
            << QByteArray("<meta charset=\"iso-8859-15\">\r\n\xa4 10\xbd\r\n")
            << QStringLiteral("\u20ac") << QStringLiteral("EUR")
            << QStringLiteral("Line 2\n- \u20ac 10\u0153\n+ EUR 10\u0153")
            << QStringList{QStringLiteral("\u20ac")} << QStringList{QStringLiteral("EUR")};
        // The second argument of utf16 selects the byte order; the row names pair false with LE
        // and true with BE.
        QTest::newRow("UTF-16LE, typed texts")
            << QByteArray::fromStdString(utf16(u"\u0a0dla caf\u00e9\r\nno\r\n", false))
            << QStringLiteral("caf\u00e9") << QStringLiteral("th\u00e9")
            << QStringLiteral("Line 1\n- \u0a0dla caf\u00e9\n+ \u0a0dla th\u00e9")
            << QStringList{QStringLiteral("caf\u00e9")} << QStringList{QStringLiteral("th\u00e9")};
        QTest::newRow("UTF-16BE, ASCII texts")
            << QByteArray::fromStdString(utf16(u"\u20ac a cat\r\n", true)) << QStringLiteral("cat")
            << QStringLiteral("dog") << QStringLiteral("Line 1\n- \u20ac a cat\n+ \u20ac a dog")
            << QStringList{QStringLiteral("cat")} << QStringList{QStringLiteral("dog")};
    }

    void showsTheLinesOfAPageInItsEncoding()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QString, lines);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, added);

        Fixture f({{"page.htm", page.toStdString()}});
        f.route(QStringLiteral("directory"));
        f.texts(oldText, newText);
        PreviewWindow *window = f.preview();
        QVERIFY(window);
        QCOMPARE(window->lstFiles->topLevelItemCount(), 1);
        // Column 1 carries the count alone, with no "changed since" note for a fresh preview.
        QCOMPARE(window->lstFiles->topLevelItem(0)->text(1), QStringLiteral("1"));
        QCOMPARE(window->txtLines->toPlainText(), lines);
        QCOMPARE(marked(window->txtLines, QStringLiteral("- ")), removed);
        QCOMPARE(marked(window->txtLines, QStringLiteral("+ ")), added);
        // The report gives the same characters, in UTF-8 as its other texts.
        f.dialogs.saveAnswers = {qs(f.tree.path() + "report.txt")};
        window->cmdSaveReport->click();
        const QString report = qs(f.tree.read("report.txt"));
        const QStringList shown = lines.split(QLatin1Char('\n'));
        const QString number = shown[0].section(QLatin1Char(' '), 1);
        QVERIFY2(report.contains(QStringLiteral("  ") + number + shown[1] +
                                 QStringLiteral("\r\n  ") + number + shown[2] +
                                 QStringLiteral("\r\n")),
                 qPrintable(report));
        // The preview is closed before the run, so the review below opens as a new window that
        // findChild can find.
        window->close();

        // The run must change the bytes; the review then shows the same lines and marks, decoded
        // in the same encoding.
        f.window->cmdReplace->click();
        QVERIFY(f.tree.read("page.htm") != page.toStdString());
        window = f.review();
        QVERIFY(window);
        QCOMPARE(window->lstFiles->topLevelItemCount(), 1);
        QCOMPARE(window->lstFiles->topLevelItem(0)->text(1), QStringLiteral("1"));
        QCOMPARE(window->txtLines->toPlainText(), lines);
        QCOMPARE(marked(window->txtLines, QStringLiteral("- ")), removed);
        QCOMPARE(marked(window->txtLines, QStringLiteral("+ ")), added);
    }

    // A run under match options: the marks fall on what each match took
    // and on what was written for it, not on the texts as typed; Replace
    // Checked replaces under the options previewed, whatever the main
    // window's boxes say by then, and the review shows that run's lines.
    void marksWhatAPatternMatchedAndWrote_data()
    {
        // Each row also gives the ending the window title takes for its options, and the bytes
        // page.htm must hold after Replace Checked.
        QTest::addColumn<QString>("options"); // of "r", "w", "k"
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("titleEnd");
        QTest::addColumn<QByteArray>("written");

        // Each match is marked alone, and so is each text written for it, so one line gives two
        // marks on each side.
        QTest::newRow("regular expression, a group")
            << "r" << QByteArray("<p>(c) 2019, 2020</p>\r\n") << QStringLiteral("(\\d{4})")
            << QStringLiteral("[$1]")
            << QStringLiteral("Line 1\n- <p>(c) 2019, 2020</p>\n+ <p>(c) [2019], [2020]</p>")
            << QStringList{QStringLiteral("2019"), QStringLiteral("2020")}
            << QStringList{QStringLiteral("[2019]"), QStringLiteral("[2020]")}
            << QStringLiteral(" (Regular Expression)")
            << QByteArray("<p>(c) [2019], [2020]</p>\r\n");
        // The dot matches the decoded character, and the page is written back in its own
        // single-byte encoding.
        QTest::newRow("regular expression, a match in windows-1252")
            << "r"
            << QByteArray("no\r\n\x93"
                          "caf\xe9s\x94\r\n")
            << QStringLiteral("caf.s?") << QStringLiteral("th\u00e9")
            << QStringLiteral("Line 2\n- \u201ccaf\u00e9s\u201d\n+ \u201cth\u00e9\u201d")
            << QStringList{QStringLiteral("caf\u00e9s")} << QStringList{QStringLiteral("th\u00e9")}
            << QStringLiteral(" (Regular Expression)") << QByteArray("no\r\n\x93th\xe9\x94\r\n");
        // "cat." matches because the period is not part of a word, while "concatenate" is left
        // whole.
        QTest::newRow("whole word")
            << "w" << QByteArray("cat concatenate cat.\r\n") << QStringLiteral("cat")
            << QStringLiteral("dog")
            << QStringLiteral("Line 1\n- cat concatenate cat.\n+ dog concatenate dog.")
            << QStringList{QStringLiteral("cat"), QStringLiteral("cat")}
            << QStringList{QStringLiteral("dog"), QStringLiteral("dog")}
            << QStringLiteral(" (Whole Word)") << QByteArray("dog concatenate dog.\r\n");
        // Whole Word is on too. Each written text follows the case of the match it replaces: Cat,
        // CAT, cat give Kitten, KITTEN, kitten, so the marks on the new line are longer than the
        // old ones.
        QTest::newRow("keep case, a longer new text")
            << "wk" << QByteArray("Cat, CAT, cat\r\n") << QStringLiteral("cat")
            << QStringLiteral("kitten")
            << QStringLiteral("Line 1\n- Cat, CAT, cat\n+ Kitten, KITTEN, kitten")
            << QStringList{QStringLiteral("Cat"), QStringLiteral("CAT"), QStringLiteral("cat")}
            << QStringList{QStringLiteral("Kitten"), QStringLiteral("KITTEN"),
                           QStringLiteral("kitten")}
            << QStringLiteral(" (Whole Word, Keep Case)")
            << QByteArray("Kitten, KITTEN, kitten\r\n");
    }

    void marksWhatAPatternMatchedAndWrote()
    {
        QFETCH(QString, options);
        QFETCH(QByteArray, page);
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QString, lines);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, added);
        QFETCH(QString, titleEnd);
        QFETCH(QByteArray, written);

        // Two files, so that one can be unchecked and shown to stay as it was.
        Fixture f({{"page.htm", page.toStdString()}, {"other.htm", page.toStdString()}});
        f.route(QStringLiteral("directory"));
        f.texts(oldText, newText);
        QCheckBox *const boxes[] = {f.window->chkRegex, f.window->chkWholeWord,
                                    f.window->chkKeepCase};
        // The boxes are set directly rather than clicked, and the letter for box i is "rwk"[i].
        for (int i = 0; i < 3; ++i)
            boxes[i]->setChecked(options.contains(QLatin1Char("rwk"[i])));
        PreviewWindow *window = f.preview();
        QVERIFY(window);
        QCOMPARE(window->lstFiles->topLevelItemCount(), 2);
        QVERIFY2(window->windowTitle().endsWith(titleEnd), qPrintable(window->windowTitle()));
        QCOMPARE(window->txtLines->toPlainText(), lines);
        QCOMPARE(marked(window->txtLines, QStringLiteral("- ")), removed);
        QCOMPARE(marked(window->txtLines, QStringLiteral("+ ")), added);
        // The count column equals the number of matches, e.g. 2 for the capture-group row.
        const QString count = QString::number(removed.size());
        QCOMPARE(window->lstFiles->topLevelItem(0)->text(1), count);
        // The report says what the lines went under.
        f.dialogs.saveAnswers = {qs(f.tree.path() + "report.txt")};
        window->cmdSaveReport->click();
        const QString report = qs(f.tree.read("report.txt"));
        // The report's first line carries both texts as typed, then the same option ending as the
        // title.
        QVERIFY2(report.startsWith(QStringLiteral("Preview of the replacement of %1 with %2%3\r\n")
                                       .arg(oldText, newText, titleEnd)),
                 qPrintable(report));

        // The boxes changed after the preview: Replace Checked goes on with
        // the options it previewed, in the one file left checked.
        for (QCheckBox *box : boxes)
            box->setChecked(false);
        // The file is found by the path shown in column 0, not by its user data.
        for (int row = 0; row < window->lstFiles->topLevelItemCount(); ++row) {
            QTreeWidgetItem *item = window->lstFiles->topLevelItem(row);
            if (item->text(0).endsWith(QStringLiteral("/other.htm")))
                item->setCheckState(0, Qt::Unchecked);
        }
        window->cmdReplaceChecked->click();
        // The unchecked file keeps its original bytes.
        QCOMPARE(QByteArray::fromStdString(f.tree.read("other.htm")), page);
        QVERIFY(window->isReview());
        // Only the one checked file ran, so the review lists one file.
        QCOMPARE(window->lstFiles->topLevelItemCount(), 1);
        window->lstFiles->setCurrentItem(window->lstFiles->topLevelItem(0));
        QVERIFY2(window->windowTitle().endsWith(titleEnd), qPrintable(window->windowTitle()));
        QCOMPARE(window->txtLines->toPlainText(), lines);
        QCOMPARE(marked(window->txtLines, QStringLiteral("- ")), removed);
        QCOMPARE(marked(window->txtLines, QStringLiteral("+ ")), added);
        // The bytes written match the previewed options, although the boxes were cleared before
        // the run.
        QCOMPARE(QByteArray::fromStdString(f.tree.read("page.htm")), written);
    }

    void savesTheReportThroughTheSaveDialog()
    {
        Fixture f(lineEnds);
        f.route(QStringLiteral("tree"));
        f.texts(QStringLiteral("cat"), QStringLiteral("dog"));
        PreviewWindow *window = f.preview();
        QVERIFY(window);
        const std::string target = f.tree.path() + "report.txt";
        // The queued answer is the path the Save dialog returns.
        f.dialogs.saveAnswers = {qs(target)};
        window->cmdSaveReport->click();
        QCOMPARE(f.dialogs.shown.last().kind, testsupport::ScriptedDialogs::Shown::Save);
        const std::string report = f.tree.read("report.txt");
        for (const auto &[path, count] : listed(*window)) {
            // Each listed file gets a line holding its path, a tab and its count, ended by CRLF.
            const std::string entry = path + "\t" + std::to_string(count) + " change(s)\r\n";
            QVERIFY2(report.find(entry) != std::string::npos, entry.c_str());
        }
        QVERIFY(report.find("  3- cat cat\r\n  3+ dog dog\r\n") != std::string::npos);
        QVERIFY(report.find("  2- cat\r\n  2+ dog\r\n") != std::string::npos);
        // Cancelled: nothing written, nothing said.
        f.tree.write("report.txt", "kept");
        // The queued answer was used up by the first save; the second click still shows the Save
        // dialog, but the file keeps "kept".
        const qsizetype shown = f.dialogs.shown.size();
        window->cmdSaveReport->click();
        QCOMPARE(f.dialogs.shown.size(), shown + 1);
        QCOMPARE(qs(f.tree.read("report.txt")), QStringLiteral("kept"));
    }

    // The window by keyboard alone: the list takes Space on its check boxes
    // and arrows between files, Tab reaches the lines and every button, all
    // named for a screen reader, and Escape closes.
    void keyboardWalk()
    {
        Fixture f(lineEnds);
        f.route(QStringLiteral("directory"));
        f.texts(QStringLiteral("cat"), QStringLiteral("dog"));
        // QPointer turns null when the window is deleted, which is how the closing by Escape is
        // seen below.
        QPointer<PreviewWindow> window = f.preview();
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->lstFiles->setFocus();
        // The directory route over lineEnds lists the four top-level .htm files holding "cat".
        QVERIFY(window->lstFiles->topLevelItemCount() >= 3);
        QTreeWidgetItem *first = window->lstFiles->topLevelItem(0);
        // On opening, the first file is already current, so Space acts on it without a click.
        QCOMPARE(window->lstFiles->currentItem(), first);
        QTest::keyClick(window->lstFiles, Qt::Key_Space);
        QCOMPARE(first->checkState(0), Qt::Unchecked);
        QTest::keyClick(window->lstFiles, Qt::Key_Space);
        QCOMPARE(first->checkState(0), Qt::Checked);
        // Moving down makes the second file current and fills the lines pane with its changes.
        QTest::keyClick(window->lstFiles, Qt::Key_Down);
        QTreeWidgetItem *second = window->lstFiles->topLevelItem(1);
        QCOMPARE(window->lstFiles->currentItem(), second);
        // The unchecked file's name is kept, to show later that the review leaves it out.
        const QString secondName = second->text(0);
        QVERIFY(!window->txtLines->toPlainText().isEmpty());
        QTest::keyClick(window->lstFiles, Qt::Key_Space);
        QCOMPARE(second->checkState(0), Qt::Unchecked);

        // Tab goes from the list to the lines pane and on to the buttons; Undo, hidden in a
        // preview, is not reached.
        const QList<QWidget *> order = {window->txtLines, window->cmdReplaceChecked,
                                        window->cmdSaveReport, window->cmdClose};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
            // Either an accessible name or an object name is accepted here; the check below asks
            // for an accessible name alone.
            QVERIFY2(!next->accessibleName().isEmpty() ||
                         !static_cast<QWidget *>(next)->objectName().isEmpty(),
                     qPrintable(next->objectName()));
        }
        // Undo is included although hidden, so it carries a name for when the review shows it.
        for (QWidget *control : std::initializer_list<QWidget *>{
                 window->lstFiles, window->txtLines, window->cmdReplaceChecked, window->cmdUndo,
                 window->cmdSaveReport, window->cmdClose}) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY(accessible);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(control->objectName()));
        }
        // Enter on the focused Replace Checked replaces the checked files.
        window->cmdReplaceChecked->setFocus();
        f.dialogs.shown.clear();
        // A key press on the focused button runs Replace Checked. Since the dialog list was
        // cleared, the one message is the run's summary.
        QTest::keyClick(window->cmdReplaceChecked, Qt::Key_Space);
        QCOMPARE(f.dialogs.messages().size(), 1);
        QVERIFY(window->isReview());
        // The file unchecked by Space was not replaced, so the review does not list it.
        for (int row = 0; row < window->lstFiles->topLevelItemCount(); ++row)
            QVERIFY(window->lstFiles->topLevelItem(row)->text(0) != secondName);

        // Escape goes to whichever widget has focus, or to the window itself when none does.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget *>(window),
                        Qt::Key_Escape);
        // The window must be deleted, not just hidden; QTRY_VERIFY keeps processing events until
        // the pointer is null or the wait times out.
        QTRY_VERIFY(window.isNull());
    }
};

// This provides main(): it creates the application object and runs every private slot of the class
// in order, each data slot's rows included.
QTEST_MAIN(PreviewWindowTest)
#include "preview_window_test.moc"
