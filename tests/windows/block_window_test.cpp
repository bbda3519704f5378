// File > Replace Block... and the window it opens: a block of lines replaced,
// previewed and searched for over the main window's files, whatever line
// ends the pages write, with their indentation or without; the texts it
// refuses, the undo after it, what a paste keeps, and the keyboard.
#include "app/app_state.h"
#include "engine/runs/replace.h"
#include "main/block_window.h"
#include "main/form1.h"
#include "main/preview_window.h"
#include "main/replace_summary.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/busy.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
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
#include <set>

namespace {

using Tree = std::map<std::string, std::string>;

// The bytes are read as UTF-8, so page bytes can be compared as QString.
QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// Each "\n" of text written as lineEnd.
std::string withEnds(std::string text, const std::string &lineEnd)
{
    // Only "\n" is rewritten: withEnds("a\nb", "\r\n") gives "a\r\nb", and with "\n" as the line
    // end the text comes back unchanged.
    std::string out;
    for (const char c : text)
        out += c == '\n' ? lineEnd : std::string(1, c);
    return out;
}

// The main window over a fresh tree, its undo store in a fresh state folder;
// files as given, so a test may fault them.
struct Program
{
    // Member order matters: each service is built after the ones it takes (files wraps real, store
    // lives in config), and window, declared after them, is destroyed before them.
    QTemporaryDir stateHome;
    testsupport::TempDir tree;
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices real;
    // Wraps the real file services so that a test can hook each operation through before, as
    // closingItStopsItsRun does.
    testsupport::FaultyFileServices files{real};
    platform::RecentDirsStore store{config.filePath(QStringLiteral("orvane.ini"))};
    testsupport::QuietShell shell;
    std::unique_ptr<Form1> window;
    Tree original;

    explicit Program(const Tree &contents)
        : original(contents)
    {
        // Set before Form1 is built, so the window's state goes to this fresh directory.
        qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
        // The pages are on disk before the window points its directory list at the tree.
        for (const auto &[path, bytes] : contents)
            tree.write(path, bytes);
        window = std::make_unique<Form1>(state, dialogs, files, store, shell);
        // The tree's path without its trailing slash: "/tmp/x1/" becomes "/tmp/x1".
        window->dirList->setPath(tree.path().substr(0, tree.path().size() - 1));
        window->show();
    }

    // "tree" or "directory": Batch mode with *.htm; "selected": every file of
    // the top directory picked; "none": the selection left empty.
    void route(const QString &name)
    {
        // Nothing picked and Batch left off: the main window's selection mode with an empty
        // selection.
        if (name == QLatin1String("none"))
            return;
        if (name == QLatin1String("selected")) {
            // Double-clicking each row of the file list adds that file to the selection; the list
            // holds the top directory's files, so sub/deep.htm is never picked.
            for (int row = 0; row < window->filList->count(); ++row) {
                window->filList->setCurrentRow(row);
                window->filList_DblClick();
            }
            return;
        }
        // Turns Batch on, picks tree or directory scope, and limits it to *.htm, so notes.txt is
        // outside every batch run.
        window->Check1->click();
        (name == QLatin1String("tree") ? window->optTree : window->optDir)->click();
        window->txtExt->setText(QStringLiteral("*.htm"));
    }

    BlockWindow *block()
    {
        // Triggering the menu item opens the window or returns the one already open; findChild
        // gives the first BlockWindow under the main window, or null if none was made.
        window->mnuBlock->trigger();
        return window->findChild<BlockWindow *>();
    }

    // Opens the block window with the texts typed in.
    BlockWindow *block(const QString &oldText, const QString &newText, bool ignoreIndent = false)
    {
        BlockWindow *opened = block();
        // Null is passed on so the caller's QVERIFY reports it.
        if (!opened)
            return nullptr;
        opened->txtOldBlock->setPlainText(oldText);
        opened->txtNewBlock->setPlainText(newText);
        // Set every time, so a window opened again gets the option this call asks for.
        opened->chkIgnoreIndent->setChecked(ignoreIndent);
        return opened;
    }

    Tree contents() const
    {
        // Only the paths first written are read back, each straight from disk; a file the program
        // adds is not seen, and a removed one makes read throw.
        Tree now;
        for (const auto &[path, bytes] : original)
            now[path] = tree.read(path);
        return now;
    }

    std::set<std::string> selected() const
    {
        std::set<std::string> paths;
        // SelectedFiles is counted from 1 up to SelectedCount; slot 0 is not read.
        for (int i = 1; i <= state.SelectedCount; ++i)
            paths.insert(state.SelectedFiles[static_cast<std::size_t>(i)]);
        return paths;
    }
};

// A site whose pages write lineEnd: a list of two items, indented by four
// spaces in index.htm and sub/deep.htm, by a tab in tabbed.htm, on one
// line in flat.htm; notes.txt holds it too but is no page of the pattern.
Tree site(const std::string &lineEnd)
{
    // Four spaces of indentation; tabbed.htm has a tab in their place and flat.htm has no line
    // breaks inside its list, so the pages match a block in different ways.
    const std::string list = "<ul>\n    <li>One</li>\n    <li>Two</li>\n</ul>\n";
    // Four of the five files end in .htm, and that is the page count a tree run reports.
    return {
        {"index.htm", withEnds("<body>\n" + list + "</body>\n", lineEnd)},
        {"sub/deep.htm", withEnds(list + list, lineEnd)},
        {"tabbed.htm", withEnds("<ul>\n\t<li>One</li>\n\t<li>Two</li>\n</ul>\n", lineEnd)},
        {"flat.htm", withEnds("<ul><li>One</li><li>Two</li></ul>\n", lineEnd)},
        {"notes.txt", withEnds(list, lineEnd)},
    };
}

} // namespace

class BlockWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void theFileMenuOpensItByItsKey()
    {
        Program p(site("\n"));
        const QList<QAction *> items = p.window->mnuFile->actions();
        QCOMPARE(p.window->mnuBlock->text(), QStringLiteral("Replace &Block..."));
        QVERIFY(items.indexOf(p.window->mnuBlock) >= 0);
        // The item comes before the first separator of the File menu.
        QVERIFY(items.indexOf(p.window->mnuBlock) < items.indexOf(p.window->mnuSep1Separator));
        // Its access letter is no other item's of the menu.
        for (const QAction *item : items)
            if (item != p.window->mnuBlock && !item->isSeparator())
                QVERIFY2(!item->text().contains(QStringLiteral("&B"), Qt::CaseInsensitive),
                         qPrintable(item->text()));

        BlockWindow *window = p.block();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Replace Block"));
        // Labels name the boxes, on screen, by key and for a screen reader.
        QCOMPARE(window->lblOld->buddy(), window->txtOldBlock);
        QCOMPARE(window->lblNew->buddy(), window->txtNewBlock);
        QCOMPARE(window->txtOldBlock->accessibleName(), QStringLiteral("Old block"));
        QCOMPARE(window->txtNewBlock->accessibleName(), QStringLiteral("New block"));
        QVERIFY(window->chkIgnoreIndent->toolTip().contains(QStringLiteral("indentation")));
        // Every push button and text box of the window needs both an accessible name and a tool
        // tip; a failure prints the control's object name.
        for (QWidget *control : window->findChildren<QWidget *>())
            if (qobject_cast<QPushButton *>(control) || qobject_cast<QPlainTextEdit *>(control))
                QVERIFY2(!control->accessibleName().isEmpty() && !control->toolTip().isEmpty(),
                         qPrintable(control->objectName()));

        // Opened again, it is the same window with what was typed in it.
        window->txtOldBlock->setPlainText(QStringLiteral("a\nb"));
        // Triggering the menu again gives the same object, and the main window still has just one
        // BlockWindow child.
        QCOMPARE(p.block(), window);
        QCOMPARE(p.window->findChildren<BlockWindow *>().size(), 1);
        QCOMPARE(window->txtOldBlock->toPlainText(), QStringLiteral("a\nb"));
    }

    // Each row over a CR LF site and an LF one, in tree mode: the pages as
    // the replacement leaves them, the main window's summary, and its undo.
    void replacesOverTheTree_data()
    {
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<bool>("ignoreIndent");
        // Relative path to the page expected, written with LF for lineEnd.
        QTest::addColumn<QVariantMap>("changed");
        QTest::addColumn<int>("hits");
        // Both line ends get the same four rows, named "CR LF" or "LF" after the first character
        // of the end.
        for (const char *const end : {"\r\n", "\n"}) {
            const QString lineEnd = QString::fromLatin1(end);
            const char *const name = *end == '\r' ? "CR LF" : "LF";
            // The old text carries its indentation, so it matches only the four-space lists, once
            // in index.htm and twice in sub/deep.htm, for 3 hits; tabbed.htm and flat.htm keep
            // their bytes.
            QTest::addRow("%s: lines with their indentation", name)
                << lineEnd << "<li>One</li>\n    <li>Two</li>"
                << "<li>1</li>\n    <li>2</li>" << false
                << QVariantMap{{"index.htm",
                                "<body>\n<ul>\n    <li>1</li>\n    <li>2</li>\n</ul>\n</body>\n"},
                               {"sub/deep.htm", "<ul>\n    <li>1</li>\n    <li>2</li>\n</ul>\n"
                                                "<ul>\n    <li>1</li>\n    <li>2</li>\n</ul>\n"}}
                << 3;
            // With indentation ignored, each new line takes the matched line's indentation plus
            // its own: "  <li>1.5</li>" becomes six spaces in index.htm and a tab plus two in
            // tabbed.htm. Hits are 1 + 2 + 1 = 4, and flat.htm, with its items on one line, has no
            // whole lines to match.
            QTest::addRow("%s: whole lines, indentation ignored", name)
                << lineEnd << "<li>One</li>\n<li>Two</li>\n"
                << "<li>1</li>\n  <li>1.5</li>\n<li>2</li>\n"
                << true
                << QVariantMap{{"index.htm",
                                "<body>\n<ul>\n    <li>1</li>\n      <li>1.5</li>\n    "
                                "<li>2</li>\n</ul>\n</body>\n"},
                               {"sub/deep.htm",
                                "<ul>\n    <li>1</li>\n      <li>1.5</li>\n    <li>2</li>\n"
                                "</ul>\n<ul>\n    <li>1</li>\n      <li>1.5</li>\n    "
                                "<li>2</li>\n</ul>\n"},
                               {"tabbed.htm",
                                "<ul>\n\t<li>1</li>\n\t  <li>1.5</li>\n\t<li>2</li>\n</ul>\n"}}
                << 4;
            // Unindented lines, compared with their indentation, find nothing in pages that indent
            // their items, so no page changes and the undo check is skipped.
            QTest::addRow("%s: indentation compared, found nowhere", name)
                << lineEnd << "<li>One</li>\n<li>Two</li>\n"
                << "<li>1</li>\n"
                << false << QVariantMap{} << 0;
            // A single line is matched as a substring, so the Two item is found inside flat.htm's
            // one line as well: 1 + 2 + 1 + 1 = 5.
            QTest::addRow("%s: an old text of one line", name)
                << lineEnd << "<li>Two</li>"
                << "<li>2</li>" << false
                << QVariantMap{{"index.htm",
                                "<body>\n<ul>\n    <li>One</li>\n    <li>2</li>\n</ul>\n"
                                "</body>\n"},
                               {"sub/deep.htm",
                                "<ul>\n    <li>One</li>\n    <li>2</li>\n</ul>\n<ul>\n"
                                "    <li>One</li>\n    <li>2</li>\n</ul>\n"},
                               {"tabbed.htm", "<ul>\n\t<li>One</li>\n\t<li>2</li>\n</ul>\n"},
                               {"flat.htm", "<ul><li>One</li><li>2</li></ul>\n"}}
                << 5;
        }
    }

    void replacesOverTheTree()
    {
        QFETCH(QString, lineEnd);
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(bool, ignoreIndent);
        QFETCH(QVariantMap, changed);
        QFETCH(int, hits);
        const std::string end = lineEnd.toStdString();
        Program p(site(end));
        p.route(QStringLiteral("tree"));
        BlockWindow *window = p.block(oldText, newText, ignoreIndent);
        QVERIFY(window);
        window->cmdReplace->click();

        // Starts from the original bytes and overlays each changed page, its LF text converted to
        // this row's line end.
        Tree expected = p.original;
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            expected[it.key().toStdString()] = withEnds(it.value().toString().toStdString(), end);
        QCOMPARE(p.contents(), expected);
        // The run button's summary, counted afresh: every page of the tree
        // read, changed or not.
        std::int64_t pages = 0;
        // Counts the pages by their .htm ending, 4 for site(), whether they matched or not, since
        // the run reads them all.
        for (const auto &[path, bytes] : p.original)
            pages += path.ends_with(".htm");
        const auto messages = p.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        // The summary must be exactly the text replaceSummaryText builds from these hits and pages
        // with an empty ReplaceReport.
        QCOMPARE(messages[0].text, replaceSummaryText(hits, pages, engine::ReplaceReport{}));
        QCOMPARE(messages[0].title, QStringLiteral("Orvane"));
        QCOMPARE(messages[0].style, int(platform::Dialogs::Information));
        // The main window records the block run's outcome in the same way as its own runs.
        QCOMPARE(p.window->lastReplaceOutcome().report.hits, hits);
        // Replacing leaves the block window open.
        QVERIFY(window->isVisible());

        if (changed.isEmpty())
            return;
        // The main window's undo takes it back, every byte.
        QVERIFY(p.window->mnuUndo->isEnabled());
        // Answers yes to the question undo asks before it restores.
        p.dialogs.questionAnswers = {true};
        p.window->mnuUndo->trigger();
        QCOMPARE(p.contents(), p.original);
    }

    // The scope is the main window's as its mode says: its selection, or the
    // directory's pages alone.
    void replacesInTheMainWindowsFiles_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("changed");
        // Selected: the top directory's four files are picked, and notes.txt changes because a
        // picked file is searched whatever its type; flat.htm, with its list on one line, has no
        // match.
        QTest::newRow("selected") << "selected"
                                  << QStringList{"index.htm", "notes.txt", "tabbed.htm"};
        // Directory: only the top-level .htm pages, so neither sub/deep.htm nor notes.txt.
        QTest::newRow("directory") << "directory" << QStringList{"index.htm", "tabbed.htm"};
    }

    void replacesInTheMainWindowsFiles()
    {
        QFETCH(QString, route);
        QFETCH(QStringList, changed);
        Program p(site("\r\n"));
        p.route(route);
        // Indentation is ignored, so the indented <li>One</li> line matches below the <ul> line.
        BlockWindow *window = p.block(QStringLiteral("<ul>\n<li>One</li>"),
                                      QStringLiteral("<ol>\n<li>One</li>"), true);
        QVERIFY(window);
        window->cmdReplace->click();
        QStringList rewritten;
        // contents() runs in path order, so the names come out sorted, as the rows list them.
        for (const auto &[path, bytes] : p.contents())
            if (bytes != p.original.at(path))
                rewritten << qs(path);
        QCOMPARE(rewritten, changed);
        QCOMPARE(p.dialogs.messages().size(), 1);
        // A run over picked files names their directory as recent.
        QCOMPARE(p.state.RecentCount, route == QLatin1String("selected") ? 1 : 0);
    }

    // An old text of one line is what the main window's boxes replace.
    void oneLineIsTheMainWindowsReplacement()
    {
        // The same pages in two separate programs: one run through the main window's boxes, the
        // other through the block window with the same one-line texts.
        const Tree pages = {{"a.htm", "cat concatenate\r\nCat\n"}, {"b.htm", "no\r\n"}};
        Program byBoxes(pages);
        byBoxes.route(QStringLiteral("tree"));
        byBoxes.window->txtOld->setText(QStringLiteral("cat"));
        byBoxes.window->txtNew->setText(QStringLiteral("dog"));
        byBoxes.window->cmdReplace->click();
        const Tree boxed = byBoxes.contents();
        // The boxes must have changed something, or equal contents would prove nothing.
        QVERIFY(boxed != pages);

        Program byBlock(pages);
        byBlock.route(QStringLiteral("tree"));
        BlockWindow *window = byBlock.block(QStringLiteral("cat"), QStringLiteral("dog"));
        QVERIFY(window);
        window->cmdReplace->click();
        // The same bytes and the same first message as the main window's run.
        QCOMPARE(byBlock.contents(), boxed);
        QCOMPARE(byBlock.dialogs.messages().value(0).text,
                 byBoxes.dialogs.messages().value(0).text);
    }

    // The preview window lists what the block would change, writes nothing,
    // and shows the lines of the match.
    void previewShowsTheBlocksChanges()
    {
        Program p(site("\r\n"));
        p.route(QStringLiteral("tree"));
        // Indentation is ignored, and the two block lines become one, so each match shrinks to a
        // single line.
        BlockWindow *window = p.block(QStringLiteral("<li>One</li>\n<li>Two</li>"),
                                      QStringLiteral("<li>Both</li>"), true);
        QVERIFY(window);
        window->cmdPreview->click();
        auto *preview = p.window->findChild<PreviewWindow *>();
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        // Previewing writes nothing and shows no message.
        QCOMPARE(p.contents(), p.original);
        QVERIFY(p.dialogs.shown.isEmpty());
        // Each row's file path, taken from the UserRole data of column 0, mapped to the match
        // count shown in column 1.
        std::map<std::string, qlonglong> listed;
        for (int row = 0; row < preview->lstFiles->topLevelItemCount(); ++row) {
            const QTreeWidgetItem *item = preview->lstFiles->topLevelItem(row);
            listed[item->data(0, Qt::UserRole).toByteArray().toStdString()] =
                item->text(1).toLongLong();
        }
        // index.htm and tabbed.htm hold the list once and sub/deep.htm twice; flat.htm and
        // notes.txt are not listed.
        const std::map<std::string, qlonglong> expected = {{p.tree.path() + "index.htm", 1},
                                                           {p.tree.path() + "sub/deep.htm", 2},
                                                           {p.tree.path() + "tabbed.htm", 1}};
        QVERIFY(listed == expected);
        // Choosing the first row fills txtLines with the old and new lines of its matches.
        preview->lstFiles->setCurrentItem(preview->lstFiles->topLevelItem(0));
        const QString lines = preview->txtLines->toPlainText();
        QVERIFY2(lines.contains(QStringLiteral("<li>One</li>")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("<li>Both</li>")), qPrintable(lines));

        // Its Replace Checked is the block's replacement, counted as one.
        preview->cmdReplaceChecked->click();
        // The two item lines became one, indented with the four spaces of the first matched line.
        QCOMPARE(p.tree.read("index.htm"),
                 withEnds("<body>\n<ul>\n    <li>Both</li>\n</ul>\n</body>\n", "\r\n"));
        // Only the message's first line, up to its CR, is compared: 1 + 2 + 1 = 4 changes in the 3
        // listed files.
        QCOMPARE(p.dialogs.messages().value(0).text.section(QLatin1Char('\r'), 0, 0),
                 QStringLiteral("4 change(s) in 3 files completed."));
    }

    // Find Pages adds to the selection exactly the pages holding the block,
    // through the main window's search and its result message.
    void findPagesSelectsThePagesHoldingTheBlock_data()
    {
        // searched is the count without half.htm; the test adds one for it below.
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("ignoreIndent");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<int>("searched");
        // With indentation compared, the tab-indented tabbed.htm does not match; tree mode also
        // reaches sub/deep.htm.
        QTest::newRow("tree") << "tree" << false << QStringList{"index.htm", "sub/deep.htm"} << 4;
        QTest::newRow("tree, indentation ignored")
            << "tree" << true << QStringList{"index.htm", "sub/deep.htm", "tabbed.htm"} << 4;
        QTest::newRow("directory, indentation ignored")
            << "directory" << true << QStringList{"index.htm", "tabbed.htm"} << 3;
        // Out of Batch the directory's pages of the file type.
        QTest::newRow("selection mode") << "none" << false << QStringList{"index.htm"} << 3;
    }

    void findPagesSelectsThePagesHoldingTheBlock()
    {
        QFETCH(QString, route);
        QFETCH(bool, ignoreIndent);
        QFETCH(QStringList, found);
        QFETCH(int, searched);
        Tree pages = site("\r\n");
        // The block's first two lines only.
        pages["half.htm"] = "<ul>\r\n    <li>One</li>\r\n</ul>\r\n";
        // half.htm lies at the top of the tree, so every route searches it: 4 becomes 5 for the
        // tree, 3 becomes 4 for the directory and the selection mode.
        ++searched;
        Program p(pages);
        p.route(route);
        // The block ends with </ul> on its own line, while half.htm has </ul> right after One, so
        // it never matches.
        BlockWindow *window = p.block(QStringLiteral("    <li>One</li>\n    <li>Two</li>\n</ul>"),
                                      QStringLiteral("unused"), ignoreIndent);
        QVERIFY(window);
        window->cmdFindPages->click();

        std::set<std::string> expected;
        for (const QString &name : found)
            expected.insert(p.tree.path() + name.toStdString());
        // The selection holds full paths: the tree's path with its trailing slash, then the
        // relative name.
        QVERIFY(p.selected() == expected);
        QCOMPARE(p.window->lstSelected->count(), found.size());
        const auto messages = p.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        // Every page read counts as searched; only the matching ones count as containing the text.
        QCOMPARE(messages[0].text, QStringLiteral("%1 files searched. %2 files contain text.")
                                       .arg(searched)
                                       .arg(found.size()));
        QCOMPARE(messages[0].title, QStringLiteral("Orvane Search Result"));
        QCOMPARE(messages[0].style, int(platform::Dialogs::Information));
        // Finding writes nothing.
        QCOMPARE(p.contents(), p.original);
        // The main window's own search still reads its own boxes.
        QVERIFY(p.window->txtOld->text().isEmpty());
    }

    // Refused before anything runs, with the main window's words, from each
    // button; nothing written, listed or selected.
    void refusesTexts_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<bool>("ignoreIndent");
        QTest::addColumn<QString>("replacing");
        QTest::addColumn<QString>("searching");
        // An empty old text is refused, with different words for replacing and for searching.
        QTest::newRow("empty") << ""
                               << "x" << false << "What do you want to replace ?"
                               << "What do you want to search for ?";
        // Line breaks alone match nothing, so all three buttons refuse.
        QTest::newRow("line breaks only")
            << "\n\n"
            << "x" << false << "A text of nothing but line breaks matches nothing."
            << "A text of nothing but line breaks matches nothing.";
        // With indentation ignored, blanks and tabs count as nothing too, so a text of them and
        // line breaks is refused.
        QTest::newRow("line breaks and blanks, indentation ignored")
            << " \n\t\n"
            << "x" << true << "A text of nothing but line breaks and blanks matches nothing."
            << "A text of nothing but line breaks and blanks matches nothing.";
        // Old and new the same is refused only for Replace and Preview; the empty searching text
        // tells the loop to skip Find Pages.
        QTest::newRow("the old block again")
            << "<p>\n</p>"
            << "<p>\n</p>" << false << "The new text is the old one: nothing would change."
            << "";
    }

    void refusesTexts()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(bool, ignoreIndent);
        QFETCH(QString, replacing);
        QFETCH(QString, searching);
        Program p(site("\n"));
        p.route(QStringLiteral("tree"));
        BlockWindow *window = p.block(oldText, newText, ignoreIndent);
        QVERIFY(window);
        // Each button is pressed in turn, with the shown list cleared first, so exactly one
        // refusal is expected for each press.
        for (QPushButton *button : {window->cmdReplace, window->cmdPreview, window->cmdFindPages}) {
            const bool search = button == window->cmdFindPages;
            if (search && searching.isEmpty())
                continue;
            p.dialogs.shown.clear();
            button->click();
            QCOMPARE(p.dialogs.shown.size(), 1);
            QCOMPARE(p.dialogs.shown[0].text, search ? searching : replacing);
            QCOMPARE(p.dialogs.shown[0].title, QStringLiteral("Orvane"));
            QCOMPARE(p.dialogs.shown[0].style, int(platform::Dialogs::Exclamation));
        }
        // After every refusal nothing has run: no preview window, no selection, no page written,
        // and undo has nothing to take back.
        QVERIFY(!p.window->findChild<PreviewWindow *>());
        QCOMPARE(p.state.SelectedCount, 0);
        QCOMPARE(p.contents(), p.original);
        QVERIFY(!p.window->mnuUndo->isEnabled());
    }

    // The same block whose indentation is ignored is no same text: the new
    // lines take each match's indentation.
    void theOldBlockAgainReindentsWhenIndentationIsIgnored()
    {
        // The second item is indented by eight spaces, the first by four.
        Program p(Tree{{"a.htm", "<ul>\n    <li>One</li>\n        <li>Two</li>\n</ul>\n"}});
        p.route(QStringLiteral("tree"));
        BlockWindow *window = p.block(QStringLiteral("<li>One</li>\n<li>Two</li>"),
                                      QStringLiteral("<li>One</li>\n<li>Two</li>"), true);
        QVERIFY(window);
        window->cmdReplace->click();
        // Both new lines take the four spaces of the first matched line, so the eight-space line
        // is rewritten even though old and new texts are equal.
        QCOMPARE(qs(p.tree.read("a.htm")),
                 QStringLiteral("<ul>\n    <li>One</li>\n    <li>Two</li>\n</ul>\n"));
    }

    // A paste keeps every character: non-breaking spaces, tabs, trailing
    // blanks; each line break becomes one LF, as every break matches any.
    void aPasteKeepsTheTextExactly()
    {
        // The pasted text holds a non-breaking space, a tab, a blank before </td> and a CR LF.
        const QString nbsp(QChar(0x00a0));
        const QString pasted =
            QStringLiteral("<td>Price:") + nbsp + QStringLiteral("\t10 </td>\r\n<td>Tax</td>");
        // a.htm holds the non-breaking space as UTF-8 C2 A0; b.htm has an ordinary space there, so
        // it must not match.
        Program p({{"a.htm", "<tr>\r\n<td>Price:\xC2\xA0\t10 </td>\r\n<td>Tax</td>\r\n</tr>\r\n"},
                   {"b.htm", "<tr>\r\n<td>Price: \t10 </td>\r\n<td>Tax</td>\r\n</tr>\r\n"}});
        p.route(QStringLiteral("tree"));
        BlockWindow *window = p.block();
        QVERIFY(window);
        QGuiApplication::clipboard()->setText(pasted);
        window->txtOldBlock->paste();
        // oldBlock() gives the text as UTF-8 bytes: the non-breaking space kept, the CR LF turned
        // into one LF.
        QCOMPARE(window->oldBlock(), std::string("<td>Price:\xC2\xA0\t10 </td>\n<td>Tax</td>"));
        window->txtNewBlock->setPlainText(QStringLiteral("<td>Total</td>"));
        window->cmdReplace->click();
        // The two matched lines of a.htm became one, with the page's CR LF ends kept around it;
        // b.htm stays as it was.
        QCOMPARE(p.tree.read("a.htm"), std::string("<tr>\r\n<td>Total</td>\r\n</tr>\r\n"));
        QCOMPARE(p.tree.read("b.htm"), p.original.at("b.htm"));
    }

    // Tab walks the boxes, the option and the buttons without typing a tab;
    // the access keys reach each; Escape closes.
    void theKeyboardAlone()
    {
        // The middle line is indented by two spaces, so the unindented block typed below matches
        // it only with indentation ignored.
        Program p(Tree{{"a.htm", "<p>\r\n  x\r\n</p>\r\n"}});
        p.route(QStringLiteral("tree"));
        BlockWindow *window = p.block();
        QVERIFY(window);
        // Once the window is active, the focus is in the old text box, the first in the tab order.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(QApplication::focusWidget(), window->txtOldBlock);
        // The Tab order after txtOldBlock; Tab in a box moves the focus and types nothing, as the
        // empty boxes checked below show.
        const QWidget *const order[] = {window->txtNewBlock,  window->chkIgnoreIndent,
                                        window->cmdPreview,   window->cmdReplace,
                                        window->cmdFindPages, window->cmdClose};
        for (const QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Backtab from cmdClose walks back: i runs from 4 down to 0 through order, and i = -1
        // stands for txtOldBlock, six presses in all.
        for (int i = static_cast<int>(std::size(order)) - 2; i >= -1; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(),
                     i < 0 ? static_cast<QWidget *>(window->txtOldBlock) : order[i]);
        }
        QVERIFY(window->txtOldBlock->toPlainText().isEmpty());
        QVERIFY(window->txtNewBlock->toPlainText().isEmpty());

        // Typed, Return breaking the line; Ctrl+Tab types a tab.
        QTest::keyClicks(window->txtOldBlock, QStringLiteral("<p>"));
        QTest::keyClick(window->txtOldBlock, Qt::Key_Return);
        QTest::keyClicks(window->txtOldBlock, QStringLiteral("x"));
        // Alt+N jumps to the new text box; Ctrl+Tab there types a tab, so it reads "y\tz".
        QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), window->txtNewBlock);
        QTest::keyClicks(window->txtNewBlock, QStringLiteral("y"));
        QTest::keyClick(window->txtNewBlock, Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClicks(window->txtNewBlock, QStringLiteral("z"));
        QCOMPARE(window->newBlock(), std::string("y\tz"));
        QTest::keyClick(window, Qt::Key_O, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), window->txtOldBlock);
        QTest::keyClick(window->txtOldBlock, Qt::Key_I, Qt::AltModifier);
        QTRY_VERIFY(window->chkIgnoreIndent->isChecked());
        // The Return typed in the old box is kept as one LF.
        QCOMPARE(window->oldBlock(), std::string("<p>\nx"));
        // Return on a button presses it (the page found is then the
        // selection replaced below); on the check box it previews.
        window->cmdFindPages->setFocus();
        // Return presses the focused button: Find Pages selects a.htm, the one page that holds the
        // block with indentation ignored.
        QTest::keyClick(window->cmdFindPages, Qt::Key_Return);
        QCOMPARE(p.dialogs.messages().size(), 1);
        QCOMPARE(p.dialogs.messages()[0].title, QStringLiteral("Orvane Search Result"));
        QCOMPARE(p.state.SelectedCount, 1);
        p.dialogs.shown.clear();
        window->chkIgnoreIndent->setFocus();
        // Return on the check box runs Preview: the preview window opens with no message, and
        // nothing is written.
        QTest::keyClick(window->chkIgnoreIndent, Qt::Key_Return);
        QVERIFY(p.window->findChild<PreviewWindow *>());
        QVERIFY(p.dialogs.shown.isEmpty());
        QCOMPARE(p.tree.read("a.htm"), p.original.at("a.htm"));
        // The preview window took the activation, so the block window is made active again before
        // its access key is sent.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Alt+R from the check box replaces the block in the selected a.htm.
        QTest::keyClick(window->chkIgnoreIndent, Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(p.dialogs.messages().size(), 1);
        // The block's lines whatever their indentation, the new one indented
        // as the first matched line.
        QCOMPARE(p.tree.read("a.htm"), std::string("y\tz\r\n</p>\r\n"));

        // QPointer shows when the closed window is destroyed.
        QPointer<BlockWindow> closing(window);
        // Escape hides the window at once; its deletion follows when events run.
        QTest::keyClick(window->txtOldBlock, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(closing.isNull());
        // Opened afresh after a close.
        BlockWindow *again = p.block();
        QVERIFY(again);
        // A window built anew starts with empty boxes, not the texts typed before.
        QVERIFY(again->txtOldBlock->toPlainText().isEmpty());
    }

    // Each access key from inside a box: its control acts, and the box takes
    // no letter.
    void eachAccessKeyReachesItsControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("effect");
        // Each row is an Alt key and the effect the test checks for it.
        QTest::newRow("Alt+O") << int(Qt::Key_O) << "focus txtOldBlock";
        QTest::newRow("Alt+N") << int(Qt::Key_N) << "focus txtNewBlock";
        QTest::newRow("Alt+I") << int(Qt::Key_I) << "tick";
        QTest::newRow("Alt+P") << int(Qt::Key_P) << "preview";
        QTest::newRow("Alt+R") << int(Qt::Key_R) << "replace";
        QTest::newRow("Alt+F") << int(Qt::Key_F) << "find";
        QTest::newRow("Alt+C") << int(Qt::Key_C) << "close";
    }

    void eachAccessKeyReachesItsControl()
    {
        QFETCH(int, key);
        QFETCH(QString, effect);
        Program p(Tree{{"a.htm", "<p>\r\nx\r\n</p>\r\n"}});
        p.route(QStringLiteral("tree"));
        // The texts give the replace row a change to make: the x line becomes y.
        BlockWindow *window = p.block(QStringLiteral("<p>\nx"), QStringLiteral("<p>\ny"));
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Alt+O is sent from the new text box so the focus has to move; every other key is sent
        // from the old box.
        QPlainTextEdit *const start = effect.endsWith(QLatin1String("txtOldBlock"))
                                          ? window->txtNewBlock
                                          : window->txtOldBlock;
        start->setFocus();
        // Tells whether Alt+C destroyed the window.
        QPointer<BlockWindow> open(window);
        QTest::keyClick(start, Qt::Key(key), Qt::AltModifier);

        // For "focus " rows, the focused widget's object name is compared with the rest of the
        // effect, from index 6.
        if (effect.startsWith(QLatin1String("focus ")))
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), effect.mid(6));
        else if (effect == QLatin1String("tick"))
            QTRY_VERIFY(window->chkIgnoreIndent->isChecked());
        else if (effect == QLatin1String("preview"))
            QTRY_VERIFY(p.window->findChild<PreviewWindow *>());
        else if (effect == QLatin1String("replace"))
            QTRY_COMPARE(p.tree.read("a.htm"), std::string("<p>\r\ny\r\n</p>\r\n"));
        else if (effect == QLatin1String("find"))
            QTRY_COMPARE(p.state.SelectedCount, 1);
        else
            QTRY_VERIFY(open.isNull());
        // Only the replace row may change the page.
        if (effect != QLatin1String("replace"))
            QCOMPARE(p.tree.read("a.htm"), p.original.at("a.htm"));
        // While the window stays, both boxes hold their texts unchanged, so the Alt letter was not
        // typed into the box.
        if (open) {
            QCOMPARE(window->oldBlock(), std::string("<p>\nx"));
            QCOMPARE(window->newBlock(), std::string("<p>\ny"));
        }
    }

    // A close of the block window during its own run is refused and stops
    // the run after the file in hand, as Escape in it does.
    void closingItStopsItsRun()
    {
        Tree pages;
        // Twelve pages named p10 to p21, so their names sort in the same order as their numbers.
        for (int i = 0; i < 12; ++i)
            pages["p" + std::to_string(10 + i) + ".htm"] = "<b>\r\nold\r\n</b>\r\n";
        Program p(pages);
        // Directory mode over the twelve top-level pages.
        p.route(QStringLiteral("directory"));
        BlockWindow *window =
            p.block(QStringLiteral("<b>\nold\n</b>"), QStringLiteral("<b>\nnew\n</b>"));
        QVERIFY(window);
        int reads = 0;
        bool refused = false;
        // Runs before each file operation of the program; on the third readFile it checks that the
        // busy cursor is on the block window, then asks the window to close during the run.
        p.files.before = [&](const char *operation, const std::string &) {
            if (std::string_view(operation) != "readFile" || ++reads != 3)
                return;
            QVERIFY(platform::BusyCursor::isBusy(window));
            // close() returns false when the close is refused.
            refused = !window->close();
        };
        window->cmdReplace->click();
        // Cleared so that no later file operation runs the hook, whose captures refer to this
        // test's locals.
        p.files.before = nullptr;
        QVERIFY(refused);
        QVERIFY(window->isVisible());
        const QString summary = p.dialogs.messages().value(0).text;
        // The run stops after the file that was being read when the close was asked, so three
        // pages are done.
        QVERIFY2(summary.startsWith(QStringLiteral("Stopped after 3 files.")), qPrintable(summary));
        int changed = 0;
        for (const auto &[path, bytes] : p.contents())
            changed += bytes != p.original.at(path);
        // Exactly three pages changed; the rest keep their bytes.
        QCOMPARE(changed, 3);
        // The busy cursor is gone once the run ends, and then a close goes through.
        QVERIFY(!platform::BusyCursor::isBusy(window));
        QVERIFY(window->close());
    }
};

QTEST_MAIN(BlockWindowTest)
#include "block_window_test.moc"
