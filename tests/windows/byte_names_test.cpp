// Names that are not UTF-8 in every window: the entry chosen is the file
// read, rewritten, searched, removed, mapped and linked, and two names never
// look alike.
#include "app/app_state.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/codec.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/qt_dialogs.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tools/frm_pagelist.h"
#include "tools/frm_tracewise.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <memory>
#include <set>

namespace {

// A Latin-1 name, and the same name spelled with U+FFFD in UTF-8: the two
// that a lossy decoding makes one.
const std::string latinName = "caf\xe9.htm";
const std::string replacementName = "caf\xef\xbf\xbd.htm";
// A directory name that is not UTF-8, with characters menus and patterns
// treat specially.
const std::string oddDirectory = "r\xe9p & [x] -y";

struct Program
{
    testsupport::TempDir dir;
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    std::unique_ptr<platform::RecentDirsStore> store;
    testsupport::QuietShell shell;
    std::unique_ptr<Form1> window;

    Program()
    {
        store = std::make_unique<platform::RecentDirsStore>(config.filePath("orvane.ini"));
        window = std::make_unique<Form1>(state, dialogs, files, *store, shell);
    }

    void restart()
    {
        window->SaveRecentDirs();
        window.reset();
        state = AppState();
        window = std::make_unique<Form1>(state, dialogs, files, *store, shell);
    }
};

// The entry of list whose item data holds bytes.
QListWidgetItem *entryWithBytes(QListWidget *list, const std::string &bytes)
{
    const QByteArray wanted(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toByteArray() == wanted)
            return list->item(i);
    return nullptr;
}

void doubleClick(QListWidget *list, QListWidgetItem *item)
{
    list->scrollToItem(item);
    const QPoint centre = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// Opens the subdirectory name of the chooser's directory as a user does:
// a double-click on its entry.
bool enter(platform::DirectoryList *chooser, const std::string &name)
{
    std::string path = chooser->path();
    if (path.back() != '/')
        path += '/';
    QListWidgetItem *item = entryWithBytes(chooser, path + name);
    if (!item)
        return false;
    doubleClick(chooser, item);
    return chooser->path() == path + name;
}

QStringList texts(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

std::string lastMessage(const testsupport::ScriptedDialogs &dialogs)
{
    const auto messages = dialogs.messages();
    return messages.isEmpty() ? std::string("<none>") : messages.last().text.toStdString();
}

} // namespace

class ByteNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void showForm_data();
    void showForm();
    void shownNamesNeverCollide();
    void pathTextKeepsEveryByte();
    void dialogAnswerFindsTheEntryChosen();
    void chosenEntryIsTheFileWorkedOn_data();
    void chosenEntryIsTheFileWorkedOn();
    void mainWindowWorksInADirectoryNamedInBytes();
    void recentDirectorySurvivesARestart();
    void startsInAWorkingDirectoryNamedInBytes();
    void pagelistLinksInADirectoryNamedInBytes();
    void tracewiseMapsInADirectoryNamedInBytes();
};

void ByteNamesTest::showForm_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    const auto bytes = [](const std::string &s) {
        return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
    };
    QTest::newRow("plain") << QByteArray("index.htm") << QStringLiteral("index.htm");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9.htm") << QStringLiteral(u"caf\u00e9.htm");
    QTest::newRow("Latin-1 byte") << bytes(latinName) << QStringLiteral("caf\\xE9.htm");
    QTest::newRow("U+FFFD in UTF-8") << bytes(replacementName) << QStringLiteral(u"caf\ufffd.htm");
    QTest::newRow("backslash-x typed in a name")
        << QByteArray("caf\\xE9.htm") << QStringLiteral("caf\\\\xE9.htm");
    QTest::newRow("backslash before an invalid byte")
        << QByteArray("a\\\xe9") << QStringLiteral("a\\\\\\xE9");
    QTest::newRow("backslash before a backslash")
        << QByteArray("a\\\\b") << QStringLiteral("a\\\\\\b");
    QTest::newRow("lone backslash stays") << QByteArray("a\\b\\") << QStringLiteral("a\\b\\");
    QTest::newRow("line break") << QByteArray("a\nb") << QStringLiteral("a\\x0Ab");
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << QStringLiteral("a\\xC0\\xAF");
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xED\\xA0\\x80");
    QTest::newRow("cut sequence") << QByteArray("\xe2\x82") << QStringLiteral("\\xE2\\x82");
    QTest::newRow("four-byte character")
        << QByteArray("\xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9f\x98\x80");
}

void ByteNamesTest::showForm()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QCOMPARE(platform::showName(std::string_view(name.constData(), name.size())), shown);
}

void ByteNamesTest::shownNamesNeverCollide()
{
    // Every name of up to three bytes over an alphabet that meets each rule:
    // backslash, x, hex digits, a control, invalid and lead bytes.
    const std::string alphabet = {'\\', 'x', 'E', '9', 'a', '\n', '\xe9', '\xc3', '\xa9', '\xef'};
    std::vector<std::string> names = {std::string()};
    for (std::size_t first = 0, length = 1; length <= 4; ++length) {
        const std::size_t last = names.size();
        for (std::size_t i = first; i < last; ++i)
            for (char c : alphabet)
                names.push_back(names[i] + c);
        first = last;
    }
    std::set<QString> seen;
    for (const std::string &name : names)
        QVERIFY2(seen.insert(platform::showName(name)).second,
                 qPrintable(platform::showName(name)));
}

void ByteNamesTest::pathTextKeepsEveryByte()
{
    QRandomGenerator random(20261213);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(static_cast<std::size_t>(random.bounded(12)), '\0');
        for (char &c : bytes)
            c = static_cast<char>(random.bounded(1, 256));
        QCOMPARE(platform::pathFromText(platform::pathText(bytes)), bytes);
    }
    // Valid UTF-8 is carried as itself, so typed text is its UTF-8.
    QCOMPARE(platform::pathText("caf\xc3\xa9"), QStringLiteral(u"caf\u00e9"));
    QCOMPARE(platform::pathFromText(QStringLiteral(u"caf\ufffd")), replacementName.substr(0, 6));
}

void ByteNamesTest::dialogAnswerFindsTheEntryChosen()
{
    testsupport::TempDir dir;
    const QString shownByQt = QString::fromStdString(dir.path() + latinName);
    // Qt's list shows the Latin-1 file under U+FFFD; choosing it gives its bytes.
    dir.write(latinName, "x");
    QCOMPARE(platform::chosenPathBytes(shownByQt), dir.path() + latinName);
    // With the other name beside it, Qt means the UTF-8 one.
    dir.write(replacementName, "y");
    QCOMPARE(platform::chosenPathBytes(shownByQt), dir.path() + replacementName);
    // A new name typed is its UTF-8.
    QCOMPARE(platform::chosenPathBytes(QString::fromStdString(dir.path() + "new.htm")),
             dir.path() + "new.htm");
    // The dialog cannot show a directory that is not UTF-8: its parent stands in.
    QCOMPARE(platform::dialogStartDirectory(dir.path() + oddDirectory),
             QString::fromStdString(dir.path()).chopped(1));
}

void ByteNamesTest::chosenEntryIsTheFileWorkedOn_data()
{
    QTest::addColumn<bool>("chooseLatin");
    QTest::newRow("the Latin-1 name") << true;
    QTest::newRow("the U+FFFD name") << false;
}

void ByteNamesTest::chosenEntryIsTheFileWorkedOn()
{
    QFETCH(bool, chooseLatin);
    Program program;
    Form1 &w = *program.window;
    const std::string chosen = chooseLatin ? latinName : replacementName;
    const std::string other = chooseLatin ? replacementName : latinName;
    program.dir.write(chosen, "Acme chosen\r\n");
    program.dir.write(other, "Acme other\r\n");
    QVERIFY(w.dirList->setPath(program.dir.path()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The two show differently, each as the one show form gives it.
    QCOMPARE(texts(w.filList),
             (QStringList{platform::showName(latinName), platform::showName(replacementName)}));
    QVERIFY(w.filList->item(0)->text() != w.filList->item(1)->text());

    doubleClick(w.filList, entryWithBytes(w.filList, chosen));
    QCOMPARE(program.state.SelectedCount, 1);
    const std::string full = program.dir.path() + chosen;
    QCOMPARE(program.state.SelectedFiles.at(1), full);
    QCOMPARE(texts(w.lstSelected), QStringList{platform::showName(chosen)});
    QCOMPARE(w.windowTitle(), platform::showName(full));

    // Displayed: the chosen file's text, under its own name.
    w.lstSelected->setCurrentRow(0);
    QTest::keyClick(w.lstSelected, Qt::Key_Return);
    QVERIFY(program.dialogs.messages().isEmpty());
    QVERIFY(w.txtDisplay->toPlainText().startsWith(QStringLiteral("Acme chosen")));
    QCOMPARE(w.windowTitle(), platform::showName(full));

    // Saved under a name that is not UTF-8, exactly as the dialog gave it.
    const std::string savedName = "sav\xe9 \xff.htm";
    program.dialogs.saveAnswers << platform::pathText(program.dir.path() + savedName);
    w.mnuSaveAs->trigger();
    QCOMPARE(program.dir.read(savedName), std::string("Acme chosen\r\n\r\n"));

    // Rewritten: the chosen file only.
    w.txtOld->setText(QStringLiteral("Acme"));
    w.txtNew->setText(QStringLiteral("Zenith"));
    w.cmdReplace->click();
    QVERIFY2(lastMessage(program.dialogs).starts_with("1 change(s) in 1 files completed."),
             lastMessage(program.dialogs).c_str());
    QCOMPARE(program.dir.read(chosen), std::string("Zenith chosen\r\n"));
    QCOMPARE(program.dir.read(other), std::string("Acme other\r\n"));

    // Removed: the list and the slots lose it.
    doubleClick(w.lstSelected, w.lstSelected->item(0));
    QCOMPARE(program.state.SelectedCount, 0);
    QCOMPARE(w.lstSelected->count(), 0);

    // Searched into the selection: the file that holds the text, by its bytes.
    w.mnuDirsir->trigger();
    w.txtExt->setText(QStringLiteral("*.htm"));
    w.txtOld->setText(QStringLiteral("Zenith"));
    w.cmdReplace->click();
    QCOMPARE(program.state.SelectedCount, 1);
    QCOMPARE(program.state.SelectedFiles.at(1), full);
    QCOMPARE(texts(w.lstSelected), QStringList{platform::showName(chosen)});
}

void ByteNamesTest::mainWindowWorksInADirectoryNamedInBytes()
{
    Program program;
    Form1 &w = *program.window;
    const std::string inside = program.dir.mkdir(oddDirectory);
    program.dir.write(oddDirectory + "/page.htm", "Acme\r\n");
    program.dir.mkdir(oddDirectory + "/deeper");
    program.dir.write(oddDirectory + "/deeper/more.htm", "Acme\r\n");
    QVERIFY(w.dirList->setPath(program.dir.path()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QVERIFY(entryWithBytes(w.dirList, inside.substr(0, inside.size() - 1)));
    QCOMPARE(entryWithBytes(w.dirList, inside.substr(0, inside.size() - 1))->text(),
             QStringLiteral("r\\xE9p & [x] -y"));
    QVERIFY(enter(w.dirList, oddDirectory));
    QCOMPARE(w.dirList->currentItem()->text(), platform::showName(oddDirectory));
    QCOMPARE(w.filList->path(), inside.substr(0, inside.size() - 1));
    QCOMPARE(texts(w.filList), QStringList{QStringLiteral("page.htm")});
    QCOMPARE(w.runDirectory(), inside);

    // Directory-wide and tree-wide Replace run there.
    w.Check1->click();
    w.txtExt->setText(QStringLiteral("*.htm"));
    w.txtOld->setText(QStringLiteral("Acme"));
    w.txtNew->setText(QStringLiteral("Zenith"));
    w.cmdReplace->click();
    QVERIFY2(lastMessage(program.dialogs).starts_with("1 change(s) in 1 files completed."),
             lastMessage(program.dialogs).c_str());
    QCOMPARE(program.dir.read(oddDirectory + "/page.htm"), std::string("Zenith\r\n"));
    w.optTree->click();
    w.cmdReplace->click();
    QVERIFY2(lastMessage(program.dialogs).starts_with("1 change(s) in 2 files completed."),
             lastMessage(program.dialogs).c_str());
    QCOMPARE(program.dir.read(oddDirectory + "/deeper/more.htm"), std::string("Zenith\r\n"));
}

void ByteNamesTest::recentDirectorySurvivesARestart()
{
    Program program;
    const std::string inside = program.dir.mkdir(oddDirectory);
    const std::string plain = program.dir.mkdir("plain");
    program.dir.write(oddDirectory + "/page.htm", "Acme\r\n");
    program.window->AddRecentDir(plain);
    // A run over the selection records its directory.
    QVERIFY(program.window->dirList->setPath(inside));
    doubleClick(program.window->filList, program.window->filList->item(0));
    program.window->txtOld->setText(QStringLiteral("Acme"));
    program.window->txtNew->setText(QStringLiteral("Zenith"));
    program.window->cmdReplace->click();
    QCOMPARE(program.state.RecentDirs.at(2), inside);
    const QStringList before = {program.window->mnuSep1.at(0)->text(),
                                program.window->mnuSep1.at(1)->text()};

    program.restart();
    QCOMPARE(program.state.RecentCount, 2);
    QCOMPARE(program.state.RecentDirs.at(1), plain);
    QCOMPARE(program.state.RecentDirs.at(2), inside);
    QCOMPARE(program.window->mnuSep1.at(1)->text(), before.at(1));
    QVERIFY(program.window->mnuSep1.at(1)->text().contains(QStringLiteral("r\\xE9p && [x] -y")));
    program.window->mnuSep1.at(1)->trigger();
    QVERIFY(program.dialogs.messages().size() == 1); // the run's summary only
    QCOMPARE(program.window->dirList->path(), inside.substr(0, inside.size() - 1));

    // The UTF-8 value reads as text, as stores written before did.
    QSettings store(program.store->fileName(), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Software/Orvane/MenuFiles"));
    QCOMPARE(store.value(QStringLiteral("file1")).toString(), QString::fromStdString(plain));
    QCOMPARE(store.value(QStringLiteral("file2")).toByteArray(),
             QByteArray(inside.data(), static_cast<qsizetype>(inside.size())));
}

void ByteNamesTest::startsInAWorkingDirectoryNamedInBytes()
{
    testsupport::TempDir dir;
    const std::string inside = dir.mkdir(oddDirectory);
    const std::string was = platform::workingDirectory();
    QVERIFY(::chdir(inside.c_str()) == 0);
    std::unique_ptr<Program> program;
    program = std::make_unique<Program>();
    QVERIFY(::chdir(was.c_str()) == 0);
    QCOMPARE(program->window->dirList->path(), inside.substr(0, inside.size() - 1));
    QCOMPARE(program->window->dirList->currentItem()->text(), platform::showName(oddDirectory));
}

void ByteNamesTest::pagelistLinksInADirectoryNamedInBytes()
{
    testsupport::TempDir dir;
    const std::string inside = dir.mkdir(oddDirectory);
    dir.write(oddDirectory + "/" + latinName, "a");
    dir.write(oddDirectory + "/" + replacementName, "b");
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    frmPagelist window(dialogs, files, dir.path());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(enter(window.dirList, oddDirectory));
    QCOMPARE(texts(window.filList),
             (QStringList{platform::showName(latinName), platform::showName(replacementName)}));

    window.cmdLink->click();
    const auto messages = dialogs.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.startsWith(QStringLiteral("A linkfile was created as: ") +
                                         platform::showName(inside + "Pagelist.htm")),
             qPrintable(messages[0].text));
    const std::string page = dir.read(oddDirectory + "/Pagelist.htm");
    QVERIFY(page.find(latinName) != std::string::npos);
    QVERIFY(page.find(replacementName) != std::string::npos);
    QVERIFY(entryWithBytes(window.filList, "Pagelist.htm"));
}

void ByteNamesTest::tracewiseMapsInADirectoryNamedInBytes()
{
    testsupport::TempDir dir;
    const std::string inside = dir.mkdir(oddDirectory);
    dir.write(oddDirectory + "/" + latinName, "<a href=\"one.htm\">\r\n");
    dir.write(oddDirectory + "/" + replacementName, "<a href=\"two.htm\">\r\n");
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    frmTracewise window(state, dialogs, files, dir.path());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(enter(window.dirMap, oddDirectory));
    QCOMPARE(window.filMap->count(), 2);

    window.cmdMap->click();
    QCOMPARE(state.MapFilesSearched, 2);
    QCOMPARE(state.MapLinksFound, 2);
    window.takeMapIntoBox();
    const QStringList lines =
        window.txtMap->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.contains(platform::showName(inside + latinName) + QStringLiteral(": ") +
                            QStringLiteral("\"one.htm\"")),
             qPrintable(lines.join(u'|')));
    QVERIFY(lines.contains(platform::showName(inside + replacementName) + QStringLiteral(": ") +
                           QStringLiteral("\"two.htm\"")));

    // Saved unedited, the map gives back the paths' own bytes.
    dialogs.saveAnswers << platform::pathText(inside + "map \xe9.txt");
    window.mnuSaveAs->trigger();
    const std::string saved = dir.read(oddDirectory + "/map \xe9.txt");
    QVERIFY(saved.find(inside + latinName + ": \"one.htm\"\r\n") != std::string::npos);
}

QTEST_MAIN(ByteNamesTest)
#include "byte_names_test.moc"
