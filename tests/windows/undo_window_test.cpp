// Undo Last Replacement in the main window's File menu: when it is offered,
// what it asks and reports, and the question before a run that could not be
// taken back.
#include "app/app_state.h"
#include "engine/undo/undo_journal.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/fs/posix_in_place_records.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::FaultyFileServices;
using testsupport::TempDir;

namespace {

// Turns bytes the tree helpers give back into a QString, reading them as UTF-8, so they can be
// compared with the window's strings.
QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// A store that must copy every file and may copy one byte: any run is over
// its budget.
class TightStore : public engine::UndoStore
{
public:
    // Forwards every call except the three budget questions to the real store, which it holds by
    // reference and does not own, so the real store must outlive it.
    explicit TightStore(engine::UndoStore &real)
        : m_real(real)
    {
    }
    // Counts each journal opened before passing the call on; the budget test expects this count to
    // stay at zero, showing that no journal is opened once a run is over budget.
    std::unique_ptr<engine::UndoJournal> startJournal(const engine::UndoRunInfo &run,
                                                      std::string &error) override
    {
        ++journalsStarted;
        return m_real.startJournal(run, error);
    }
    bool lastRun(engine::UndoRunInfo &run, std::vector<engine::UndoEntry> &entries,
                 std::string &error) override
    {
        return m_real.lastRun(run, entries, error);
    }
    Restored restore(const engine::UndoEntry &entry, std::string &error) override
    {
        return m_real.restore(entry, error);
    }
    Restored check(const engine::UndoEntry &entry, std::string &error) override
    {
        return m_real.check(entry, error);
    }
    void clear() override { m_real.clear(); }
    bool finish(const std::vector<engine::UndoEntry> &keep, std::string &error) override
    {
        return m_real.finish(keep, error);
    }
    // Each file costs 10 and none can be kept by a link, so even a one-file run needs 10 against a
    // budget of 1 and is over.
    std::uint64_t copyBudget() override { return 1; }
    bool keepsByLink(const std::string &) override { return false; }
    std::uint64_t copyCost(const std::string &) override { return 10; }

    // Only startJournal raises this count; nothing resets it while this store lives.
    int journalsStarted = 0;

private:
    engine::UndoStore &m_real;
};

class TightFiles : public FaultyFileServices
{
public:
    using FaultyFileServices::FaultyFileServices;
    // Stays with the base class's store until overBudget sets the tight one, so the same window
    // can make an undoable run first and an over-budget run after.
    engine::UndoStore *undoStore() override
    {
        return tight ? tight.get() : FaultyFileServices::undoStore();
    }
    // Empty until overBudget; open() drops it along with this object.
    std::unique_ptr<TightStore> tight;
};

// The main window over a fresh tree, its undo store in a fresh state folder:
//   a.htm "OLD OLD", b.htm "OLD", notes.txt "OLD", sub/c.htm "OLD".
struct Fixture
{
    // Each folder is a fresh temporary one, so no undo state or settings carry over from another
    // test.
    QTemporaryDir stateHome;
    TempDir tree;
    QTemporaryDir config;
    AppState state;
    // Records every dialog the window shows and answers its questions from a queue the tests fill.
    testsupport::ScriptedDialogs dialogs;
    std::unique_ptr<platform::PosixFileServices> posix;
    std::unique_ptr<TightFiles> files;
    // Built from config's path, so config must be declared above it to be constructed first.
    platform::RecentDirsStore store{config.filePath(QStringLiteral("orvane.ini"))};
    testsupport::QuietShell shell;
    // Declared last, so it is destroyed first, while the services and store it refers to still
    // exist.
    std::unique_ptr<Form1> window;

    Fixture()
    {
        // Set before open() builds the file services, so the undo store lands in stateHome; the
        // unreadable-store test relies on this to find orvane/undo/journal under it.
        qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
        tree.write("a.htm", "OLD OLD\r\n");
        tree.write("b.htm", "OLD\r\n");
        tree.write("notes.txt", "OLD\r\n");
        tree.write("sub/c.htm", "OLD\r\n");
        open();
    }

    // A new window over new file services: what the program is after a restart.
    void open()
    {
        // Order matters: the window refers to *files, and a TightStore refers to posix's store, so
        // each is destroyed before what it uses. posix is replaced last.
        window.reset();
        files.reset();
        posix = std::make_unique<platform::PosixFileServices>();
        // A new TightFiles has no tight store, so a restart always ends any over-budget setting.
        files = std::make_unique<TightFiles>(*posix);
        window = std::make_unique<Form1>(state, dialogs, *files, store, shell);
        // tree.path() ends in a separator; dropping it gives the form the window shows in its
        // dialogs, e.g. "/tmp/x/" becomes "/tmp/x", the same string as shownTop().
        QString top = qs(tree.path());
        top.chop(1);
        window->dirList->setPath(top.toStdString());
    }

    // Wraps the current posix's real store, so undo state kept before stays readable through the
    // wrapper.
    void overBudget() { files->tight = std::make_unique<TightStore>(*posix->undoStore()); }

    // Browses rel below the tree; an empty rel is the tree itself.
    void browse(const QString &rel)
    {
        // Joins with one slash, e.g. rel "sub" gives "/tmp/x/sub".
        const QString top = shownTop();
        window->dirList->setPath(
            (rel.isEmpty() ? top : top + QLatin1Char('/') + rel).toStdString());
    }

    void select(const QString &name)
    {
        // Exactly one entry must match. If none or several do, the check fails and select returns
        // before pressing anything.
        const QList<QListWidgetItem *> items = window->filList->findItems(name, Qt::MatchExactly);
        QVERIFY2(items.size() == 1, qPrintable(name));
        window->filList->setCurrentItem(items.first());
        // Return on the current entry adds that file to the picked files.
        QTest::keyClick(window->filList, Qt::Key_Return);
    }

    void route(const QString &name)
    {
        // "selected" picks b.htm and a.htm from the top directory, which is already browsed. Any
        // other name ticks Check1 and uses the pattern "*.htm", choosing the tree option for
        // "tree" and the directory option otherwise.
        if (name == "selected") {
            select(QStringLiteral("b.htm"));
            select(QStringLiteral("a.htm"));
            return;
        }
        window->Check1->click();
        (name == "tree" ? window->optTree : window->optDir)->click();
        window->txtExt->setText(QStringLiteral("*.htm"));
    }

    void run(const QString &oldText, const QString &newText)
    {
        window->txtOld->setText(oldText);
        window->txtNew->setText(newText);
        // The replacement runs on the click, so by the time this returns the files, the dialogs
        // and the Undo item all show its result.
        window->cmdReplace->click();
    }

    QString content(const char *rel) const { return qs(tree.read(rel)); }
    // Gives the same string open() set on the directory list, which the undo question quotes.
    QString shownTop() const
    {
        QString top = qs(tree.path());
        top.chop(1);
        return top;
    }
};

} // namespace

// Drives Undo Last Replacement through the real main window over a temporary tree, with dialogs
// scripted and answers queued. It checks the question and report texts, the files on disk
// afterwards, and when the menu item is enabled.
class UndoWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void itemSitsAboveTheRecentDirectories()
    {
        Fixture f;
        const QList<QAction *> items = f.window->mnuFile->actions();
        // The item must come before the separator that starts the recent directories.
        QVERIFY(items.indexOf(f.window->mnuUndo) >= 0);
        QVERIFY(items.indexOf(f.window->mnuUndo) < items.indexOf(f.window->mnuSep1Separator));
        QCOMPARE(f.window->mnuUndo->text(), QStringLiteral("&Undo Last Replacement"));
        QCOMPARE(f.window->mnuUndo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        // Disabled before any run, since the fresh state folder holds no replacement.
        QVERIFY(!f.window->mnuUndo->isEnabled());

        f.route(QStringLiteral("selected"));
        f.run(QStringLiteral("OLD"), QStringLiteral("NEW"));
        // The recent directory the run added comes after the separator.
        const QList<QAction *> after = f.window->mnuFile->actions();
        // The run adds its directory to the recent list, at the menu's end.
        QCOMPARE(after.last(), f.window->mnuSep1.last());
        QVERIFY(after.indexOf(f.window->mnuUndo) < after.indexOf(f.window->mnuSep1Separator));
    }

    void eachRouteIsTakenBack_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("files");
        // a.htm and b.htm are picked.
        QTest::newRow("selected files") << "selected" << 2;
        // The pattern takes a.htm and b.htm in the top directory only; notes.txt does not match,
        // and sub is not entered.
        QTest::newRow("directory-wide") << "directory" << 2;
        // The tree adds sub/c.htm, giving 3.
        QTest::newRow("tree-wide") << "tree" << 3;
    }

    void eachRouteIsTakenBack()
    {
        QFETCH(QString, route);
        QFETCH(int, files);
        Fixture f;
        f.route(route);
        f.run(QStringLiteral("OLD"), QStringLiteral("NEW"));
        QCOMPARE(f.content("a.htm"), QStringLiteral("NEW NEW\r\n"));
        QVERIFY(f.window->mnuUndo->isEnabled());
        // Cleared so that only the dialogs of the undo are counted.
        f.dialogs.shown.clear();

        // Refused: nothing happens, the item stays.
        f.window->mnuUndo->trigger();
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, testsupport::ScriptedDialogs::Shown::Question);
        QCOMPARE(
            f.dialogs.shown[0].text,
            QStringLiteral("Restore %1 files changed by the replacement of OLD with NEW in %2?")
                .arg(files)
                .arg(f.shownTop()));
        QCOMPARE(f.content("a.htm"), QStringLiteral("NEW NEW\r\n"));
        QVERIFY(f.window->mnuUndo->isEnabled());

        f.dialogs.questionAnswers = {true};
        f.window->mnuUndo->trigger();
        const auto messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("%1 files restored.").arg(files));
        // No details when every file came back.
        QCOMPARE(messages[0].details, QString());
        QCOMPARE(f.content("a.htm"), QStringLiteral("OLD OLD\r\n"));
        QCOMPARE(f.content("b.htm"), QStringLiteral("OLD\r\n"));
        // Holds in every row: the first two rows never touched sub/c.htm.
        QCOMPARE(f.content("sub/c.htm"), QStringLiteral("OLD\r\n"));
        // Disabled once the kept run has been taken back.
        QVERIFY(!f.window->mnuUndo->isEnabled());
    }

    // Files picked in one directory and replaced while another is browsed:
    // the undo names theirs, the deepest holding them all.
    void undoNamesTheDirectoryOfThePickedFiles_data()
    {
        QTest::addColumn<QStringList>("picks");
        QTest::addColumn<QString>("browsed");
        QTest::addColumn<QString>("named");
        // c.htm is picked inside sub while the top is browsed, so the question names top plus
        // "/sub".
        QTest::newRow("one file, another directory browsed")
            << QStringList{QStringLiteral("sub/c.htm")} << QString() << QStringLiteral("/sub");
        // Files in sub and in the top are picked while sub is browsed. The deepest directory
        // holding both is the top, so nothing is appended.
        QTest::newRow("files of two directories, the inner browsed")
            << QStringList{QStringLiteral("sub/c.htm"), QStringLiteral("b.htm")}
            << QStringLiteral("sub") << QString();
    }

    void undoNamesTheDirectoryOfThePickedFiles()
    {
        QFETCH(QStringList, picks);
        QFETCH(QString, browsed);
        QFETCH(QString, named);
        Fixture f;
        for (const QString &pick : picks) {
            // With no slash, lastIndexOf gives -1: the top is browsed and mid(0) keeps the whole
            // name.
            const qsizetype slash = pick.lastIndexOf(QLatin1Char('/'));
            f.browse(slash < 0 ? QString() : pick.left(slash));
            f.select(pick.mid(slash + 1));
        }
        f.browse(browsed);
        f.run(QStringLiteral("OLD"), QStringLiteral("NEW"));
        QCOMPARE(f.content("sub/c.htm"), QStringLiteral("NEW\r\n"));
        f.dialogs.shown.clear();

        f.window->mnuUndo->trigger();
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(
            f.dialogs.shown[0].text,
            QStringLiteral("Restore %1 files changed by the replacement of OLD with NEW in %2?")
                .arg(picks.size())
                .arg(f.shownTop() + named));
    }

    void fileChangedSinceIsNamed()
    {
        Fixture f;
        f.route(QStringLiteral("tree"));
        f.run(QStringLiteral("OLD"), QStringLiteral("NEW"));
        {
            // Appending after the run makes b.htm differ from what the replacement wrote, so the
            // undo must leave it alone.
            std::ofstream edit(f.tree.path() + "b.htm", std::ios::binary | std::ios::app);
            edit << "mine\r\n";
        }
        f.dialogs.shown.clear();
        f.dialogs.questionAnswers = {true};
        f.window->mnuUndo->trigger();

        const auto messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        const QString b = qs(f.tree.path() + "b.htm");
        // Of the tree's three changed files, a.htm and sub/c.htm come back. The message lines end
        // in CR LF, while the detail lines end in LF.
        QCOMPARE(messages[0].text,
                 QStringLiteral("2 files restored.\r\n1 file changed since the replacement was "
                                "left as it is: %1.")
                     .arg(b));
        QCOMPARE(messages[0].details,
                 QStringLiteral("Changed since the replacement, left as they are:\n%1\n").arg(b));
        QCOMPARE(f.content("b.htm"), QStringLiteral("NEW\r\nmine\r\n"));
        QCOMPARE(f.content("a.htm"), QStringLiteral("OLD OLD\r\n"));
        QVERIFY(!f.window->mnuUndo->isEnabled());
    }

    // As the program starts: a page a killed run left half rewritten in
    // place comes back whole, and the user is told.
    void aPageLeftHalfRewrittenIsPutBackAtTheStart()
    {
        Fixture f;
        const std::string page = f.tree.path() + "a.htm";
        // A second name for the same file. Since it must read the original bytes at the end, the
        // page is put back in place rather than replaced by a new file.
        QCOMPARE(::link(page.c_str(), (f.tree.path() + "sub/a-too.htm").c_str()), 0);
        // The backup holds the page's bytes from before the run.
        f.tree.write(".a.htm.orvane-backup", "OLD OLD\r\n");
        {
            platform::PosixInPlaceRecords records;
            platform::PosixInPlaceRecords::Held held;
            std::string error;
            struct stat info;
            QCOMPARE(::stat(page.c_str(), &info), 0);
            const std::string backupPath = f.tree.path() + ".a.htm.orvane-backup";
            const int backup = ::open(backupPath.c_str(), O_RDONLY);
            struct stat backupInfo;
            QCOMPARE(::fstat(backup, &backupInfo), 0);
            const int directory = ::open(f.tree.path().c_str(), O_RDONLY | O_DIRECTORY);
            // Records the half-done rewrite the way a run does before it writes. The records are
            // then dropped without being finished, as if the run had been killed.
            QVERIFY(records.record(directory, f.tree.path(), "a.htm", info, ".a.htm.orvane-backup",
                                   backupInfo, 9, 1, held, error));
            ::close(directory);
            QVERIFY(records.backupWhole(held, backup, error));
            ::close(backup);
            std::fstream written(page, std::ios::in | std::ios::out | std::ios::binary);
            // Overwrites the first three bytes only, leaving "NEW OLD\r\n", a page half rewritten.
            written << "NEW";
        }
        QCOMPARE(f.content("a.htm"), QStringLiteral("NEW OLD\r\n"));

        // A restart with the record still present; settleCutShort is called the way the program
        // does as it starts.
        f.open();
        f.window->settleCutShort();

        const auto messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text,
                 QStringLiteral("A run that was cut short had left 1 file half done: %1.\r\nIt "
                                "was put back from its backup, or kept if it was rewritten "
                                "whole.")
                     .arg(qs(page)));
        QCOMPARE(messages[0].style, int(platform::Dialogs::Information));
        QCOMPARE(messages[0].details,
                 QStringLiteral("What became of them:\n%1: was cut short while being rewritten; "
                                "put back from its backup\n")
                     .arg(qs(page)));
        QCOMPARE(f.content("a.htm"), QStringLiteral("OLD OLD\r\n"));
        QCOMPARE(f.content("sub/a-too.htm"), QStringLiteral("OLD OLD\r\n"));
        // Once the page is back, its backup is removed.
        QVERIFY(!QFile::exists(qs(f.tree.path() + ".a.htm.orvane-backup")));
        // Calling it again adds no message, since the record was settled the first time.
        f.window->settleCutShort();
        QCOMPARE(f.dialogs.messages().size(), 1);
    }

    // A store that cannot be read may keep a replacement: Undo stays offered
    // and says why it cannot take it back, restoring nothing.
    void unreadableStoreIsSaidWithItsReason()
    {
        Fixture f;
        f.route(QStringLiteral("directory"));
        f.run(QStringLiteral("OLD"), QStringLiteral("NEW"));
        const std::string journal = f.stateHome.path().toStdString() + "/orvane/undo/journal";
        // With a directory where the journal file was, reading it fails with the system's "Is a
        // directory" text, which the message below quotes.
        QVERIFY(std::filesystem::remove(journal));
        QVERIFY(std::filesystem::create_directory(journal));
        f.open();
        // Still enabled: the store was not read when the window opened.
        QVERIFY(f.window->mnuUndo->isEnabled());
        f.dialogs.shown.clear();

        f.window->mnuUndo->trigger();

        const auto messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text,
                 QStringLiteral("The replacement kept for undo cannot be read: cannot read the "
                                "undo journal: Is a directory.\r\nNothing was restored."));
        QCOMPARE(messages[0].style, int(platform::Dialogs::Exclamation));
        // The refused read leaves the replaced text on disk.
        QCOMPARE(f.content("a.htm"), QStringLiteral("NEW NEW\r\n"));
    }

    void offeredAfterARestart()
    {
        Fixture f;
        f.route(QStringLiteral("directory"));
        f.run(QStringLiteral("OLD"), QStringLiteral("NEW"));
        // The kept run lives on disk under stateHome, so a new window over new services still
        // offers it.
        f.open();
        QVERIFY(f.window->mnuUndo->isEnabled());
        f.dialogs.questionAnswers = {true};
        f.window->mnuUndo->trigger();
        QCOMPARE(f.content("a.htm"), QStringLiteral("OLD OLD\r\n"));
        f.open();
        // After the undo, a restart finds nothing kept.
        QVERIFY(!f.window->mnuUndo->isEnabled());
    }

    void runOverTheBudgetAsksFirst_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("selected files") << "selected";
        QTest::newRow("directory-wide") << "directory";
        QTest::newRow("tree-wide") << "tree";
    }

    void runOverTheBudgetAsksFirst()
    {
        QFETCH(QString, route);
        Fixture f;
        // A run that can be undone, then one over the budget.
        f.route(route);
        f.run(QStringLiteral("OLD"), QStringLiteral("NEW"));
        QVERIFY(f.window->mnuUndo->isEnabled());
        // From here every run is over budget; the undoable run above is still kept.
        f.overBudget();
        f.dialogs.shown.clear();

        // No answer is queued, so the question is refused and the run stops before touching a
        // file.
        f.run(QStringLiteral("NEW"), QStringLiteral("NEWER"));
        QCOMPARE(f.dialogs.shown.size(), 1); // stopped: no summary
        QCOMPARE(f.dialogs.shown[0].kind, testsupport::ScriptedDialogs::Shown::Question);
        QVERIFY2(f.dialogs.shown[0].text.endsWith(
                     QStringLiteral("This replacement cannot be undone. Replace anyway?")),
                 qPrintable(f.dialogs.shown[0].text));
        // The question's buttons are Replace and Cancel.
        QCOMPARE(f.dialogs.shown[0].answers,
                 (QStringList{QStringLiteral("&Replace"), QStringLiteral("Cancel")}));
        QCOMPARE(f.content("a.htm"), QStringLiteral("NEW NEW\r\n"));
        QVERIFY(f.window->mnuUndo->isEnabled());
        // The question comes before any journal is opened.
        QCOMPARE(f.files->tight->journalsStarted, 0);

        f.dialogs.shown.clear();
        f.dialogs.questionAnswers = {true};
        f.run(QStringLiteral("NEW"), QStringLiteral("NEWER"));
        // Answered yes, the run goes ahead without keeping anything for undo.
        QCOMPARE(f.content("a.htm"), QStringLiteral("NEWER NEWER\r\n"));
        QCOMPARE(f.dialogs.messages().size(), 1); // the summary
        QCOMPARE(f.files->tight->journalsStarted, 0);
        // The last undo no longer fits the files: gone.
        QVERIFY(!f.window->mnuUndo->isEnabled());
    }
};

// Builds the QApplication the windows need and runs every private slot of UndoWindowTest.
QTEST_MAIN(UndoWindowTest)
#include "undo_window_test.moc"
