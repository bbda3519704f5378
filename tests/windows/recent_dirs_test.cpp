// The File menu's recent directories: captions, the store across restarts,
// rotation, and choosing an item.
#include "app/app_state.h"
#include "main/form1.h"
#include "main/recent_caption.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// It counts quits and, once a window is attached, saves the recent directories and removes their
// menu items. Triggering mnuExit therefore ends with the store written.
class RecordingShell : public testsupport::QuietShell
{
public:
    Form1 *window = nullptr;
    int quits = 0;
    void saveAndQuit() override
    {
        ++quits;
        if (window) {
            window->SaveRecentDirs();
            window->removeRecentItems();
        }
    }
};

// One program instance over a given store file.
struct Instance
{
    // Members are built in declaration order, so everything Form1 takes by reference exists before
    // the constructor body creates the window. Because window is declared last, it is destroyed
    // first, before the objects it refers to.
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore store;
    RecordingShell shell;
    std::unique_ptr<Form1> window;

    explicit Instance(const QString &storeFile)
        : store(storeFile)
    {
        window = std::make_unique<Form1>(state, dialogs, files, store, shell);
        // The window is attached only after it exists, so saveAndQuit can reach it.
        shell.window = window.get();
    }

    QStringList captions() const
    {
        QStringList result;
        for (QAction *item : window->mnuSep1)
            result << item->text();
        return result;
    }
    // The File menu's items below the separator, in menu order.
    QStringList menuCaptionsBelowSeparator() const
    {
        QStringList result;
        bool below = false;
        // below turns true only after the separator is passed, so the separator itself is never
        // listed.
        for (QAction *action : window->mnuFile->actions()) {
            if (below)
                result << action->text();
            if (action == window->mnuSep1Separator)
                below = true;
        }
        return result;
    }
};

std::string dirBytes(const QString &path)
{
    // toStdString gives UTF-8 bytes, the form the window's AddRecentDir and the state's RecentDirs
    // are compared in.
    return path.toStdString();
}

} // namespace

class RecentDirsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_temp;
    // The store sits in a config subdirectory that the temporary directory does not have at first.
    // firstStartCreatesStoreAndShowsNoItem expects the file to be created anyway.
    QString storeFile() const { return m_temp.filePath(QStringLiteral("config/orvane.ini")); }

private slots:
    // The temporary directory is shared by all test functions, so each one starts without a store
    // file.
    void init() { QFile::remove(storeFile()); }

    void captions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("caption");

        const QString bs = QStringLiteral("\\");
        const QString cRoot = QStringLiteral("C:\\");
        const QString dRoot = QStringLiteral("D:\\");
        QTest::newRow("short whole")
            << "C:\\web\\site\\" << 1 << bs << cRoot << "&1  C:\\web\\site\\";
        // "D:\data\html\pages\new2\" is 3+5+5+6+5 = 24 characters and is shown whole. Adding one
        // character, as in "new24", makes it 25, and the caption becomes the root, "..", and the
        // last two names.
        QTest::newRow("24 whole") << "D:\\data\\html\\pages\\new2\\" << 1 << bs << dRoot
                                  << "&1  D:\\data\\html\\pages\\new2\\";
        QTest::newRow("25 abbreviated")
            << "D:\\data\\html\\pages\\new24\\" << 1 << bs << dRoot << "&1  D:\\..\\pages\\new24\\";
        QTest::newRow("last two names") << "C:\\projects\\website\\images\\" << 2 << bs << cRoot
                                        << "&2  C:\\..\\website\\images\\";
        // With one name under the root, the expected backslash caption repeats the drive after
        // "..", while the slash row below gives "/../name/".
        QTest::newRow("one level repeats drive")
            << "C:\\averyveryverylongdirectoryname\\" << 3 << bs << cRoot
            << "&3  C:\\..C:\\averyveryverylongdirectoryname\\";

        const QString sl = QStringLiteral("/");
        QTest::newRow("slash short") << "/web/site/" << 1 << sl << sl << "&1  /web/site/";
        // "/data/html/pages/new234/" is 1+5+5+6+7 = 24 characters, the same whole/abbreviated
        // boundary as with backslashes.
        QTest::newRow("slash 24 whole")
            << "/data/html/pages/new234/" << 1 << sl << sl << "&1  /data/html/pages/new234/";
        QTest::newRow("slash 25 abbreviated")
            << "/data/html/pages/new2345/" << 4 << sl << sl << "&4  /../pages/new2345/";
        QTest::newRow("slash one level repeats root")
            << "/averyveryverylongdirectoryname/" << 5 << sl << sl
            << "&5  /../averyveryverylongdirectoryname/";
        // A literal ampersand is doubled so the menu shows it instead of taking it as a mnemonic.
        // The leading "&n" followed by two spaces makes the item number the mnemonic.
        QTest::newRow("ampersand shows as typed")
            << "/web/R&D/" << 1 << sl << sl << "&1  /web/R&&D/";
        QTest::newRow("ampersand abbreviated")
            << "/home/someone/sites/R&D/pages/" << 2 << sl << sl << "&2  /../R&&D/pages/";
    }

    void captions()
    {
        QFETCH(QString, path);
        QFETCH(int, n);
        QFETCH(QString, separator);
        QFETCH(QString, root);
        QFETCH(QString, caption);
        // RecentCaption takes the separator as one character, hence at(0).
        QCOMPARE(RecentCaption(n, path, separator.at(0), root), caption);
    }

    void firstStartCreatesStoreAndShowsNoItem()
    {
        QVERIFY(!QFile::exists(storeFile()));
        Instance program(storeFile());
        // Constructing the program writes the store file even when it has nothing to list.
        QVERIFY(QFile::exists(storeFile()));
        QCOMPARE(program.state.RecentCount, 0);
        QVERIFY(program.window->mnuSep1.isEmpty());
        QVERIFY(program.menuCaptionsBelowSeparator().isEmpty());
    }

    void loadStopsAtFirstMissingValueAndKeepsLaterOnes()
    {
        {
            // The settings object lives in its own scope, so its destructor writes the file before
            // any Instance reads it.
            QDir().mkpath(QFileInfo(storeFile()).absolutePath());
            QSettings settings(storeFile(), QSettings::IniFormat);
            settings.beginGroup(QStringLiteral("Software/Orvane/MenuFiles"));
            settings.setValue(QStringLiteral("file1"), QStringLiteral("/one/"));
            settings.setValue(QStringLiteral("file2"), QStringLiteral("/two/"));
            settings.setValue(QStringLiteral("file4"), QStringLiteral("/four/"));
        }
        {
            Instance program(storeFile());
            // file3 is missing, so loading stops after file2, and file4 is not shown.
            QCOMPARE(program.captions(), QStringList({"&1  /one/", "&2  /two/"}));
            // The new directory becomes item 3, and exiting writes it as file3. file4 is left in
            // the store untouched.
            program.window->AddRecentDir("/three/");
            program.window->mnuExit->trigger();
        }
        auto stored = [this](const char *name) {
            QSettings settings(storeFile(), QSettings::IniFormat);
            return settings.value(QStringLiteral("Software/Orvane/MenuFiles/") + name).toString();
        };
        QCOMPARE(stored("file3"), QStringLiteral("/three/"));
        QCOMPARE(stored("file4"), QStringLiteral("/four/"));
        {
            Instance program(storeFile());
            // file1 to file4 are now contiguous, so all four load, and the next addition is saved
            // as file5.
            QCOMPARE(program.state.RecentCount, 4);
            program.window->AddRecentDir("/new/");
            program.window->mnuExit->trigger();
        }
        QCOMPARE(stored("file4"), QStringLiteral("/four/"));
        QCOMPARE(stored("file5"), QStringLiteral("/new/"));
    }

    void valueIsCutAtItsFirstNul()
    {
        {
            QDir().mkpath(QFileInfo(storeFile()).absolutePath());
            QSettings settings(storeFile(), QSettings::IniFormat);
            // The value is 10 characters, 2 NULs and "junk", 16 in all; load must return only the
            // part before the first NUL.
            settings.setValue(QStringLiteral("Software/Orvane/MenuFiles/file1"),
                              QString::fromUtf8("/web/site/\0\0junk", 16));
        }
        platform::RecentDirsStore store(storeFile());
        QCOMPARE(store.load(), std::vector<std::string>({"/web/site/"}));
    }

    void longValueIsReadWhole()
    {
        // The path is 202 characters long. The inner scope ends the first store before a second
        // one reads the file back.
        const std::string longPath = "/" + std::string(200, 'x') + "/";
        {
            platform::RecentDirsStore store(storeFile());
            store.load();
            store.save({longPath});
        }
        platform::RecentDirsStore store(storeFile());
        QCOMPARE(store.load(), std::vector<std::string>({longPath}));
    }

    void sixthAdditionDropsOldestAndRenumbers()
    {
        Instance program(storeFile());
        // Six additions with room for five: /d1/ is dropped and the rest are renumbered &1 to &5.
        for (int i = 1; i <= 6; ++i)
            program.window->AddRecentDir("/d" + std::to_string(i) + "/");
        QCOMPARE(program.state.RecentCount, 5);
        QCOMPARE(program.captions(),
                 QStringList({"&1  /d2/", "&2  /d3/", "&3  /d4/", "&4  /d5/", "&5  /d6/"}));
        QCOMPARE(program.menuCaptionsBelowSeparator(), program.captions());
        // RecentDirs has 7 slots, with items starting at slot 1. After the rotation, slot 6 still
        // holds /d6/.
        QCOMPARE(program.state.RecentDirs.size(), std::size_t(7));
        QCOMPARE(program.state.RecentDirs[6], std::string("/d6/"));
        // Choosing an item after the rotation takes its own, renumbered entry.
        QCOMPARE(program.state.RecentDirs[1], std::string("/d2/"));
    }

    void sameDirectoryTwiceGivesTwoItems()
    {
        Instance program(storeFile());
        program.window->AddRecentDir("/web/");
        // Adding the same directory twice is not merged, so it gives two items.
        program.window->AddRecentDir("/web/");
        QCOMPARE(program.captions(), QStringList({"&1  /web/", "&2  /web/"}));
    }

    void selectedFilesRunWithNothingSelectedAddsItsDirectory()
    {
        Instance program(storeFile());
        QVERIFY(program.window->dirList->setPath((m_temp.path()).toStdString()));
        program.window->txtOld->setText(QStringLiteral("x"));
        // With a directory set, search text present and no file selected, Replace adds the
        // directory with a trailing slash as item 1.
        program.window->cmdReplace->click();
        QCOMPARE(program.state.RecentCount, 1);
        QCOMPARE(program.state.RecentDirs[1], dirBytes(m_temp.path() + "/"));
    }

    void batchRunDoesNotAddItsDirectory()
    {
        Instance program(storeFile());
        QVERIFY(program.window->dirList->setPath((m_temp.path()).toStdString()));
        // After Check1 and optDir are clicked, the same Replace run must leave the recent count at
        // zero.
        program.window->Check1->click();
        program.window->optDir->click();
        program.window->txtOld->setText(QStringLiteral("x"));
        program.window->cmdReplace->click();
        QCOMPARE(program.state.RecentCount, 0);
    }

    void restartShowsTheSameCaptions()
    {
        // This path is long enough that its caption is abbreviated, which the check after the
        // block confirms through "..".
        const QString deep = m_temp.path() + QStringLiteral("/a fairly long name/for a site/");
        QStringList first;
        {
            Instance program(storeFile());
            program.window->AddRecentDir("/web/");
            program.window->AddRecentDir(dirBytes(deep));
            first = program.captions();
            program.window->mnuExit->trigger();
            // Exit goes through the shell once, and that call is what saves the list read back
            // below.
            QCOMPARE(program.shell.quits, 1);
        }
        QVERIFY(first.at(1).contains(QStringLiteral("..")));
        Instance program(storeFile());
        QCOMPARE(program.captions(), first);
    }

    void choosingAnItemMovesTheChoosers()
    {
        QTemporaryDir site;
        QDir(site.path()).mkpath(QStringLiteral("pages"));
        QFile page(site.filePath(QStringLiteral("pages/index.htm")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.close();
        const QString pages = site.filePath(QStringLiteral("pages"));

        Instance program(storeFile());
        program.window->AddRecentDir(dirBytes(pages + "/"));
        // Triggering item 1 must move both the directory and file choosers to the directory
        // without its trailing slash, and show no message.
        program.window->mnuSep1.at(0)->trigger();
        QCOMPARE(QString::fromStdString(program.window->dirList->path()), pages);
        QCOMPARE(QString::fromStdString(program.window->filList->path()), pages);
        QVERIFY(program.dialogs.messages().isEmpty());
    }

    void choosingARemovedDirectoryShowsTheMessageAndKeepsTheEntry()
    {
        QString gone;
        {
            QTemporaryDir vanished;
            // The temporary directory is deleted when this scope ends, so only its path outlives
            // it.
            gone = vanished.path() + "/";
        }
        Instance program(storeFile());
        program.window->AddRecentDir(dirBytes(gone));
        program.window->mnuSep1.at(0)->trigger();
        const auto messages = program.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("Error loading path ! "));
        // The message must use style value 16 and the program title. The entry stays listed
        // afterwards.
        QCOMPARE(messages[0].style, 16);
        QCOMPARE(messages[0].title, QStringLiteral("Orvane"));
        QCOMPARE(program.state.RecentCount, 1);
        QCOMPARE(program.captions().size(), 1);
    }
};

QTEST_MAIN(RecentDirsTest)
#include "recent_dirs_test.moc"
