// Keys pressed on a keyboard, as an X server delivers them: Escape stops each
// kind of run, an access key toggles its option, and a block and a list of
// pairs are replaced through menus, boxes and buttons reached by keys alone. The keys come
// through the window system (here a private Xvfb, typed by xdotool), not
// posted to a widget by the test. Skipped where Xvfb or xdotool is missing.
#include "app/app_state.h"
#include "main/block_window.h"
#include "main/form1.h"
#include "main/list_window.h"
#include "main/preview_window.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/busy.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tools/about_windows.h"
#include "tools/frm_tracewise.h"

#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Why the tests skip, when they do.
QString noXServer;
pid_t xServer = 0;

// Starts Xvfb on a free display of its choosing and points DISPLAY at it.
bool startXServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        noXServer = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        noXServer = QStringLiteral("xdotool is not installed (Debian package xdotool)");
        return false;
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        noXServer = QStringLiteral("no pipe for Xvfb's display number");
        return false;
    }
    const QByteArray program = xvfb.toLocal8Bit();
    xServer = fork();
    if (xServer == 0) {
        close(pipeEnds[0]);
        const std::string fd = std::to_string(pipeEnds[1]);
        // Xvfb's chatter would bury the test's own output.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            dup2(quiet, STDERR_FILENO);
        execl(program.constData(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1000x24",
              "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char line[32] = {};
    FILE *displayNumber = fdopen(pipeEnds[0], "r");
    const bool told = xServer > 0 && displayNumber && std::fgets(line, sizeof line, displayNumber);
    if (displayNumber)
        std::fclose(displayNumber);
    if (!told) {
        noXServer = QStringLiteral("Xvfb did not start");
        return false;
    }
    qputenv("DISPLAY", QByteArray(":") + QByteArray(line).trimmed());
    return true;
}

void stopXServer()
{
    if (xServer <= 0)
        return;
    kill(xServer, SIGTERM);
    waitpid(xServer, nullptr, 0);
}

QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// Once a run reads its nth file, presses Escape on the X server's keyboard
// with the busy window focused, then holds the run there, letting events
// through as its repaints do, until the window takes the stop or half a
// minute passed. The run then goes on and must stop after the file in hand.
class EscapeOnTheKeyboard
{
public:
    EscapeOnTheKeyboard(testsupport::FaultyFileServices &files, int nth)
    {
        files.before = [this, nth](const char *operation, const std::string &) {
            const std::string_view name(operation);
            if ((name != "readFile" && name != "readChunks") || ++m_reads != nth)
                return;
            QWidget *window = busyWindow();
            if (!window)
                return;
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"),
                          {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                           QString::number(window->winId()), QStringLiteral("key"),
                           QStringLiteral("Escape")});
            const QDeadlineTimer deadline(30000);
            while (!platform::BusyCursor::stopAsked(window) && !deadline.hasExpired()) {
                platform::ProgressPacer::letPaintThrough();
                QThread::msleep(5);
            }
            xdotool.waitForFinished();
            m_pressed = xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
            m_taken = platform::BusyCursor::stopAsked(window);
        };
    }

    bool pressed() const { return m_pressed; }
    bool taken() const { return m_taken; }

private:
    static QWidget *busyWindow()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (platform::BusyCursor::isBusy(window))
                return window;
        return nullptr;
    }

    int m_reads = 0;
    bool m_pressed = false;
    bool m_taken = false;
};

// The file count of a "Stopped after N files." summary, or -1.
int stoppedAfter(const QString &summary)
{
    static const QRegularExpression stopped(QStringLiteral("^Stopped after (\\d+) files?\\."));
    const QRegularExpressionMatch match = stopped.match(summary);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Runs xdotool with args as typed on the X server's keyboard, the program
// taking the keys meanwhile; true once it typed them all.
bool typeOnTheKeyboard(const QStringList &args)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    if (!xdotool.waitForStarted())
        return false;
    const QDeadlineTimer deadline(30000);
    while (xdotool.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    return xdotool.state() == QProcess::NotRunning &&
           xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

constexpr int pages = 40;
constexpr int stopAt = 12;

// Page i holds the old text once and two links, one of them broken.
std::string oldPage(int i)
{
    return "<a href=\"p" + std::to_string(i) + ".htm\">CAT</a> <a href=\"gone.htm\">\r\n";
}

std::string pageName(int i)
{
    return "d" + std::to_string(i % 4) + "/p" + std::to_string(i) + ".htm";
}

// The pages over four directories.
void writeSite(const testsupport::TempDir &site)
{
    for (int i = 0; i < pages; ++i)
        site.write(pageName(i), oldPage(i));
}

// The main window of a real program in all but its dialogs, shown on the X
// server, browsing the site.
struct MainProgram
{
    testsupport::TempDir site;
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices real;
    testsupport::FaultyFileServices files{real};
    std::unique_ptr<platform::RecentDirsStore> store;
    testsupport::QuietShell shell;
    std::unique_ptr<Form1> window;

    MainProgram()
    {
        writeSite(site);
        store = std::make_unique<platform::RecentDirsStore>(config.filePath("orvane.ini"));
        window = std::make_unique<Form1>(state, dialogs, files, *store, shell);
        window->dirList->setPath(site.path());
        window->show();
    }

    // Batch mode over the tree: CAT to DOG in every page.
    void askTreeReplacement()
    {
        window->Check1->click();
        window->optTree->click();
        window->txtExt->setText(QStringLiteral("*.htm"));
        window->txtOld->setText(QStringLiteral("CAT"));
        window->txtNew->setText(QStringLiteral("DOG"));
    }
};

} // namespace

class RealKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!noXServer.isEmpty())
            QSKIP(qPrintable(noXServer));
    }

    void escapeStopsATreeReplacement()
    {
        MainProgram program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window.get()));
        program.askTreeReplacement();
        const EscapeOnTheKeyboard escape(program.files, stopAt);
        program.window->cmdReplace->click();
        program.files.before = nullptr;

        QVERIFY2(escape.pressed(), "xdotool could not type into the window");
        QVERIFY(escape.taken());
        const QString summary = program.dialogs.messages().value(0).text;
        const int done = stoppedAfter(summary);
        QVERIFY2(done >= stopAt - 1 && done < pages, qPrintable(summary));
        // Each page old or new as a whole, as many new as the summary says.
        int changed = 0;
        for (int i = 0; i < pages; ++i) {
            std::string newPage = oldPage(i);
            newPage.replace(newPage.find("CAT"), 3, "DOG");
            const std::string page = program.site.read(pageName(i));
            QVERIFY2(page == oldPage(i) || page == newPage, page.c_str());
            changed += page == newPage;
        }
        QCOMPARE(changed, done);

        // The stopped run is the one its undo takes back, whole.
        program.dialogs.questionAnswers = {true};
        program.window->mnuUndo->trigger();
        for (int i = 0; i < pages; ++i)
            QCOMPARE(qs(program.site.read(pageName(i))), qs(oldPage(i)));
    }

    void escapeStopsATreeSearch()
    {
        MainProgram program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window.get()));
        program.window->mniTreesir->trigger();
        program.window->txtExt->setText(QStringLiteral("*.htm"));
        program.window->txtOld->setText(QStringLiteral("CAT"));
        const EscapeOnTheKeyboard escape(program.files, stopAt);
        program.window->cmdReplace->click();
        program.files.before = nullptr;

        QVERIFY2(escape.pressed(), "xdotool could not type into the window");
        QVERIFY(escape.taken());
        const QString summary = program.dialogs.messages().value(0).text;
        const int done = stoppedAfter(summary);
        QVERIFY2(done >= stopAt - 1 && done < pages, qPrintable(summary));
        // What it found before the stop is in the selection.
        QCOMPARE(program.state.SelectedCount, done);
    }

    // The preview's dry run, in a window of its own: it lists what it found
    // before the stop, and writes nothing.
    void escapeStopsAPreview()
    {
        MainProgram program;
        QVERIFY(QTest::qWaitForWindowExposed(program.window.get()));
        program.askTreeReplacement();
        const EscapeOnTheKeyboard escape(program.files, stopAt);
        program.window->mnuPreview->trigger();
        program.files.before = nullptr;

        QVERIFY2(escape.pressed(), "xdotool could not type into the window");
        QVERIFY(escape.taken());
        auto *preview = program.window->findChild<PreviewWindow *>();
        QVERIFY(preview);
        const int listed = preview->lstFiles->topLevelItemCount();
        QVERIFY2(listed >= stopAt - 1 && listed < pages, qPrintable(QString::number(listed)));
        QVERIFY(!platform::BusyCursor::isBusy(preview));
        for (int i = 0; i < pages; ++i)
            QCOMPARE(qs(program.site.read(pageName(i))), qs(oldPage(i)));
    }

    // Alt+E, held and pressed as a person does, with the focus in the old
    // text: Regular Expression toggles each time, and the text box takes no
    // letter.
    void altETogglesRegularExpression()
    {
        MainProgram program;
        Form1 &window = *program.window;
        window.txtOld->setText(QStringLiteral("CAT"));
        window.txtOld->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const bool ticked : {true, false}) {
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"),
                          {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                           QString::number(window.winId()), QStringLiteral("key"),
                           QStringLiteral("alt+e")});
            QTRY_COMPARE_WITH_TIMEOUT(window.chkRegex->isChecked(), ticked, 30000);
            xdotool.waitForFinished();
            QCOMPARE(xdotool.exitStatus(), QProcess::NormalExit);
            QCOMPARE(xdotool.exitCode(), 0);
            QCOMPARE(window.txtOld->text(), QStringLiteral("CAT"));
            window.txtOld->setFocus();
        }
        QVERIFY(window.chkKeepCase->isEnabled());
    }

    // File > Replace Block... by its access keys, a block of two lines typed
    // with Return between them, Tab to the new text, Ignore Indentation and
    // Replace by theirs: the page's indented lines replaced on the disk.
    void aBlockReplacedByKeysAlone()
    {
        MainProgram program;
        Form1 &window = *program.window;
        program.site.write("list/menu.htm", "<ul>\r\n    <li>One</li>\r\n    <li>Two</li>\r\n"
                                            "</ul>\r\n");
        window.Check1->click();
        window.optTree->click();
        window.txtExt->setText(QStringLiteral("*.htm"));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // xdotool's type takes every argument after it as text: a call each.
        const auto type = [](const char *text) {
            return typeOnTheKeyboard({QStringLiteral("type"), QStringLiteral("--delay"),
                                      QStringLiteral("20"), QString::fromLatin1(text)});
        };
        const auto key = [](const char *name) {
            return typeOnTheKeyboard({QStringLiteral("key"), QString::fromLatin1(name)});
        };
        QVERIFY(typeOnTheKeyboard({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                   QString::number(window.winId())}));
        QVERIFY(key("alt+f"));
        QTRY_VERIFY_WITH_TIMEOUT(window.mnuFile->isVisible(), 30000);
        QVERIFY(key("b"));
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<BlockWindow *>(), 30000);
        BlockWindow *block = window.findChild<BlockWindow *>();
        QVERIFY(QTest::qWaitForWindowExposed(block));
        // It takes the keyboard itself, in its old text.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                                  static_cast<QWidget *>(block->txtOldBlock), 30000);

        QVERIFY(type("<li>One</li>"));
        QVERIFY(key("Return"));
        QVERIFY(type("<li>Two</li>"));
        QVERIFY(key("Tab"));
        QVERIFY(type("<li>Both</li>"));
        QTRY_COMPARE_WITH_TIMEOUT(qs(block->newBlock()), QStringLiteral("<li>Both</li>"), 30000);
        QCOMPARE(qs(block->oldBlock()), QStringLiteral("<li>One</li>\n<li>Two</li>"));
        QVERIFY(key("alt+i"));
        QTRY_VERIFY_WITH_TIMEOUT(block->chkIgnoreIndent->isChecked(), 30000);
        QVERIFY(program.dialogs.shown.isEmpty());
        QVERIFY(key("alt+r"));
        QTRY_COMPARE_WITH_TIMEOUT(program.dialogs.messages().size(), 1, 30000);

        QVERIFY2(program.dialogs.messages()[0].text.startsWith(
                     QStringLiteral("1 change(s) in %1 files completed.").arg(pages + 1)),
                 qPrintable(program.dialogs.messages()[0].text));
        QCOMPARE(qs(program.site.read("list/menu.htm")),
                 QStringLiteral("<ul>\r\n    <li>Both</li>\r\n</ul>\r\n"));
        for (int i = 0; i < pages; ++i)
            QCOMPARE(qs(program.site.read(pageName(i))), qs(oldPage(i)));
    }

    // File > Replace from List... by its access keys, the list's path typed
    // and Replace by its key: the pair replaced on the disk, the rest kept.
    void aListReplacedByKeysAlone()
    {
        MainProgram program;
        Form1 &window = *program.window;
        program.site.write("list/menu.htm", "<ul>\r\n    <li>One</li>\r\n</ul>\r\n");
        testsupport::TempDir lists;
        const std::string path = lists.write("pairs.tsv", "<li>One</li>\t<li>1</li>\n");
        window.Check1->click();
        window.optTree->click();
        window.txtExt->setText(QStringLiteral("*.htm"));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto key = [](const char *name) {
            return typeOnTheKeyboard({QStringLiteral("key"), QString::fromLatin1(name)});
        };
        QVERIFY(typeOnTheKeyboard({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                   QString::number(window.winId())}));
        QVERIFY(key("alt+f"));
        QTRY_VERIFY_WITH_TIMEOUT(window.mnuFile->isVisible(), 30000);
        QVERIFY(key("l"));
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<ListWindow *>(), 30000);
        ListWindow *list = window.findChild<ListWindow *>();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                                  static_cast<QWidget *>(list->txtFile), 30000);
        QVERIFY(typeOnTheKeyboard(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), qs(path)}));
        QTRY_COMPARE_WITH_TIMEOUT(list->txtFile->text(), qs(path), 30000);
        QVERIFY(program.dialogs.shown.isEmpty());
        QVERIFY(key("alt+r"));
        QTRY_COMPARE_WITH_TIMEOUT(program.dialogs.messages().size(), 1, 30000);

        QVERIFY2(program.dialogs.messages()[0].text.startsWith(
                     QStringLiteral("1 change(s) in %1 files completed.").arg(pages + 1)),
                 qPrintable(program.dialogs.messages()[0].text));
        QCOMPARE(qs(program.site.read("list/menu.htm")),
                 QStringLiteral("<ul>\r\n    <li>1</li>\r\n</ul>\r\n"));
        for (int i = 0; i < pages; ++i)
            QCOMPARE(qs(program.site.read(pageName(i))), qs(oldPage(i)));
        QTRY_COMPARE_WITH_TIMEOUT(list->tblPairs->topLevelItem(0)->text(ListWindow::HitsColumn),
                                  QStringLiteral("1"), 30000);
    }

    void escapeStopsATracewiseRun_data()
    {
        QTest::addColumn<bool>("check");
        QTest::newRow("map") << false;
        QTest::newRow("broken links") << true;
    }

    void escapeStopsATracewiseRun()
    {
        QFETCH(bool, check);
        testsupport::TempDir site;
        writeSite(site);
        AppState state;
        testsupport::ScriptedDialogs dialogs;
        platform::PosixFileServices real;
        testsupport::FaultyFileServices files{real};
        const std::unique_ptr<frmTracewise> window =
            std::make_unique<frmTracewise>(state, dialogs, files, site.path());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->txtExtension->setText(QStringLiteral("*.htm"));
        window->optTree->click();
        const EscapeOnTheKeyboard escape(files, stopAt);
        if (check)
            window->mnuBrokenLinks->trigger();
        else
            window->cmdMap->click();
        files.before = nullptr;

        QVERIFY2(escape.pressed(), "xdotool could not type into the window");
        QVERIFY(escape.taken());
        const QString summary = dialogs.messages().value(0).text;
        const int done = stoppedAfter(summary);
        QVERIFY2(done >= stopAt - 1 && done < pages, qPrintable(summary));
        QVERIFY(!platform::BusyCursor::isBusy(window.get()));
        unloadAboutWindows();
    }
};

int main(int argc, char *argv[])
{
    if (startXServer())
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int code = 0;
    {
        QApplication app(argc, argv);
        RealKeysTest test;
        code = QTest::qExec(&test, argc, argv);
    }
    stopXServer();
    return code;
}

#include "real_keys_test.moc"
