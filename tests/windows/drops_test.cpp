// Files and folders dragged from a file manager: files dropped on the
// selection join it, a folder dropped on a window's choosers opens there.
// The drags are made here as Qt delivers them; a real drag between two X
// clients cannot be scripted (xdotool moves the pointer but starts no drag
// with data).
#include "app/app_state.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/codec.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tools/frm_pagelist.h"
#include "tools/frm_tracewise.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// A file URL for path's exact bytes.
QUrl fileUrl(const std::string &path)
{
    // Percent-encodes every byte but '/', so a name that is not UTF-8 reaches the URL as its own
    // bytes instead of being read as text first.
    return QUrl::fromEncoded(
        "file://" +
        QByteArray(path.data(), static_cast<qsizetype>(path.size())).toPercentEncoding("/"));
}

// Holds the URLs of a drag and sends a widget the enter and drop events Qt would deliver for it.
struct Drag
{
    explicit Drag(const std::vector<std::string> &paths)
    {
        QList<QUrl> urls;
        for (const std::string &path : paths)
            urls.append(fileUrl(path));
        data.setUrls(urls);
    }

    // Whether target takes the drag as it enters.
    bool enter(QWidget *target)
    {
        // All three actions are offered so the target picks; the return value is whether the
        // target accepted the event.
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    bool drop(QWidget *target)
    {
        // The same data is dropped; the return value tells whether the target took it.
        QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    // Both events keep a pointer to this data, so it lives as long as the Drag.
    QMimeData data;
};

// The visible text of each list entry, top to bottom.
QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

} // namespace

class DropsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test: a fresh site with two files, one of them named with a byte that is
    // not UTF-8, and a sub folder holding two files, then a new state and a main window opened on
    // the site.
    void init()
    {
        m_site = std::make_unique<testsupport::TempDir>();
        m_site->write("a.htm", "a");
        // A name that is not UTF-8 keeps its bytes through the drag.
        m_site->write("caf\xe9.htm", "b");
        m_site->write("sub/inner.htm", "c");
        m_site->write("sub/other.txt", "d");
        // The recent-directories store writes inside the temporary config directory.
        m_store = std::make_unique<platform::RecentDirsStore>(
            m_config.filePath(QStringLiteral("orvane.ini")));
        m_state = AppState();
        // Form1 is given the state, dialogs, file services, store and shell, so all of them are
        // created first.
        m_form1 = std::make_unique<Form1>(m_state, m_dialogs, m_files, *m_store, m_shell);
        m_form1->dirList->setPath(m_site->path());
    }

    void cleanup()
    {
        // The window goes first, before the site it was opened on.
        m_form1.reset();
        m_site.reset();
    }

    void filesDroppedOnTheSelectionJoinIt()
    {
        const std::string a = m_site->path() + "a.htm";
        const std::string cafe = m_site->path() + "caf\xe9.htm";
        // Two files with the sub folder between them.
        Drag drag({a, m_site->path() + "sub", cafe});
        // A QListWidget takes drags on its viewport, so the events go there.
        QWidget *selection = m_form1->lstSelected->viewport();
        QVERIFY(drag.enter(selection));
        QVERIFY(drag.drop(selection));

        // The folder is left out; the files keep their bytes.
        QCOMPARE(m_state.SelectedCount, 2);
        // Slot 0 stays empty, the two files take slots 1 and 2 in drop order, and one spare empty
        // slot follows: four slots for two entries.
        QCOMPARE(m_state.SelectedFiles, (std::vector<std::string>{{}, a, cafe, {}}));
        // The list shows bare names, the one that is not UTF-8 through showName, while each item's
        // UserRole data keeps the full path's bytes.
        QCOMPARE(itemTexts(m_form1->lstSelected),
                 (QStringList{QStringLiteral("a.htm"), platform::showName("caf\xe9.htm")}));
        QCOMPARE(m_form1->lstSelected->item(1)->data(Qt::UserRole).toByteArray(),
                 QByteArray::fromStdString(cafe));
        // The last file dropped becomes the current file and its full path the title.
        QCOMPARE(m_state.CurrentFile, cafe);
        QCOMPARE(m_form1->windowTitle(), platform::showName(cafe));
    }

    void theSelectionRefusesWhatItCannotTake_data()
    {
        QTest::addColumn<QStringList>("dragged"); // relative to the site
        QTest::addColumn<bool>("batch");
        QTest::newRow("a folder") << QStringList{"sub"} << false;
        QTest::newRow("a file in Batch mode") << QStringList{"a.htm"} << true;
    }

    void theSelectionRefusesWhatItCannotTake()
    {
        QFETCH(QStringList, dragged);
        QFETCH(bool, batch);
        // Clicking Check1 turns Batch mode on before the drag.
        if (batch)
            m_form1->Check1->click();
        std::vector<std::string> paths;
        for (const QString &name : dragged)
            paths.push_back(m_site->path() + name.toStdString());
        Drag drag(paths);
        // Neither the entering drag nor the drop is accepted, and the selection stays empty.
        QVERIFY(!drag.enter(m_form1->lstSelected->viewport()));
        QVERIFY(!drag.drop(m_form1->lstSelected->viewport()));
        QCOMPARE(m_state.SelectedCount, 0);
        QCOMPARE(m_form1->lstSelected->count(), 0);
    }

    // Nine rows: each window's drive, directory and file choosers.
    void aFolderDroppedOnTheChoosersOpensIt_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("chooser"); // drives, directories, files
        for (const char *window : {"main", "Tracewise", "Pagelist"})
            for (int chooser = 0; chooser < 3; ++chooser)
                QTest::addRow("%s, %s", window,
                              chooser == 0   ? "drives"
                              : chooser == 1 ? "directories"
                                             : "files")
                    << QString::fromLatin1(window) << chooser;
    }

    void aFolderDroppedOnTheChoosersOpensIt()
    {
        QFETCH(QString, window);
        QFETCH(int, chooser);
        // These keep a Tracewise or Pagelist window alive for the test when one is chosen;
        // otherwise the main window's choosers are used.
        std::unique_ptr<frmTracewise> tracewise;
        std::unique_ptr<frmPagelist> pagelist;
        platform::DriveList *drives = m_form1->drvList;
        platform::DirectoryList *directories = m_form1->dirList;
        platform::FileList *files = m_form1->filList;
        if (window == "Tracewise") {
            tracewise = std::make_unique<frmTracewise>(m_state, m_dialogs, m_files, m_site->path());
            drives = tracewise->drvMap;
            directories = tracewise->dirMap;
            files = tracewise->filMap;
        } else if (window == "Pagelist") {
            pagelist = std::make_unique<frmPagelist>(m_dialogs, m_files, m_site->path());
            drives = pagelist->drvList;
            directories = pagelist->dirList;
            files = pagelist->filList;
        }
        // The drive chooser takes the drop on itself, the two lists on their viewports; chooser
        // indexes this array.
        QWidget *const targets[] = {drives, directories->viewport(), files->viewport()};
        QWidget *target = targets[chooser];
        const std::string sub = m_site->path() + "sub";

        // A file, or two folders, open nothing.
        for (const std::vector<std::string> &refused :
             {std::vector<std::string>{m_site->path() + "a.htm"},
              std::vector<std::string>{sub, m_site->path()}}) {
            Drag drag(refused);
            QVERIFY(!drag.enter(target));
            QVERIFY(!drag.drop(target));
            QCOMPARE(directories->path() + "/", m_site->path());
        }

        // One folder is taken, both the directory and the file lists move to it, and the file list
        // shows inner.htm.
        Drag drag({sub});
        QVERIFY(drag.enter(target));
        QVERIFY(drag.drop(target));
        QCOMPARE(directories->path(), sub);
        QCOMPARE(files->path(), sub);
        QVERIFY(files->itemOf("inner.htm"));
    }

private:
    // Held by pointer so init can make a fresh site for each test.
    std::unique_ptr<testsupport::TempDir> m_site;
    QTemporaryDir m_config;
    AppState m_state;
    testsupport::ScriptedDialogs m_dialogs;
    platform::PosixFileServices m_files;
    std::unique_ptr<platform::RecentDirsStore> m_store;
    testsupport::QuietShell m_shell;
    // Declared last, so it is destroyed before the objects it was given.
    std::unique_ptr<Form1> m_form1;
};

QTEST_MAIN(DropsTest)
#include "drops_test.moc"
