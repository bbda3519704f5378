// The main window's match options: Regular Expression, Whole Word and Keep
// Case beside the texts. What each does to a replacement and a search run
// from the window, the texts refused before anything runs, where the boxes
// sit in each mode, and that every start has them off.
#include "app/app_state.h"
#include "main/form1.h"
#include "main/preview_window.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/layout.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

using platform::twips;

namespace {

using Tree = std::map<std::string, std::string>;

QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// The main window over a fresh directory, its undo store in a fresh state
// folder.
struct Program
{
    QTemporaryDir stateHome;
    testsupport::TempDir tree;
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore store{config.filePath(QStringLiteral("orvane.ini"))};
    testsupport::QuietShell shell;
    std::unique_ptr<Form1> window;

    explicit Program(const Tree &contents)
    {
        qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
        for (const auto &[path, bytes] : contents)
            tree.write(path, bytes);
        window = std::make_unique<Form1>(state, dialogs, files, store, shell);
        window->dirList->setPath(tree.path().substr(0, tree.path().size() - 1));
        window->show();
    }

    // "r", "w", "k" in options tick Regular Expression, Whole Word, Keep
    // Case, as a click does.
    void tick(const QString &options)
    {
        const std::pair<QChar, QCheckBox *> boxes[] = {{QLatin1Char('r'), window->chkRegex},
                                                       {QLatin1Char('w'), window->chkWholeWord},
                                                       {QLatin1Char('k'), window->chkKeepCase}};
        for (const auto &[letter, box] : boxes)
            if (options.contains(letter) != box->isChecked())
                box->click();
    }

    // A replacement in Batch mode over the directory's pages.
    void replace(const QString &oldText, const QString &newText)
    {
        window->Check1->click();
        window->optDir->click();
        window->txtExt->setText(QStringLiteral("*.htm"));
        window->txtOld->setText(oldText);
        window->txtNew->setText(newText);
        window->cmdReplace->click();
    }

    Tree contents(const Tree &before) const
    {
        Tree now;
        for (const auto &[path, bytes] : before)
            now[path] = tree.read(path);
        return now;
    }

    QStringList selected() const
    {
        QStringList names;
        for (int i = 0; i < window->lstSelected->count(); ++i)
            names << window->lstSelected->item(i)->text();
        return names;
    }
};

QStringList options(const Form1 &window)
{
    QStringList ticked;
    for (const QCheckBox *box : {window.chkRegex, window.chkWholeWord, window.chkKeepCase})
        if (box->isChecked())
            ticked << box->objectName();
    return ticked;
}

} // namespace

class PatternsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Each option changes what the window's replacement writes, as the
    // texts under it mean; all off, the old text is taken literally.
    void optionsReachTheReplacement_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("replaced");

        QTest::newRow("regular expression, a capture group")
            << "r" << QStringLiteral("(\\w+)@example\\.com") << QStringLiteral("$1 at example.com")
            << QStringLiteral("mail ann@example.com or bob@example.com\r\n")
            << QStringLiteral("mail ann at example.com or bob at example.com\r\n");
        QTest::newRow("regular expression, a named group and a case change")
            << "r" << QStringLiteral("<(?<tag>B|I)>") << QStringLiteral("<\\L${tag}\\E>")
            << QStringLiteral("<B>bold</b> <I>it</i>\r\n")
            << QStringLiteral("<b>bold</b> <i>it</i>\r\n");
        QTest::newRow("whole word leaves concatenate alone")
            << "w" << QStringLiteral("cat") << QStringLiteral("dog")
            << QStringLiteral("cat concatenate cat_x (cat)\r\n")
            << QStringLiteral("dog concatenate cat_x (dog)\r\n");
        QTest::newRow("keep case") << "k" << QStringLiteral("colour") << QStringLiteral("color")
                                   << QStringLiteral("Colour, COLOUR, colour, cOlOuR\r\n")
                                   << QStringLiteral("Color, COLOR, color, color\r\n");
        QTest::newRow("whole word and regular expression")
            << "rw" << QStringLiteral("\\d+") << QStringLiteral("#")
            << QStringLiteral("room 12, a1 and 7b, 3\r\n")
            << QStringLiteral("room #, a1 and 7b, #\r\n");
        QTest::newRow("all off: the old text as typed")
            << "" << QStringLiteral("(\\w+)") << QStringLiteral("$1")
            << QStringLiteral("a (\\w+) word\r\n") << QStringLiteral("a $1 word\r\n");
        QTest::newRow("the same texts under a pattern still change")
            << "r" << QStringLiteral("a.") << QStringLiteral("a.") << QStringLiteral("ab a.\r\n")
            << QStringLiteral("a. a.\r\n");
    }

    void optionsReachTheReplacement()
    {
        QFETCH(QString, options);
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QString, page);
        QFETCH(QString, replaced);
        const Tree before = {{"page.htm", page.toStdString()}, {"notes.txt", page.toStdString()}};
        Program p(before);
        p.tick(options);
        p.replace(oldText, newText);

        const auto messages = p.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].text.contains(QStringLiteral("in 1 files completed.")),
                 qPrintable(messages[0].text));
        QCOMPARE(qs(p.tree.read("page.htm")), replaced);
        QCOMPARE(qs(p.tree.read("notes.txt")), page);
        // The run kept for undo is the one under these options: its undo
        // gives the page back.
        p.dialogs.questionAnswers = {true};
        p.window->mnuUndo->trigger();
        QCOMPARE(qs(p.tree.read("page.htm")), page);
    }

    // Texts that cannot run are refused before anything runs, by the run
    // button and by the preview alike: one exclamation naming the fault,
    // no file touched, no preview opened, nothing kept for undo.
    void invalidTextsAreRefused_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("reason");

        QTest::newRow("an unclosed group")
            << QStringLiteral("(cat") << QStringLiteral("dog")
            << QStringLiteral("The old text is not a valid regular expression:")
            << QStringLiteral("missing closing parenthesis at position 5.");
        QTest::newRow("a bad class after a character beyond ASCII")
            << QStringLiteral("caf\u00e9[") << QStringLiteral("x")
            << QStringLiteral("The old text is not a valid regular expression:")
            << QStringLiteral("missing terminating ] for character class at position 6.");
        QTest::newRow("a group the pattern lacks")
            << QStringLiteral("(cat)") << QStringLiteral("$2")
            << QStringLiteral("The new text does not fit the regular expression:")
            << QStringLiteral("the new text: ");
    }

    void invalidTextsAreRefused()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QString, heading);
        QFETCH(QString, reason);
        const Tree before = {{"page.htm", "cat caf\xc3\xa9[\r\n"}};
        for (const bool preview : {false, true}) {
            Program p(before);
            p.tick(QStringLiteral("r"));
            p.window->Check1->click();
            p.window->txtExt->setText(QStringLiteral("*.htm"));
            p.window->txtOld->setText(oldText);
            p.window->txtNew->setText(newText);
            if (preview)
                p.window->mnuPreview->trigger();
            else
                p.window->cmdReplace->click();

            QCOMPARE(p.dialogs.shown.size(), 1);
            const auto &shown = p.dialogs.shown[0];
            QCOMPARE(shown.kind, testsupport::ScriptedDialogs::Shown::Message);
            QCOMPARE(shown.style, int(platform::Dialogs::Exclamation));
            QCOMPARE(shown.title, QStringLiteral("Orvane"));
            QVERIFY2(shown.text.startsWith(heading + QLatin1Char('\n')), qPrintable(shown.text));
            QVERIFY2(shown.text.contains(reason), qPrintable(shown.text));
            QVERIFY(shown.text.endsWith(QLatin1Char('.')));
            QVERIFY(!p.window->findChild<PreviewWindow *>());
            QCOMPARE(p.contents(before), before);
            QVERIFY(!p.window->mnuUndo->isEnabled());
            // Mended, the same window runs.
            p.tick(QString());
            p.window->txtOld->setText(QStringLiteral("cat"));
            p.window->txtNew->setText(QStringLiteral("dog"));
            p.window->cmdReplace->click();
            QCOMPARE(p.tree.read("page.htm"), std::string("dog caf\xc3\xa9[\r\n"));
        }
    }

    // A regular expression keeps no case: Keep Case is cleared and greyed
    // while it is ticked, and back to be ticked after.
    void keepCaseGivesWayToARegularExpression()
    {
        const Tree before = {{"page.htm", "Cat cat\r\n"}};
        Program p(before);
        QVERIFY(p.window->chkKeepCase->isEnabled());
        p.tick(QStringLiteral("k"));
        p.window->chkRegex->click();
        QVERIFY(p.window->chkRegex->isChecked());
        QVERIFY(!p.window->chkKeepCase->isEnabled());
        QVERIFY(!p.window->chkKeepCase->isChecked());
        // A click on the greyed box does nothing.
        p.window->chkKeepCase->click();
        QVERIFY(!p.window->chkKeepCase->isChecked());
        // So the run is the regular expression alone, case and all.
        p.replace(QStringLiteral("c(a)t"), QStringLiteral("d$1g"));
        QCOMPARE(p.dialogs.messages().size(), 1);
        QCOMPARE(p.tree.read("page.htm"), std::string("Cat dag\r\n"));

        p.window->chkRegex->click();
        QVERIFY(p.window->chkKeepCase->isEnabled());
        QVERIFY(!p.window->chkKeepCase->isChecked());
        p.window->chkKeepCase->click();
        QVERIFY(p.window->chkKeepCase->isChecked());
    }

    // Never kept: a window made after one that had them on starts with all
    // off, as after a restart of the program.
    void everyStartHasTheOptionsOff()
    {
        const Tree before = {{"page.htm", "cat\r\n"}};
        Program p(before);
        QCOMPARE(options(*p.window), QStringList());
        const QStringList ticked[] = {
            {QStringLiteral("chkRegex"), QStringLiteral("chkWholeWord")},
            {QStringLiteral("chkWholeWord"), QStringLiteral("chkKeepCase")}};
        for (const QStringList &last : ticked) {
            p.tick(last.contains(QStringLiteral("chkRegex")) ? QStringLiteral("rw")
                                                             : QStringLiteral("wk"));
            QCOMPARE(options(*p.window), last);
            p.window->SaveRecentDirs();
            p.window.reset();
            p.window = std::make_unique<Form1>(p.state, p.dialogs, p.files, p.store, p.shell);
            QCOMPARE(options(*p.window), QStringList());
            QVERIFY(p.window->chkKeepCase->isEnabled());
        }
    }

    // The search takes what the pattern matches: a regular expression, a
    // whole word, or the text literally with both off. Keep Case is no
    // search option: one left ticked for a replacement changes no search.
    void searchTakesTheFilesThePatternMatches_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("containing");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QStringList>("taken");

        QTest::newRow("regular expression") << "r" << QStringLiteral("\\d+ EUR") << true << true
                                            << QStringList{QStringLiteral("a.htm")};
        QTest::newRow("regular expression, not containing")
            << "r" << QStringLiteral("\\d+ EUR") << false << true
            << QStringList{QStringLiteral("b.htm"), QStringLiteral("c.htm"),
                           QStringLiteral("d.htm")};
        QTest::newRow("regular expression, any case")
            << "r" << QStringLiteral("^cat$") << true << false
            << QStringList{QStringLiteral("d.htm")};
        QTest::newRow("whole word") << "w" << QStringLiteral("cat") << true << false
                                    << QStringList{QStringLiteral("d.htm")};
        QTest::newRow("both") << "rw" << QStringLiteral("cat|price") << true << false
                              << QStringList{QStringLiteral("a.htm"), QStringLiteral("b.htm"),
                                             QStringLiteral("d.htm")};
        QTest::newRow("both off: the text as typed")
            << "" << QStringLiteral("\\d+ EUR") << true << true << QStringList();
        QTest::newRow("Keep Case left ticked")
            << "k" << QStringLiteral("cat") << true << true << QStringList{QStringLiteral("c.htm")};
    }

    void searchTakesTheFilesThePatternMatches()
    {
        QFETCH(QString, options);
        QFETCH(QString, text);
        QFETCH(bool, containing);
        QFETCH(bool, caseSensitive);
        QFETCH(QStringList, taken);
        Program p(Tree{{"a.htm", "price: 10 EUR\r\n"},
                       {"b.htm", "PRICE: ten EUR\r\n"},
                       {"c.htm", "concatenate\r\n"},
                       {"d.htm", "CAT\r\n"}});
        p.tick(options);
        p.window->mnuDirsir->trigger();
        QVERIFY(p.window->chkKeepCase->isHidden());
        p.window->txtExt->setText(QStringLiteral("*.htm"));
        if (!containing)
            p.window->optNCont->click();
        if (!caseSensitive)
            p.window->chkCase->click();
        p.window->txtOld->setText(text);
        p.window->cmdReplace->click();

        QCOMPARE(p.dialogs.messages().size(), 1);
        QCOMPARE(p.dialogs.messages()[0].title, QStringLiteral("Orvane Search Result"));
        QCOMPARE(p.selected(), taken);
        // Back in Replace mode the options stand as they were.
        QCOMPARE(p.window->cmdReplace->text(), QStringLiteral("&Replace"));
        QCOMPARE(p.window->chkRegex->isChecked(), options.contains(QLatin1Char('r')));
        QCOMPARE(p.window->chkWholeWord->isChecked(), options.contains(QLatin1Char('w')));
        QCOMPARE(p.window->chkKeepCase->isChecked(), options.contains(QLatin1Char('k')));
        QVERIFY(!p.window->chkKeepCase->isHidden());
    }

    // An invalid pattern is refused before the search, which then has not
    // run: no file taken, the window still in Search mode to mend it.
    void anInvalidSearchPatternIsRefused()
    {
        Program p(Tree{{"a.htm", "[x\r\n"}});
        p.tick(QStringLiteral("r"));
        p.window->mniTreesir->trigger();
        p.window->txtOld->setText(QStringLiteral("[x"));
        p.window->cmdReplace->click();
        QCOMPARE(p.dialogs.shown.size(), 1);
        QCOMPARE(p.dialogs.shown[0].style, int(platform::Dialogs::Exclamation));
        QCOMPARE(p.dialogs.shown[0].title, QStringLiteral("Orvane"));
        QVERIFY2(p.dialogs.shown[0].text.startsWith(
                     QStringLiteral("The search text is not a valid regular expression:\n"
                                    "missing terminating ] for character class at position ")),
                 qPrintable(p.dialogs.shown[0].text));
        QCOMPARE(p.state.SelectedCount, std::int64_t{0});
        QCOMPARE(p.window->cmdReplace->text(), QStringLiteral("Tree Sea&rch"));
        // Taken literally it is found.
        p.window->chkRegex->click();
        p.window->cmdReplace->click();
        QCOMPARE(p.selected(), QStringList{QStringLiteral("a.htm")});
    }

    // In every mode the options shown sit in one row below the text they
    // change, left-aligned with it, each as wide as its caption needs,
    // clear of every other control and inside the window.
    void optionsSitBesideTheTexts_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("replace") << "replace";
        QTest::newRow("batch") << "batch";
        QTest::newRow("directory search") << "directory search";
        QTest::newRow("tree search from batch") << "tree search from batch";
        QTest::newRow("after a cancel") << "after a cancel";
    }

    void optionsSitBesideTheTexts()
    {
        QFETCH(QString, mode);
        Program p(Tree{});
        Form1 &w = *p.window;
        if (mode.contains(QLatin1String("batch")))
            w.Check1->click();
        if (mode.contains(QLatin1String("search")) || mode == QLatin1String("after a cancel"))
            (mode.startsWith(QLatin1String("tree")) ? w.mniTreesir : w.mnuDirsir)->trigger();
        if (mode == QLatin1String("after a cancel"))
            w.cmdExit->click();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const bool search = mode.contains(QLatin1String("search"));

        QList<QCheckBox *> shown = {w.chkRegex, w.chkWholeWord};
        if (!search)
            shown << w.chkKeepCase;
        QCOMPARE(w.chkKeepCase->isHidden(), search);
        // Below the text the options change: the new text's row in a search,
        // which has none, else below the new text.
        const QWidget *above = search ? w.txtOld : w.txtNew;
        const int top = shown.first()->y();
        QVERIFY(top >= above->geometry().bottom());
        QVERIFY(top - above->geometry().bottom() <= twips(90));
        QCOMPARE(shown.first()->x(), w.txtOld->x());
        QRect row;
        for (QCheckBox *box : shown) {
            QVERIFY(box->isVisible());
            QCOMPARE(box->y(), top);
            QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->objectName()));
            QVERIFY2(box->height() >= box->sizeHint().height(), qPrintable(box->objectName()));
            QVERIFY2(!row.intersects(box->geometry()), qPrintable(box->objectName()));
            row |= box->geometry();
        }
        QVERIFY(w.centralWidget()->rect().contains(row));
        QVERIFY(row.right() <= w.txtOld->geometry().right());
        for (QWidget *control : w.centralWidget()->findChildren<QWidget *>()) {
            if (control->isHidden() || control->parentWidget() != w.centralWidget() ||
                shown.contains(control))
                continue;
            QVERIFY2(!control->geometry().intersects(row), qPrintable(control->objectName()));
        }
    }
};

QTEST_MAIN(PatternsWindowTest)
#include "patterns_window_test.moc"
