// The window set: tool windows created at their first showing, kept while
// hidden, created afresh after their close box; the shut-down.
#include "app/app_state.h"
#include "app/window_set.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/frm_pagelist.h"
#include "tools/frm_tracewise.h"
#include "tools/manual_texts.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Bundles what a WindowSet is built from. Members are constructed in declaration order, so state,
// dialogs, files and store already exist when windows is constructed from them. Destruction runs
// in reverse, so windows goes first.
struct Program
{
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore store;
    WindowSet windows;

    // The store reads and writes the given INI path. init removes that file before each test, so
    // no test sees recent directories saved by another.
    explicit Program(const QString &storeFile)
        : store(storeFile)
        , windows(state, dialogs, files, store)
    {
    }
};

// Looks up a child QAction by its object name. If none matches, the result is null, so calling
// trigger on it needs the window to have an action of exactly that name.
QAction *action(QWidget *window, const char *name)
{
    return window->findChild<QAction *>(QString::fromLatin1(name));
}

} // namespace

class WindowSetTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object. Its path is both the directory holding the store file and
    // a real directory for the main window's list to browse.
    QTemporaryDir m_temp;
    QString storeFile() const { return m_temp.filePath(QStringLiteral("orvane.ini")); }
    // Opens the store file directly, bypassing the store, to see what was written. An empty string
    // means nothing was saved under that key.
    QString storedFile1() const
    {
        QSettings settings(storeFile(), QSettings::IniFormat);
        return settings.value(QStringLiteral("Software/Orvane/MenuFiles/file1")).toString();
    }

private slots:
    // Runs before every test function, so each one starts with no stored recent directories.
    void init() { QFile::remove(storeFile()); }

    // cmdExit only hides the window, so the next menu trigger shows the same object with its
    // edited title. The close box destroys the window, and QTRY waits for the deferred deletion to
    // clear the QPointer. After that, a trigger builds a new window with the default title and the
    // main list's current path.
    void pagelistIsKeptWhileHiddenAndFreshAfterItsCloseBox()
    {
        Program program(storeFile());
        Form1 &main = program.windows.form1();
        QVERIFY(main.dirList->setPath((m_temp.path()).toStdString()));
        main.mnuPagelist->trigger();
        QPointer<frmPagelist> first = program.windows.pagelist();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(QString::fromStdString(first->dirList->path()), m_temp.path());

        first->txtTitle->setText(QStringLiteral("Kept"));
        first->cmdExit->click();
        QVERIFY(!first->isVisible());
        main.mnuPagelist->trigger();
        QCOMPARE(program.windows.pagelist(), first.data());
        QVERIFY(first->isVisible());
        QCOMPARE(first->txtTitle->text(), QStringLiteral("Kept"));

        first->close();
        QTRY_VERIFY(first.isNull());
        // The main list is moved to the root first, so the new window's path can only come from
        // the main list at creation time.
        QVERIFY(main.dirList->setPath((QDir::rootPath()).toStdString()));
        main.mnuPagelist->trigger();
        frmPagelist *second = program.windows.pagelist();
        QVERIFY(second);
        QCOMPARE(second->txtTitle->text(), QStringLiteral("Current Files"));
        QCOMPARE(QString::fromStdString(second->dirList->path()), QDir::rootPath());
    }

    // A hidden Tracewise window keeps its extension and its folder, even after the main list moves
    // to the root. Only a window created after the close box starts at "*.htm" and the main list's
    // path.
    void tracewiseIsKeptWhileHiddenAndFreshAfterItsCloseBox()
    {
        Program program(storeFile());
        Form1 &main = program.windows.form1();
        QVERIFY(main.dirList->setPath((m_temp.path()).toStdString()));
        main.mnuTracewise->trigger();
        QPointer<frmTracewise> first = program.windows.tracewise();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(QString::fromStdString(first->dirMap->path()), m_temp.path());
        first->txtExtension->setText(QStringLiteral("*.html"));
        first->cmdCancel->click();
        QVERIFY(!first->isVisible());

        QVERIFY(main.dirList->setPath((QDir::rootPath()).toStdString()));
        main.mnuTracewise->trigger();
        QCOMPARE(program.windows.tracewise(), first.data());
        QCOMPARE(first->txtExtension->text(), QStringLiteral("*.html"));
        QCOMPARE(QString::fromStdString(first->dirMap->path()), m_temp.path());

        first->close();
        QTRY_VERIFY(first.isNull());
        main.mnuTracewise->trigger();
        QVERIFY(program.windows.tracewise());
        QCOMPARE(program.windows.tracewise()->txtExtension->text(), QStringLiteral("*.htm"));
        QCOMPARE(QString::fromStdString(program.windows.tracewise()->dirMap->path()),
                 QDir::rootPath());
    }

    void manualShowsTheMainText()
    {
        Program program(storeFile());
        // The manual appears as one message through the scripted dialogs; the test checks its
        // text, style and title.
        program.windows.form1().mnuManual->trigger();
        const auto messages = program.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, mainManualText());
        QCOMPARE(messages[0].style, 64);
        QCOMPARE(messages[0].title, QStringLiteral("Orvane"));
    }

    // File > Exit saves the added directory as file1, destroys both open tools, hides the main
    // window and asks the dialogs to end the process exactly once.
    void exitWritesTheRecentDirectoriesAndUnloadsEveryWindow()
    {
        Program program(storeFile());
        Form1 &main = program.windows.form1();
        main.AddRecentDir("/web/site/");
        main.mnuPagelist->trigger();
        main.mnuTracewise->trigger();
        QPointer<frmPagelist> pagelist = program.windows.pagelist();
        QPointer<frmTracewise> tracewise = program.windows.tracewise();

        main.mnuExit->trigger();
        QCOMPARE(program.dialogs.endProcessCalls, 1);
        QVERIFY(pagelist.isNull());
        QVERIFY(tracewise.isNull());
        QVERIFY(!main.isVisible());
        QVERIFY(main.mnuSep1.isEmpty());
        QCOMPARE(storedFile1(), QStringLiteral("/web/site/"));
    }

    // With no directory added, Exit still ends the process, and the file1 key stays absent.
    void exitWithNoRecentDirectoryWritesNothingAndStillEnds()
    {
        Program program(storeFile());
        program.windows.form1().mnuExit->trigger();
        QCOMPARE(program.dialogs.endProcessCalls, 1);
        QCOMPARE(storedFile1(), QString());
    }

    // The main window's button must behave like its File > Exit, including saving the recent
    // directory.
    void exitButtonQuitsLikeFileExit()
    {
        Program program(storeFile());
        Form1 &main = program.windows.form1();
        main.AddRecentDir("/web/");
        main.cmdExit->click();
        QCOMPARE(program.dialogs.endProcessCalls, 1);
        QCOMPARE(storedFile1(), QStringLiteral("/web/"));
    }

    // Each row picks the tool whose own File > Exit is exercised.
    void toolExitEndsTheProcessWithoutWritingTheRecentDirectories_data()
    {
        QTest::addColumn<bool>("tracewise");
        QTest::newRow("Pagelist") << false;
        QTest::newRow("Tracewise") << true;
    }

    // A tool's Exit ends the process but, unlike the main window's, writes no recent directory, so
    // file1 stays empty.
    void toolExitEndsTheProcessWithoutWritingTheRecentDirectories()
    {
        QFETCH(bool, tracewise);
        Program program(storeFile());
        Form1 &main = program.windows.form1();
        main.AddRecentDir("/added/since/start/");
        QWidget *tool = nullptr;
        if (tracewise) {
            main.mnuTracewise->trigger();
            tool = program.windows.tracewise();
        } else {
            main.mnuPagelist->trigger();
            tool = program.windows.pagelist();
        }
        // The guarded pointer turns null once the tool is deleted. The raw pointer would dangle,
        // so only the QPointer is checked afterwards.
        QPointer<QWidget> watched = tool;
        action(tool, "mnuExit")->trigger();
        QCOMPARE(program.dialogs.endProcessCalls, 1);
        QCOMPARE(storedFile1(), QString());
        // Deletion is deferred, so the check polls until it happens.
        QTRY_VERIFY(watched.isNull());
    }
};

// Supplies main and creates the application object the widgets need. The moc include that follows
// is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(WindowSetTest)
#include "window_set_test.moc"
