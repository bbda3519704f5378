// The link page tool driven as a user would: its defaults, the refusals, a
// run with its busy state and message, a page that cannot be written, Cancel,
// the close box and File > Exit.
#include "platform/fs/posix_file_services.h"
#include "platform/ui/busy.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tools/about_windows.h"
#include "tools/frm_about_pagelist.h"
#include "tools/frm_pagelist.h"
#include "tools/manual_texts.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

using Operation = testsupport::FaultyFileServices::Operation;

// Qt Test calls init before and cleanup after each slot, so every test gets a new directory, fresh
// file services, fresh scripted dialogs and no window left over.
class PagelistTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsInTheStartDirectoryWithTheDefaults();
    void refusesAnEmptyPatternOrName_data();
    void refusesAnEmptyPatternOrName();
    void linkWritesThePageAndSaysWhere();
    void aPageThatCannotBeWrittenIsReported_data();
    void aPageThatCannotBeWrittenIsReported();
    void cancelHidesAndShowingAgainFindsItUnchanged();
    void closeBoxUnloadsAndTheNextWindowIsFresh();
    void fileExitEndsTheProcess();
    void manualAndAbout();

private:
    // Builds the window over the given file services, either the real disk or the faulty wrapper,
    // and waits until it is exposed.
    void open(engine::FileServices &files);
    QStringList fileListEntries() const;

    // Held through a pointer so that init can create a new directory for each test and cleanup can
    // remove it.
    std::unique_ptr<testsupport::TempDir> m_dir;
    platform::PosixFileServices m_disk;
    // Wraps m_disk and is declared after it, so the real services outlive the wrapper.
    std::unique_ptr<testsupport::FaultyFileServices> m_faulty;
    testsupport::ScriptedDialogs m_dialogs;
    // A QPointer, so it becomes null when the window deletes itself, which is what several tests
    // wait for.
    QPointer<frmPagelist> m_window;
    // The test directory without its closing separator, which is the form in which the directory
    // and file lists report their paths.
    QString m_start;
};

void PagelistTest::init()
{
    // Two .htm files, a .txt file and a subfolder holding another .htm, so the default pattern
    // matches a.htm and b.htm only.
    m_dir = std::make_unique<testsupport::TempDir>();
    m_dir->write("a.htm", "a");
    m_dir->write("b.htm", "b");
    m_dir->write("notes.txt", "n");
    m_dir->mkdir("sub");
    m_dir->write("sub/c.htm", "c");
    m_faulty = std::make_unique<testsupport::FaultyFileServices>(m_disk);
    // The scripted dialogs are reset so that no message or count from an earlier test is seen.
    m_dialogs = testsupport::ScriptedDialogs();
    // The directory list shows paths without the closing separator.
    m_start = QString::fromStdString(m_dir->path()).chopped(1);
}

void PagelistTest::cleanup()
{
    // Deleting through a QPointer that is already null does nothing, so this also holds after
    // tests in which the window deleted itself; the window goes before the services it refers to.
    delete m_window;
    // Removes any About window that a test left open, so manualAndAbout's count starts from zero
    // in the next run.
    unloadAboutWindows();
    m_faulty.reset();
    m_dir.reset();
}

void PagelistTest::open(engine::FileServices &files)
{
    m_window = new frmPagelist(m_dialogs, files, m_start.toStdString());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

QStringList PagelistTest::fileListEntries() const
{
    QStringList names;
    for (int i = 0; i < m_window->filList->count(); ++i)
        names.append(m_window->filList->item(i)->text());
    return names;
}

void PagelistTest::startsInTheStartDirectoryWithTheDefaults()
{
    open(m_disk);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Pagelist"));
    QCOMPARE(QString::fromStdString(m_window->dirList->path()), m_start);
    QCOMPARE(QString::fromStdString(m_window->filList->path()), m_start);
    // Only the names matching *.htm in the start directory are listed, in sorted order; notes.txt
    // and sub are absent.
    QCOMPARE(fileListEntries(), (QStringList{"a.htm", "b.htm"}));

    // The default text and the accessible name expected for each edit box, looked up by its object
    // name.
    const struct
    {
        const char *name;
        QString text;
        QString accessibleName;
    } boxes[] = {
        {"txtExt", "*.htm", "Link these files:"},
        {"txtSaveAs", "Pagelist.htm", "Save As"},
        {"txtTitle", "Current Files", "Page Title"},
    };
    for (const auto &box : boxes) {
        auto *edit = m_window->findChild<QLineEdit *>(QLatin1String(box.name));
        QVERIFY2(edit, box.name);
        QCOMPARE(edit->text(), box.text);
        QCOMPARE(edit->accessibleName(), box.accessibleName);
    }
    // Each named control and menu item must exist under the window.
    for (const char *name : {"cmdLink", "cmdExit", "filList", "drvList", "dirList", "Label1",
                             "Label2", "Label3", "mnuFile", "mnuExit", "mnuManual", "mnuAbout"})
        QVERIFY2(m_window->findChild<QObject *>(QLatin1String(name)), name);

    // Every caption fits its box.
    for (const QLabel *label : m_window->findChildren<QLabel *>())
        QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));

    // The pattern box drives the file list.
    m_window->txtExt->setText(QStringLiteral("*.txt;*.HTM"));
    // Patterns are separated by ';' and matched without regard to case, since "*.HTM" still lists
    // a.htm and b.htm; the list stays sorted.
    QCOMPARE(fileListEntries(), (QStringList{"a.htm", "b.htm", "notes.txt"}));
    // So does the directory list.
    QVERIFY(m_window->dirList->setPath((m_start + QStringLiteral("/sub")).toStdString()));
    // setPath reports success, and moving to sub refreshes the file list to c.htm alone.
    QCOMPARE(fileListEntries(), QStringList{"c.htm"});
}

void PagelistTest::refusesAnEmptyPatternOrName_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("message");

    const QString askPattern = QStringLiteral("What type of files do you want to work with ?");
    const QString askName = QStringLiteral("What do you want to call the links file ?");
    const QString none;
    QTest::newRow("no pattern") << none << QStringLiteral("Pagelist.htm") << askPattern;
    QTest::newRow("no name") << QStringLiteral("*.htm") << none << askName;
    // With both boxes empty only the pattern is asked for: a single message, and the name is never
    // reached.
    QTest::newRow("neither: the pattern first") << none << none << askPattern;
}

void PagelistTest::refusesAnEmptyPatternOrName()
{
    QFETCH(QString, pattern);
    QFETCH(QString, fileName);
    QFETCH(QString, message);

    open(m_disk);
    m_window->txtExt->setText(pattern);
    m_window->txtSaveAs->setText(fileName);
    QTest::mouseClick(m_window->cmdLink, Qt::LeftButton);

    QCOMPARE(m_dialogs.messages().size(), 1);
    QCOMPARE(m_dialogs.messages().first().text, message);
    // The style is compared as a plain number, as the window passes it to the dialogs.
    QCOMPARE(m_dialogs.messages().first().style, 16);
    QCOMPARE(m_dialogs.messages().first().title, QStringLiteral("Pagelist"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Pagelist"));
    // A refused run writes nothing: the directory still holds only what init made.
    QCOMPARE(m_dir->allNames(), (std::vector<std::string>{"a.htm", "b.htm", "notes.txt", "sub"}));
}

void PagelistTest::linkWritesThePageAndSaysWhere()
{
    // What the window shows while the page is being written.
    QString titleWhileWriting;
    bool busyWhileWriting = false;
    bool hourglassWhileWriting = false;
    bool closedWhileWriting = true;
    // The hook runs before every operation of the faulty services; only writeFile is looked at, to
    // snapshot the window in the middle of writing.
    m_faulty->before = [&](const char *operation, const std::string &) {
        if (QByteArray(operation) != "writeFile")
            return;
        titleWhileWriting = m_window->windowTitle();
        busyWhileWriting = platform::BusyCursor::isBusy(m_window);
        hourglassWhileWriting = QApplication::overrideCursor() &&
                                QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        // A close asked for while writing is expected to be refused, so this stores false.
        closedWhileWriting = m_window->close();
    };
    open(*m_faulty);
    // The '&' and the angle brackets are given on purpose; the page starts with the title exactly
    // as typed.
    m_window->txtTitle->setText(QStringLiteral("R&D <Site>"));
    QTest::mouseClick(m_window->cmdLink, Qt::LeftButton);

    // While it writes, the window title shows a path under the start directory instead of
    // "Pagelist", here the full path of a.htm.
    QCOMPARE(titleWhileWriting, m_start + QStringLiteral("/a.htm"));
    QVERIFY(busyWhileWriting);
    QVERIFY(hourglassWhileWriting);
    QVERIFY(!closedWhileWriting);
    QVERIFY(m_window && m_window->isVisible());

    // Afterwards the title, the busy state and the override cursor are all restored.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Pagelist"));
    QVERIFY(!platform::BusyCursor::isBusy(m_window));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(m_dialogs.messages().size(), 1);
    const testsupport::ScriptedDialogs::Shown shown = m_dialogs.messages().first();
    // The message names the full path of the page, followed by fixed lines separated by CRLF.
    QCOMPARE(shown.text, QStringLiteral("A linkfile was created as: ") + m_start +
                             QStringLiteral("/Pagelist.htm\r\n\r\n"
                                            "Pagelist by the Orvane team\r\n"
                                            "orvane@quillmoor.example\r\n\r\n"
                                            "www.quillmoor.example"));
    QCOMPARE(shown.style, 64);
    QCOMPARE(shown.title, QStringLiteral("Pagelist"));

    const std::string page = m_dir->read("Pagelist.htm");
    QVERIFY(page.starts_with("<html><head><title>R&D <Site></title></head>\r\n"));
    // Each matched file becomes an "<li>" link with CRLF line ends, in the file list's order,
    // closed by "</ol>"; notes.txt is not linked.
    QVERIFY(page.find("  <li><a href=\"a.htm\">a.htm</a>\r\n"
                      "  <li><a href=\"b.htm\">b.htm</a>\r\n</ol>") != std::string::npos);
    // The new page shows in the list it matches.
    QCOMPARE(fileListEntries(), (QStringList{"a.htm", "b.htm", "Pagelist.htm"}));
}

void PagelistTest::aPageThatCannotBeWrittenIsReported_data()
{
    QTest::addColumn<bool>("inRoot");

    // The root already ends in the separator; it gets no second one.
    QTest::newRow("root") << true;
    // The page path in each row is the directory plus "/Pagelist.htm"; in the root the separator
    // is not doubled.
    QTest::newRow("directory") << false;
}

void PagelistTest::aPageThatCannotBeWrittenIsReported()
{
    QFETCH(bool, inRoot);
    const QString directory = inRoot ? QStringLiteral("/") : m_start;
    const QString pagePath =
        inRoot ? QStringLiteral("/Pagelist.htm") : m_start + QStringLiteral("/Pagelist.htm");
    // Only the write of that exact path fails, with the given reason; the real root is only listed
    // and never written.
    m_faulty->failOn(Operation::Write, pagePath.toStdString(), "Read-only file system");
    open(*m_faulty);
    QVERIFY(m_window->dirList->setPath((directory).toStdString()));
    QTest::mouseClick(m_window->cmdLink, Qt::LeftButton);

    QCOMPARE(m_dialogs.messages().size(), 1);
    // The failure message is the page path, then ":\r\n", then the reason the file services gave.
    QCOMPARE(m_dialogs.messages().first().text, QStringLiteral("Cannot write the linkfile ") +
                                                    pagePath +
                                                    QStringLiteral(":\r\nRead-only file system"));
    QCOMPARE(m_dialogs.messages().first().style, 16);
    QCOMPARE(m_dialogs.messages().first().title, QStringLiteral("Pagelist"));
    // A failed write still restores the title and removes the wait cursor.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Pagelist"));
    QVERIFY(!QApplication::overrideCursor());

    // The window goes on working: another name is written.
    QVERIFY(m_window->dirList->setPath((m_start).toStdString()));
    // Written through the same faulty services, which pass the call on to the disk since this path
    // is not set to fail.
    m_window->txtSaveAs->setText(QStringLiteral("index.htm"));
    QTest::mouseClick(m_window->cmdLink, Qt::LeftButton);
    QCOMPARE(m_dialogs.messages().size(), 2);
    QVERIFY(
        m_dialogs.messages().last().text.startsWith(QStringLiteral("A linkfile was created as: ") +
                                                    m_start + QStringLiteral("/index.htm\r\n")));
    QVERIFY(!m_dir->read("index.htm").empty());
}

void PagelistTest::cancelHidesAndShowingAgainFindsItUnchanged()
{
    open(m_disk);
    QVERIFY(m_window->dirList->setPath((m_start + QStringLiteral("/sub")).toStdString()));
    m_window->txtExt->setText(QStringLiteral("*.*"));
    m_window->txtSaveAs->setText(QStringLiteral("links.htm"));
    m_window->txtTitle->setText(QStringLiteral("Mine"));

    // Cancel only hides the window.
    QTest::mouseClick(m_window->cmdExit, Qt::LeftButton);
    QVERIFY(!m_window->isVisible());
    // Any pending deleteLater runs here, so a pointer that is still valid afterwards shows that
    // Cancel did not delete the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_window);

    m_window->show();
    // The directory, the three boxes and the file list come back as they were left, and no dialog
    // was shown.
    QCOMPARE(QString::fromStdString(m_window->dirList->path()), m_start + QStringLiteral("/sub"));
    QCOMPARE(m_window->txtExt->text(), QStringLiteral("*.*"));
    QCOMPARE(m_window->txtSaveAs->text(), QStringLiteral("links.htm"));
    QCOMPARE(m_window->txtTitle->text(), QStringLiteral("Mine"));
    QCOMPARE(fileListEntries(), QStringList{"c.htm"});
    QVERIFY(m_dialogs.shown.isEmpty());
}

void PagelistTest::closeBoxUnloadsAndTheNextWindowIsFresh()
{
    open(m_disk);
    m_window->txtTitle->setText(QStringLiteral("Mine"));
    QVERIFY(m_window->dirList->setPath((m_start + QStringLiteral("/sub")).toStdString()));
    // close() returns true here, unlike during a write, and the window then deletes itself, which
    // QTRY_VERIFY waits for.
    QVERIFY(m_window->close());
    QTRY_VERIFY(!m_window);

    open(m_disk);
    // The new window starts again in the start directory with the default title.
    QCOMPARE(QString::fromStdString(m_window->dirList->path()), m_start);
    QCOMPARE(m_window->txtTitle->text(), QStringLiteral("Current Files"));
    QCOMPARE(fileListEntries(), (QStringList{"a.htm", "b.htm"}));
}

void PagelistTest::fileExitEndsTheProcess()
{
    open(m_disk);
    // File > Exit calls the scripted end of process once, shows no message and deletes the window.
    m_window->mnuExit->trigger();
    QCOMPARE(m_dialogs.endProcessCalls, 1);
    QVERIFY(m_dialogs.messages().isEmpty());
    QTRY_VERIFY(!m_window);
}

void PagelistTest::manualAndAbout()
{
    open(m_disk);
    m_window->mnuManual->trigger();
    QCOMPARE(m_dialogs.messages().size(), 1);
    // The manual is shown as an informational message with the text returned by
    // pagelistManualText.
    QCOMPARE(m_dialogs.messages().first().text, pagelistManualText());
    QCOMPARE(m_dialogs.messages().first().style, 64);
    QCOMPARE(m_dialogs.messages().first().title, QStringLiteral("Pagelist"));

    m_window->mnuAbout->trigger();
    // Counts the visible About windows among the top-level widgets; exactly one must open, and the
    // main window stays shown.
    QList<frmAboutPagelist *> open;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *about = qobject_cast<frmAboutPagelist *>(window); about && about->isVisible())
            open.append(about);
    QCOMPARE(open.size(), 1);
    QVERIFY(m_window->isVisible());
}

QTEST_MAIN(PagelistTest)
#include "pagelist_test.moc"
