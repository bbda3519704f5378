// The link mapper driven as a user would: its controls, the Map run over a
// directory or a tree with its counters and summary, the labels across runs
// and directory changes, Cancel and the close box, Save As byte for byte, and
// Find / Find Again sharing the Find text with the main window.
#include "platform/fs/posix_file_services.h"
#include "platform/ui/busy.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/readable_colour.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tools/about_windows.h"
#include "tools/frm_tracewise.h"
#include "tools/held_map_view.h"
#include "tools/manual_texts.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QtTest>

#include <memory>

using Operation = testsupport::FaultyFileServices::Operation;
using Shown = testsupport::ScriptedDialogs::Shown;

namespace {

// Each arg() fills the lowest marker left. summary(5, 4, 5) gives "5 links were found in 4
// files.\r\n5 files searched\r\n\r\n" followed by the fixed closing lines.
QString summary(int links, int withLinks, int searched)
{
    return QStringLiteral("%1 links were found in %2 files.\r\n%3 files searched\r\n\r\n"
                          "Tracewise by the Orvane team\r\n"
                          "orvane@quillmoor.example\r\n"
                          "www.quillmoor.example")
        .arg(links)
        .arg(withLinks)
        .arg(searched);
}

} // namespace

// init() gives each slot a fresh site, a faulty wrapper with no failures, an empty script and
// state. open() builds the window on the disk or on the wrapper, and map() drives a run through
// the controls.
class TracewiseTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void startsInTheStartDirectoryWithTheDefaults();
    void emptyPatternIsRefused();
    void mapRun_data();
    void mapRun();
    void treeSummaryReadsExactly();
    void runShowsProgressAndRefusesToClose();
    void escapeStopsTheMapAfterTheFileInHand();
    void labelsKeepTheirValueUntilARunChangesThem();
    void directoryChangeResetsLabelsAndKeepsTheMap();
    void cancelHidesAndShowingAgainFindsEverythingAsLeft();
    void closeBoxUnloads();
    void saveAsWritesTheMapAndOneMoreLineEnd();
    void saveAsKeepsTheMapsBytesUntilEdited();
    void linkTextsShowInTheirPagesEncodings();
    void saveAsRefusalsAndFailures();
    void heldMapShowsInTheBoxsPlaceUntilTurnedTo();
    void findAndFindAgain();
    void findTextIsSharedWithTheMainWindow();
    void exitManualAndAbout();

private:
    void open(engine::FileServices &files);
    void map(const QString &pattern, bool tree);
    QString path(const char *relative) const { return m_top + QLatin1String(relative); }
    QStringList mapLines() const;

    // Remade for each slot and removed only after the window and the wrapper built on it.
    std::unique_ptr<testsupport::TempDir> m_dir;
    platform::PosixFileServices m_disk;
    // Held by pointer so that init() can build a new one each time, with no failure or hook left
    // over from the last slot.
    std::unique_ptr<testsupport::FaultyFileServices> m_faulty;
    testsupport::ScriptedDialogs m_dialogs;
    AppState m_state;
    // Reads null once the window deletes itself, as closeBoxUnloads waits for, and deleting null
    // in cleanup() does nothing.
    QPointer<frmTracewise> m_window;
    QString m_start; // as the directory list shows it
    QString m_top;   // as a run takes it, ending in the separator
};

// The site's pages and their links. top.htm has two links in tags of different letter case, and
// plain.htm has none. notes.txt is outside *.htm. deep.htm's tag spans a line end, and bad.html's
// second tag never closes.
void TracewiseTest::init()
{
    m_dir = std::make_unique<testsupport::TempDir>();
    m_dir->write("top.htm", "<p><a href=\"A/a.htm\">A</a> <A HREF=\"B/b.htm\">B</A>\r\n");
    m_dir->write("plain.htm", "no links here\r\n");
    m_dir->write("notes.txt", "<a href=txt>\r\n");
    m_dir->write("A/a.htm", "<a href=a1>\r\n");
    m_dir->write("A/A1/deep.htm", "<a\r\n href=deep>\r\n");
    m_dir->write("B/b.htm", "<a href=b>\r\n");
    m_dir->write("bad/bad.html", "<a href=kept> <a href=\"lost\"\r\n");
    m_dir->write("bad/good.html", "<a href=good>\r\n");
    m_faulty = std::make_unique<testsupport::FaultyFileServices>(m_disk);
    m_dialogs = testsupport::ScriptedDialogs();
    m_state = AppState();
    m_top = QString::fromStdString(m_dir->path());
    // m_start is m_top without its separator, the form the directory and file lists report, so
    // their paths compare as strings.
    m_start = m_top.chopped(1);
}

void TracewiseTest::cleanup()
{
    // The window goes first because it holds the file services it was built on: the wrapper, which
    // in turn wraps the disk. The files go last.
    delete m_window;
    unloadAboutWindows();
    m_faulty.reset();
    m_dir.reset();
}

void TracewiseTest::open(engine::FileServices &files)
{
    // The window starts in the site's top directory, as the directory list gives it.
    m_window = new frmTracewise(m_state, m_dialogs, files, m_start.toStdString());
    m_window->show();
    m_window->activateWindow();
    // Keys and focus changes act only on an active window, so open() waits for it.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void TracewiseTest::map(const QString &pattern, bool tree)
{
    // Setting the pattern also re-filters the file list. The mode and the Map button are clicked,
    // so each goes through its signal.
    m_window->txtExtension->setText(pattern);
    (tree ? m_window->optTree : m_window->optDirectory)->click();
    m_window->cmdMap->click();
}

QStringList TracewiseTest::mapLines() const
{
    // The user turns to the box, which takes the lines the run left held.
    m_window->takeMapIntoBox();
    QStringList lines = m_window->txtMap->toPlainText().split(u'\n');
    // The map's last line ends like every other, which leaves an empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TracewiseTest::controlsAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twipsRect");

    // Places are the design's rectangles in twips; the test converts each to pixels before
    // comparing.
    const struct
    {
        const char *name;
        QRect rect;
    } controls[] = {
        {"txtExtension", {120, 4320, 1935, 285}},
        {"filMap", {2160, 3360, 2295, 1230}},
        {"Frame1", {4680, 3840, 2655, 855}},
        {"cmdCancel", {1575, 495, 975, 255}},
        {"cmdMap", {1560, 195, 975, 255}},
        {"optTree", {120, 480, 255, 255}},
        {"optDirectory", {120, 240, 255, 255}},
        {"Label2", {360, 480, 495, 255}},
        {"Label1", {360, 240, 735, 255}},
        {"txtMap", {2040, 0, 5655, 3255}},
        {"drvMap", {0, 3720, 2055, 315}},
        {"dirMap", {0, 0, 1935, 3630}},
        {"Label6", {6360, 3600, 1095, 255}},
        {"lblFileCounter", {5640, 3600, 615, 255}},
        {"lblFileWithFound", {4560, 3600, 615, 255}},
        {"Label4", {5160, 3600, 375, 255}},
        {"Label5", {5160, 3360, 1335, 255}},
        {"lblLinkCounter", {4560, 3360, 615, 255}},
        {"Label3", {240, 4080, 1215, 255}},
    };
    // One row per control, named after it, so a failing row names the control.
    for (const auto &control : controls)
        QTest::newRow(control.name) << QString::fromLatin1(control.name) << control.rect;
}

void TracewiseTest::controlsAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, twipsRect);
    open(m_disk);
    auto *control = m_window->findChild<QWidget *>(name);
    QVERIFY(control);
    // 15 twips to a pixel, rounded to nearest by the +7. 4320 gives 4327 / 15 = 288, and 23 gives
    // 30 / 15 = 2, where plain division would give 1.
    const auto px = [](int twips) { return (twips + 7) / 15; };
    QCOMPARE(control->geometry(), QRect(px(twipsRect.x()), px(twipsRect.y()), px(twipsRect.width()),
                                        px(twipsRect.height())));
    // The six buttons and labels of the frame sit in it, the rest in the client area.
    const bool inFrame =
        QStringList{"cmdCancel", "cmdMap", "optTree", "optDirectory", "Label1", "Label2"}.contains(
            name);
    // A child of the frame is placed relative to the frame, so the same rectangle means another
    // spot inside it than outside.
    QCOMPARE(control->parentWidget() == m_window->Frame1, inFrame);
}

void TracewiseTest::startsInTheStartDirectoryWithTheDefaults()
{
    open(m_disk);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tracewise"));
    // This is the client area, without the menu bar and frame.
    QCOMPARE(m_window->centralWidget()->size(), QSize(520, 315));
    QCOMPARE(QString::fromStdString(m_window->dirMap->path()), m_start);
    QCOMPARE(QString::fromStdString(m_window->filMap->path()), m_start);
    QCOMPARE(m_window->filMap->pattern(), QStringLiteral("*.htm"));
    // *.htm in the start directory lists top.htm and plain.htm only: notes.txt does not match, and
    // subdirectories' files are not listed.
    QCOMPARE(m_window->filMap->count(), 2); // plain.htm, top.htm
    QVERIFY(m_window->optDirectory->isChecked());
    QVERIFY(!m_window->optTree->isChecked());
    QVERIFY(m_window->txtMap->toPlainText().isEmpty());
    // The box can be edited: typing into it changes what Save As writes, as
    // saveAsKeepsTheMapsBytesUntilEdited shows.
    QVERIFY(!m_window->txtMap->isReadOnly());
    // Off until a run has given something to search; labelsKeepTheirValueUntilARunChangesThem
    // shows it stays on afterwards.
    QVERIFY(!m_window->mnuSearch->isEnabled());
    QCOMPARE(m_window->mnuAgain->shortcut(), QKeySequence(Qt::Key_F3));

    const struct
    {
        QWidget *control;
        const char *accessibleName;
    } named[] = {
        {m_window->optDirectory, "Directory"},
        {m_window->optTree, "Tree"},
        {m_window->txtExtension, "Map file pattern"},
        {m_window->lblLinkCounter, "Links found"},
        {m_window->lblFileWithFound, "Files with links"},
        {m_window->lblFileCounter, "Files searched"},
    };
    for (const auto &entry : named)
        QCOMPARE(entry.control->accessibleName(), QString::fromLatin1(entry.accessibleName));

    const struct
    {
        QLabel *label;
        QColor colour;
    } counters[] = {
        {m_window->lblFileCounter, QColor(0, 128, 0)},
        {m_window->lblFileWithFound, QColor(255, 0, 0)},
        {m_window->lblLinkCounter, QColor(255, 0, 0)},
    };
    // The design's colours, as dark as the window's background needs to read
    // them (contrast_test.cpp).
    for (const auto &counter : counters) {
        QCOMPARE(counter.label->text(), QStringLiteral("0"));
        // The expected colour is what readableOn makes of the design's colour against the label's
        // own background, so the check holds under any palette.
        QCOMPARE(
            counter.label->palette().color(QPalette::WindowText),
            platform::readableOn(counter.colour, counter.label->palette().color(QPalette::Window)));
        // Plain text, so a count is never taken for markup.
        QCOMPARE(counter.label->textFormat(), Qt::PlainText);
    }

    const QStringList menus = {"&File", "&Search", "&Check", "&Manual", "&About"};
    QStringList shown;
    // Menu titles in bar order, mnemonics included.
    for (QAction *action : m_window->menuBar()->actions())
        shown.append(action->text());
    QCOMPARE(shown, menus);
    QCOMPARE(m_window->mnuFile->actions(),
             (QList<QAction *>{m_window->mnuSaveAs, m_window->mnuExit}));
    QCOMPARE(m_window->mnuSaveAs->text(), QStringLiteral("S&ave As"));
    QCOMPARE(m_window->mnuAgain->text(), QStringLiteral("Find &Again"));

    // Captions stay whole in their boxes.
    for (QLabel *label : m_window->findChildren<QLabel *>())
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->objectName()));
    // A button's text, without its mnemonic ampersand, must be more than 8 pixels narrower than
    // the button, leaving room for the frame drawn around it.
    for (QPushButton *button : {m_window->cmdMap, m_window->cmdCancel}) {
        const QString text = button->text().remove(u'&');
        QVERIFY2(button->fontMetrics().horizontalAdvance(text) < button->width() - 8,
                 qPrintable(button->objectName()));
    }

    // The pattern box drives the file list.
    m_window->txtExtension->setText(QStringLiteral("*.txt"));
    // Changing the pattern re-filters the list at once: *.txt matches notes.txt only.
    QCOMPARE(m_window->filMap->count(), 1);
}

void TracewiseTest::emptyPatternIsRefused()
{
    open(m_disk);
    // The box, a label and the counters are seeded with values a run would change, so the test
    // sees which of them the refusal touches.
    m_window->txtMap->setPlainText(QStringLiteral("typed by hand"));
    m_window->lblLinkCounter->setText(QStringLiteral("7"));
    m_state.MapFilesSearched = 5;
    m_state.MapFilesWithLinks = 4;
    m_state.MapLinksFound = 7;

    map(QString(), false);

    const QList<Shown> messages = m_dialogs.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, QStringLiteral("What file types do you want to map ?"));
    QCOMPARE(messages[0].style, 0);
    QCOMPARE(messages[0].title, QString());
    // The counters are reset before the refusal; box and labels are not.
    QCOMPARE(m_state.MapFilesSearched, 0);
    QCOMPARE(m_state.MapFilesWithLinks, 0);
    QCOMPARE(m_state.MapLinksFound, 0);
    QCOMPARE(m_window->txtMap->toPlainText(), QStringLiteral("typed by hand"));
    QCOMPARE(m_window->lblLinkCounter->text(), QStringLiteral("7"));
}

void TracewiseTest::mapRun_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("tree");
    QTest::addColumn<QString>("unreadable");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("searched");
    QTest::addColumn<int>("withLinks");
    QTest::addColumn<int>("links");

    const QStringList topLines = {R"(top.htm: "A/a.htm")", R"(top.htm: "B/b.htm")"};
    // Directory: top.htm and plain.htm are searched, only top.htm has links, and it has 2.
    QTest::newRow("directory") << "*.htm" << false << QString() << topLines << 2 << 1 << 2;
    // Tree: 5 files are searched in the order top.htm, plain.htm, A's, A/A1's, B's. plain.htm has
    // no links, leaving 4 files with links and 5 links.
    QTest::newRow("tree in pre-order")
        << "*.htm" << true << QString()
        << (topLines + QStringList{"A/a.htm: a1", "A/A1/deep.htm: deep", "B/b.htm: b"}) << 5 << 4
        << 5;
    // Nothing matches, so every count is 0, the map stays empty and the Search menu stays off.
    QTest::newRow("no matching file")
        << "*.xyz" << true << QString() << QStringList() << 0 << 0 << 0;
    // A/a.htm fails to read yet counts as searched: 5 searched, 3 with links and 4 links, its a1
    // line missing.
    QTest::newRow("unreadable file counts as searched")
        << "*.htm" << true << "A/a.htm"
        << (topLines + QStringList{"A/A1/deep.htm: deep", "B/b.htm: b"}) << 5 << 3 << 4;
    // kept, found before the unclosed tag, is listed; lost, inside that tag, is not.
    QTest::newRow("tag without end keeps earlier links")
        << "*.html" << true << QString() << QStringList{"bad/bad.html: kept", "bad/good.html: good"}
        << 2 << 1 << 2;
}

void TracewiseTest::mapRun()
{
    QFETCH(QString, pattern);
    QFETCH(bool, tree);
    QFETCH(QString, unreadable);
    QFETCH(QStringList, lines);
    QFETCH(int, searched);
    QFETCH(int, withLinks);
    QFETCH(int, links);
    // Only a row naming a file sets up a read failure, keyed by that file's full path.
    if (!unreadable.isEmpty())
        m_faulty->failOn(Operation::Read, (m_top + unreadable).toStdString(), "Permission denied");
    // Always opened on the wrapper, which reads the disk unless a failure was set.
    open(*m_faulty);

    map(pattern, tree);

    QStringList expected;
    for (const QString &line : lines)
        expected.append(m_top + line);
    QCOMPARE(mapLines(), expected);
    QCOMPARE(m_state.MapFilesSearched, searched);
    QCOMPARE(m_state.MapFilesWithLinks, withLinks);
    QCOMPARE(m_state.MapLinksFound, links);
    QCOMPARE(m_window->lblFileCounter->text(), QString::number(searched));
    QCOMPARE(m_window->lblFileWithFound->text(), QString::number(withLinks));
    QCOMPARE(m_window->lblLinkCounter->text(), QString::number(links));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tracewise"));
    // The Search menu is on exactly when the run gave lines.
    QCOMPARE(m_window->mnuSearch->isEnabled(), !lines.isEmpty());
    const QList<Shown> messages = m_dialogs.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, summary(links, withLinks, searched));
    QCOMPARE(messages[0].style, 64);
    QCOMPARE(messages[0].title, QStringLiteral("Tracewise"));
    // The text keeps its counts; the details part names what was not read.
    QCOMPARE(messages[0].details,
             unreadable.isEmpty()
                 ? QString()
                 : QStringLiteral("These could not be read and were not mapped:\n") + m_top +
                       unreadable + QStringLiteral(": Permission denied\n"));
    // The busy state and the wait cursor a run sets must both be gone when it ends, even after a
    // read failed.
    QVERIFY(!platform::BusyCursor::isBusy(m_window));
    QVERIFY(!QApplication::overrideCursor());
}

void TracewiseTest::treeSummaryReadsExactly()
{
    open(m_disk);
    map(QStringLiteral("*.htm"), true);
    QCOMPARE(m_dialogs.messages().value(0).text,
             QStringLiteral("5 links were found in 4 files.\r\n5 files searched\r\n\r\n"
                            "Tracewise by the Orvane team\r\n"
                            "orvane@quillmoor.example\r\n"
                            "www.quillmoor.example"));
}

void TracewiseTest::escapeStopsTheMapAfterTheFileInHand()
{
    open(*m_faulty);
    // reads counts every readChunks call, so the test can tell whether a second file was read. The
    // key is posted only at the first.
    int reads = 0;
    m_faulty->before = [&](const char *operation, const std::string &) {
        if (std::string(operation) != "readChunks" || reads++ > 0)
            return;
        // As a key comes between repaints: through the event loop.
        QCoreApplication::postEvent(
            m_window.data(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        // Lets the event loop deliver the posted key during the read, as between repaints.
        platform::ProgressPacer::letPaintThrough();
        QVERIFY(m_window->isVisible());
    };
    map(QStringLiteral("*.htm"), false);

    // Directory mode holds two pages, so a single read means the run stopped before the second.
    QCOMPARE(reads, 1);
    QVERIFY(
        m_dialogs.messages().value(0).text.startsWith(QStringLiteral("Stopped after 1 file.\r\n")));
    QCOMPARE(m_window->lblFileCounter->text(), QStringLiteral("1"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tracewise"));
    // The window takes its keys again once idle.
    QVERIFY(!platform::BusyCursor::isBusy(m_window.data()));
}

void TracewiseTest::runShowsProgressAndRefusesToClose()
{
    open(*m_faulty);
    QStringList titles;
    QStringList searchedLabels;
    int busyChecks = 0;
    // At each file's read this records the title and the searched counter, and requires the wait
    // cursor.
    m_faulty->before = [&](const char *operation, const std::string &path) {
        if (std::string(operation) != "readChunks")
            return;
        titles.append(m_window->windowTitle());
        searchedLabels.append(m_window->lblFileCounter->text());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Refused while the last file is in hand: the map goes on to its end.
        if (busyChecks == 1)
            m_window->close();
        // close() was tried at the second read, the directory's last file. The window must stay,
        // and the run goes on, so the summary does not start with "Stopped".
        QVERIFY(m_window->isVisible());
        ++busyChecks;
        (void)path;
    };
    map(QStringLiteral("*.htm"), false);

    // Two pages in directory mode, so two reads.
    QCOMPARE(busyChecks, 2);
    QVERIFY(!m_dialogs.messages().value(0).text.startsWith(QStringLiteral("Stopped")));
    // The first file shows at once; later ones at the repaint pace.
    QCOMPARE(titles.value(1), path("plain.htm"));
    QCOMPARE(searchedLabels.value(1), QStringLiteral("1"));
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tracewise"));
}

void TracewiseTest::labelsKeepTheirValueUntilARunChangesThem()
{
    open(m_disk);
    map(QStringLiteral("*.htm"), false);
    QCOMPARE(m_window->lblLinkCounter->text(), QStringLiteral("2"));

    // The second run searches one file without links: only its counter moves.
    m_dir->write("none.txt", "no links\r\n");
    m_dialogs.shown.clear();
    map(QStringLiteral("none.txt"), false);
    // After the first run the labels read 2, 1 and 2. The second run searches one file with no
    // links, so only the searched counter changes, to 1. The other two keep 1 and 2 though the
    // summary says 0 and 0.
    QCOMPARE(m_window->lblFileCounter->text(), QStringLiteral("1"));
    QCOMPARE(m_window->lblFileWithFound->text(), QStringLiteral("1"));
    QCOMPARE(m_window->lblLinkCounter->text(), QStringLiteral("2"));
    QCOMPARE(m_dialogs.messages().value(0).text, summary(0, 0, 1));
    // A run with no lines leaves the map empty.
    QVERIFY(mapLines().isEmpty());
    // The Search menu, once enabled, stays so while the window lives.
    QVERIFY(m_window->mnuSearch->isEnabled());
}

void TracewiseTest::directoryChangeResetsLabelsAndKeepsTheMap()
{
    open(m_disk);
    map(QStringLiteral("*.htm"), true);
    // The title is set by hand, so it is the directory change that puts it back.
    m_window->setWindowTitle(QStringLiteral("left over"));

    // setPath reports whether the change took. It also moves the file list, as the next line
    // checks.
    QVERIFY(m_window->dirMap->setPath((m_start + QStringLiteral("/A")).toStdString()));

    QCOMPARE(QString::fromStdString(m_window->filMap->path()), m_start + QStringLiteral("/A"));
    QCOMPARE(m_window->lblFileCounter->text(), QStringLiteral("0"));
    QCOMPARE(m_window->lblFileWithFound->text(), QStringLiteral("0"));
    QCOMPARE(m_window->lblLinkCounter->text(), QStringLiteral("0"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tracewise"));
    // The tree map's five lines stay, and the state's count with them.
    QCOMPARE(mapLines().size(), 5);
    QCOMPARE(m_state.MapLinksFound, 5);
    QVERIFY(m_window->mnuSearch->isEnabled());

    // Save As still writes the old map, offered in the new directory.
    const std::string saved = m_dir->path() + "saved.txt";
    // The scripted answer is the name the save dialog returns.
    m_dialogs.saveAnswers = QStringList{QString::fromStdString(saved)};
    m_window->mnuSaveAs->trigger();
    QCOMPARE(m_dialogs.shown.last().initialDir, m_start + QStringLiteral("/A"));
    // 6 line ends: the five map lines plus the one more that Save As adds.
    QCOMPARE(QString::fromStdString(m_dir->read("saved.txt")).count(QStringLiteral("\r\n")), 6);
}

void TracewiseTest::cancelHidesAndShowingAgainFindsEverythingAsLeft()
{
    open(m_disk);
    map(QStringLiteral("*.htm"), true);
    QVERIFY(m_window->dirMap->setPath((m_start + QStringLiteral("/B")).toStdString()));
    m_window->txtExtension->setText(QStringLiteral("*.ht?"));
    // Kept as a raw pointer, to show later that the window shown again is this same object.
    frmTracewise *before = m_window;

    m_window->cmdCancel->click();
    QVERIFY(!m_window->isVisible());
    // Runs any deferred delete the Cancel could have posted. The QPointer still being set proves
    // the window was only hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_window);
    m_window->show();

    QCOMPARE(m_window.data(), before);
    QCOMPARE(QString::fromStdString(m_window->dirMap->path()), m_start + QStringLiteral("/B"));
    QCOMPARE(m_window->txtExtension->text(), QStringLiteral("*.ht?"));
    QVERIFY(m_window->optTree->isChecked());
    QCOMPARE(mapLines().size(), 5);
    // 0, because the change to B reset the counters before Cancel.
    QCOMPARE(m_window->lblFileCounter->text(), QStringLiteral("0"));
    QVERIFY(m_window->mnuSearch->isEnabled());
}

void TracewiseTest::closeBoxUnloads()
{
    open(m_disk);
    map(QStringLiteral("*.htm"), false);
    m_window->close();
    // The close box deletes the window, so QTRY waits until the QPointer reads null.
    QTRY_VERIFY(!m_window);
    // AppState outlives the window.
    QCOMPARE(m_state.MapLinksFound, 2);

    // A new window starts blank. Map, counters and Search menu do not come back from the state
    // that outlived the old one.
    open(m_disk);
    QVERIFY(m_window->txtMap->toPlainText().isEmpty());
    QCOMPARE(m_window->lblLinkCounter->text(), QStringLiteral("0"));
    QVERIFY(!m_window->mnuSearch->isEnabled());
}

void TracewiseTest::saveAsWritesTheMapAndOneMoreLineEnd()
{
    open(m_disk);
    map(QStringLiteral("*.htm"), false);
    const std::string target = m_dir->path() + "map.txt";
    m_dialogs.shown.clear();
    m_dialogs.saveAnswers = QStringList{QString::fromStdString(target)};

    m_window->mnuSaveAs->trigger();

    QCOMPARE(m_dialogs.shown.size(), 1);
    const Shown &dialog = m_dialogs.shown[0];
    QCOMPARE(dialog.kind, Shown::Save);
    // Offered in the directory the directory list is in.
    QCOMPARE(dialog.initialDir, m_start);
    // Filters as display|pattern pairs, with the first one preselected.
    QCOMPARE(dialog.filters,
             QStringLiteral("Text File (*.txt)|*.txt|Data File (*.dat)|*.dat|All Files (*.*)|*.*"));
    QCOMPARE(dialog.chosenFilter, 0);
    const std::string top = m_dir->path();
    // Two map lines, each ending in CR LF, and one more CR LF.
    QCOMPARE(m_dir->read("map.txt"),
             top + "top.htm: \"A/a.htm\"\r\n" + top + "top.htm: \"B/b.htm\"\r\n\r\n");
}

void TracewiseTest::saveAsKeepsTheMapsBytesUntilEdited()
{
    // Latin-1 bytes, a lone LF and a Unicode line separator inside link
    // texts: the box shows each map line as one line and cannot give these
    // bytes back, the bytes kept aside can. Forty plain links in between
    // spread the map over several blocks of the box.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "<a href=" + std::to_string(i) + ">\r\n";
    m_dir->write("odd/latin.htm", std::string("<a href=\"caf\xE9.htm\">\n<a href=\"x\ny\">"));
    m_dir->write("odd/many.htm", many);
    m_dir->write("odd/sep.htm", "<a href=\"a\xE2\x80\xA8"
                                "b\">");
    m_dir->write("odd/utf8.htm", "<a href=\"na\xC3\xAFve.htm\">");
    open(m_disk);
    QVERIFY(m_window->dirMap->setPath((m_start + QStringLiteral("/odd")).toStdString()));
    map(QStringLiteral("*.htm"), false);

    const std::string dir = m_dir->path() + "odd/";
    // The expected file: each line with the link as the page's bytes wrote it, pages in name
    // order. The raw LF of x/y stays inside its line.
    std::string map = dir + "latin.htm: \"caf\xE9.htm\"\r\n" + dir + "latin.htm: \"x\ny\"\r\n";
    for (int i = 0; i < 40; ++i)
        map += dir + "many.htm: " + std::to_string(i) + "\r\n";
    map += dir +
           "sep.htm: \"a\xE2\x80\xA8"
           "b\"\r\n" +
           dir + "utf8.htm: \"na\xC3\xAFve.htm\"\r\n";
    // Held after the run, the lines are saved as they came.
    m_dialogs.saveAnswers = QStringList{QString::fromStdString(m_dir->path() + "held.txt")};
    m_window->mnuSaveAs->trigger();
    // The one extra CR LF at the end, as in every save.
    QCOMPARE(m_dir->read("held.txt"), map + "\r\n");

    const QStringList lines = mapLines();
    const QString shownDir = QString::fromStdString(dir);
    // 2 + 40 + 1 + 1 = 44. The LF and the line separator inside link texts do not split a map line
    // in the box.
    QCOMPARE(lines.size(), 44);
    QCOMPARE(lines[0], shownDir + QStringLiteral("latin.htm: \"caf\u00E9.htm\""));
    QCOMPARE(lines[1], shownDir + QStringLiteral("latin.htm: \"x\u240Ay\""));
    QCOMPARE(lines[41], shownDir + QStringLiteral("many.htm: 39"));
    QCOMPARE(lines[42], shownDir + QStringLiteral("sep.htm: \"a\uFFFDb\""));
    QCOMPARE(lines[43], shownDir + QStringLiteral("utf8.htm: \"na\u00EFve.htm\""));

    m_dialogs.saveAnswers = QStringList{QString::fromStdString(m_dir->path() + "exact.txt")};
    m_window->mnuSaveAs->trigger();
    // Taking the map into the box does not lose the held bytes: a save after it is still byte for
    // byte the run's.
    QCOMPARE(m_dir->read("exact.txt"), map + "\r\n");

    // Once edited, the box's text is saved as it stands, with CR LF line ends.
    QTextCursor cursor(m_window->txtMap->document());
    // The cursor goes to the very end, after the last line's end, so the typed text becomes a line
    // of its own.
    cursor.movePosition(QTextCursor::End);
    m_window->txtMap->setTextCursor(cursor);
    QTest::keyClicks(m_window->txtMap, QStringLiteral("end"));
    m_dialogs.saveAnswers = QStringList{QString::fromStdString(m_dir->path() + "edited.txt")};
    m_window->mnuSaveAs->trigger();
    // The box text is written as UTF-8, so the Latin-1 byte, the LF and the line separator come
    // out as the UTF-8 of the characters the box showed for them.
    std::string edited =
        dir + "latin.htm: \"caf\xC3\xA9.htm\"\r\n" + dir + "latin.htm: \"x\xE2\x90\x8Ay\"\r\n";
    for (int i = 0; i < 40; ++i)
        edited += dir + "many.htm: " + std::to_string(i) + "\r\n";
    edited += dir +
              "sep.htm: \"a\xEF\xBF\xBD"
              "b\"\r\n" +
              dir + "utf8.htm: \"na\xC3\xAFve.htm\"\r\nend\r\n";
    QCOMPARE(m_dir->read("edited.txt"), edited);
}

// Each link text is shown decoded from its own page's encoding, as a
// browser reads the page: declared, else UTF-8 when valid, else
// windows-1252; a page too long to hold whole is decided from its head.
// The saved map still holds the pages' bytes.
void TracewiseTest::linkTextsShowInTheirPagesEncodings()
{
    // bytes is the page as written, link what the saved map must hold for it, and shown the line's
    // text in the box.
    struct Page
    {
        const char *name;
        std::string bytes;
        std::string link;
        QString shown;
    };
    const std::string koi8 = "<meta charset=\"koi8-r\">";
    // e-long has 3 << 20 = 3,145,728 spaces before its link, yet the meta at its start still
    // decides the decoding. f-plain declares nothing, and its expected text is the windows-1252
    // reading.
    const std::vector<Page> pages = {
        {"a-koi8.htm", koi8 + "<a href=\"\xC1.htm\">", "\"\xC1.htm\"",
         QStringLiteral("\"\u0430.htm\"")},
        {"b-quotes.htm", "<a href=x title=\x93hi\x94>", "x title=\x93hi\x94",
         QStringLiteral("x title=\u201Chi\u201D")},
        {"c-euro.htm",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-15\">"
         "<a href=\"\xA4.htm\">",
         "\"\xA4.htm\"", QStringLiteral("\"\u20AC.htm\"")},
        {"d-utf8.htm", "<a href=\"na\xC3\xAFve.htm\">", "\"na\xC3\xAFve.htm\"",
         QStringLiteral("\"na\u00EFve.htm\"")},
        {"e-long.htm", koi8 + std::string(3 << 20, ' ') + "<a href=\"\xC1\">", "\"\xC1\"",
         QStringLiteral("\"\u0430\"")},
        {"f-plain.htm", "<a href=\"\xC1\">", "\"\xC1\"", QStringLiteral("\"\u00C1\"")},
    };
    for (const Page &page : pages)
        m_dir->write(std::string("enc/") + page.name, page.bytes);
    open(m_disk);
    QVERIFY(m_window->dirMap->setPath((m_start + QStringLiteral("/enc")).toStdString()));
    map(QStringLiteral("*.htm"), false);

    const std::string dir = m_dir->path() + "enc/";
    std::string map;
    for (const Page &page : pages)
        map += dir + page.name + ": " + page.link + "\r\n";
    // Held after the run, then taken into the box.
    auto *const view = m_window->findChild<HeldMapView *>();
    // The run leaves its lines held in a view drawn in the box's place.
    QVERIFY(view && view->isVisible());
    const QStringList lines = mapLines();
    // One line per page, in the order the a to f prefixes give.
    QCOMPARE(lines.size(), static_cast<qsizetype>(pages.size()));
    for (std::size_t i = 0; i < pages.size(); ++i)
        QCOMPARE(lines[static_cast<qsizetype>(i)], QString::fromStdString(dir + pages[i].name) +
                                                       QStringLiteral(": ") + pages[i].shown);

    m_dialogs.saveAnswers = QStringList{QString::fromStdString(m_dir->path() + "enc.txt")};
    m_window->mnuSaveAs->trigger();
    // The saved map holds each page's bytes as written, not what the box shows.
    QCOMPARE(m_dir->read("enc.txt"), map + "\r\n");

    // Find works on the characters shown.
    m_dialogs.inputAnswers = QStringList{QStringLiteral("\u20AC.htm")};
    m_window->mnuFind->trigger();
    // Find matches the characters shown, so a typed character finds a link whose page wrote it in
    // another encoding.
    QCOMPARE(m_window->txtMap->textCursor().selectedText(), QStringLiteral("\u20AC.htm"));
}

void TracewiseTest::saveAsRefusalsAndFailures()
{
    open(*m_faulty);
    // Before any run there is nothing to save: a warning, and no save dialog.
    m_window->mnuSaveAs->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1);
    QCOMPARE(m_dialogs.shown[0].text,
             QStringLiteral("Map a web-site first, then you can save the results !"));
    QCOMPARE(m_dialogs.shown[0].style, 48);
    QCOMPARE(m_dialogs.shown[0].title, QStringLiteral("Tracewise"));

    map(QStringLiteral("*.htm"), false);
    // A cancelled dialog writes nothing.
    const std::vector<std::string> names = m_dir->allNames();
    // No save answer is scripted here, so the dialog returns no name, and the file names must stay
    // as they were.
    m_dialogs.shown.clear();
    m_window->mnuSaveAs->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1);
    QVERIFY(m_dir->allNames() == names);

    const std::string target = m_dir->path() + "locked.txt";
    // Only this one path fails to write.
    m_faulty->failOn(Operation::Write, target, "Permission denied");
    m_dialogs.saveAnswers = QStringList{QString::fromStdString(target)};
    m_window->mnuSaveAs->trigger();
    const Shown failure = m_dialogs.shown.last();
    QCOMPARE(failure.kind, Shown::Message);
    QCOMPARE(failure.text, QStringLiteral("Cannot write file %1:\r\nPermission denied")
                               .arg(QString::fromStdString(target)));
    QCOMPARE(failure.style, 16);
    QCOMPARE(failure.title, QStringLiteral("Tracewise"));
    // The cursor comes back even when the write failed.
    QVERIFY(!QApplication::overrideCursor());
}

void TracewiseTest::heldMapShowsInTheBoxsPlaceUntilTurnedTo()
{
    std::string page;
    // 100 lines, so the view needs a scroll bar.
    for (int i = 0; i < 100; ++i)
        page += "<a href=" + std::to_string(i) + ">\r\n";
    m_dir->write("long/page.htm", page);
    open(m_disk);
    QVERIFY(m_window->dirMap->setPath((m_start + QStringLiteral("/long")).toStdString()));
    const QString line =
        QString::fromStdString(m_dir->path()) + QStringLiteral("long/page.htm: %1");
    QPlainTextEdit *const box = m_window->txtMap;
    // Gives the whole text line lying under a point in the box.
    const auto lineAt = [box](QPoint pos) {
        QTextCursor cursor = box->cursorForPosition(pos);
        cursor.movePosition(QTextCursor::StartOfLine);
        cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };

    // After a run the lines show in the box's place; the box holds nothing.
    map(QStringLiteral("*.htm"), false);
    auto *const view = m_window->findChild<HeldMapView *>();
    QVERIFY(view && view->isVisible());
    QCOMPARE(view->geometry(), box->geometry());
    QVERIFY(box->document()->isEmpty());
    QVERIFY(m_window->mnuSearch->isEnabled());
    QCOMPARE(view->verticalScrollBar()->maximum(), 100 - view->verticalScrollBar()->pageStep());
    view->verticalScrollBar()->setValue(50);

    // Turning to the box (focus, by Tab or click) puts the lines into it,
    // with the line that was at the top still at the top, and no undo of it.
    box->setFocus();
    // Focusing the box hides the view and takes the lines into the box.
    QVERIFY(view->isHidden());
    QCOMPARE(lineAt(QPoint(8, 8)), line.arg(50));
    // The take is no undo step, so an undo cannot empty the box of the map.
    QVERIFY(!box->document()->isUndoAvailable());
    QCOMPARE(mapLines().size(), 100);
    QCOMPARE(mapLines().value(99), line.arg(99));

    // The box kept the focus through the next run: a key typed into it goes
    // into the map, at the start.
    map(QStringLiteral("*.htm"), false);
    // The view covers the box again, while the box keeps its focus.
    QVERIFY(view->isVisible());
    QVERIFY(box->hasFocus());
    QTest::keyClicks(box, QStringLiteral("z"));
    QVERIFY(view->isHidden());
    QCOMPARE(mapLines().value(0), QStringLiteral("z") + line.arg(0));
    QCOMPARE(mapLines().size(), 100);

    // A press on a line puts the caret there, in the box, and a drag from
    // there selects: the moves and the release still come to the view, which
    // the press started in.
    map(QStringLiteral("*.htm"), false);
    QVERIFY(view->isVisible());
    // The two points lie in the middle of the third and fifth lines: margin plus 2.5 and 4.5 line
    // spacings. With a margin of 4 and a spacing of 16, y is 44 and 76.
    const int margin = static_cast<int>(box->document()->documentMargin());
    const int spacing = view->fontMetrics().lineSpacing();
    const QPoint third(20, margin + spacing * 5 / 2);
    const QPoint fifth(40, margin + spacing * 9 / 2);
    // The press starts in the view: it hides the view and puts the caret on that line in the box.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, third);
    QVERIFY(view->isHidden());
    QVERIFY(box->hasFocus());
    QTextCursor cursor = box->textCursor();
    cursor.movePosition(QTextCursor::StartOfLine);
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    QCOMPARE(cursor.selectedText(), line.arg(2));
    QTest::mouseMove(view->viewport(), fifth);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, fifth);
    // The selection runs from the press to the release, both mapped in the box, which has the
    // view's geometry.
    QCOMPARE(box->textCursor().selectionStart(), box->cursorForPosition(third).position());
    QCOMPARE(box->textCursor().selectionEnd(), box->cursorForPosition(fifth).position());

    // A right click shows the box's own menu there, the map in the box.
    map(QStringLiteral("*.htm"), false);
    QString menuShown;
    // Collects the popup's items and then closes it, since the menu's own loop would hold the
    // test; 100 ms leaves time for it to open.
    QTimer::singleShot(100, [&menuShown] {
        QWidget *const menu = QApplication::activePopupWidget();
        if (menu == nullptr)
            return;
        const QList<QAction *> items = menu->actions();
        for (const QAction *item : items)
            menuShown += item->text() + u'|';
        menu->close();
    });
    // As the windowing system does: the press, then the menu request.
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, third);
    // The menu request is sent by hand after the press, in the order the windowing system uses.
    QContextMenuEvent asked(QContextMenuEvent::Mouse, third, view->viewport()->mapToGlobal(third));
    QApplication::sendEvent(view->viewport(), &asked);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, third);
    // Waits for the timer to find the menu.
    QTRY_VERIFY(!menuShown.isEmpty());
    QVERIFY2(menuShown.contains(QStringLiteral("Select All")), qPrintable(menuShown));
    QVERIFY(view->isHidden());
    QCOMPARE(mapLines().size(), 100);

    // A run without links leaves nothing held and nothing covering the box.
    map(QStringLiteral("*.txt"), false);
    // No file in long matches *.txt, so nothing is held and the view stays hidden.
    QVERIFY(view->isHidden());
}

void TracewiseTest::findAndFindAgain()
{
    open(m_disk);
    // Before any run, Find refuses with a warning.
    m_window->mnuFind->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1);
    QCOMPARE(m_dialogs.shown[0].text, QStringLiteral("Map a site first ! Nothing to search !"));
    QCOMPARE(m_dialogs.shown[0].style, 48);
    QCOMPARE(m_dialogs.shown[0].title, QStringLiteral("Error"));

    m_dialogs.shown.clear();
    // Before any Find, Find Again refuses too.
    m_window->mnuAgain->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1);
    QCOMPARE(m_dialogs.shown[0].text, QStringLiteral("You have to 'Find' something first !"));
    QCOMPARE(m_dialogs.shown[0].style, 48);
    QCOMPARE(m_dialogs.shown[0].title, QStringLiteral("Error ! - and it sure is not mine !"));

    map(QStringLiteral("*.htm"), true);
    m_dialogs.shown.clear();
    // The search text is in the tree map's two top.htm lines, in "A/a.htm" and "B/b.htm".
    m_dialogs.inputAnswers = QStringList{QStringLiteral(".htm\"")};
    // Find searches the map the run left held: the box takes it first.
    m_window->mnuFind->trigger();
    const QString text = m_window->txtMap->toPlainText();
    QCOMPARE(m_dialogs.shown.size(), 1);
    QCOMPARE(m_dialogs.shown[0].kind, Shown::Input);
    QCOMPARE(m_dialogs.shown[0].text, QStringLiteral("Enter a URL or a text you want to find"));
    QCOMPARE(m_dialogs.shown[0].title, QStringLiteral("Tracewise - Search"));
    QCOMPARE(m_state.FindText, QStringLiteral(".htm\""));
    // Positions are 1-based: the index of the hit plus one.
    const qint64 first = text.indexOf(QStringLiteral(".htm\"")) + 1;
    const qint64 second = text.indexOf(QStringLiteral(".htm\""), first) + 1;
    QCOMPARE(m_state.MapFindPos, first);
    QCOMPARE(m_window->txtMap->textCursor().selectedText(), QStringLiteral(".htm\""));

    // F3 goes on from the last hit, then finds nothing, then starts over.
    const QList<qint64> steps = {second, 0, first};
    // F3 from first finds second; after second there is none, so 0; the next F3 starts over and
    // lands on first.
    for (const qint64 expected : steps) {
        // F3 goes to the window, where Find Again's shortcut takes it.
        QTest::keyClick(m_window, Qt::Key_F3);
        QCOMPARE(m_state.MapFindPos, expected);
    }

    // A cancelled Find empties the Find text; Find Again then refuses.
    m_dialogs.shown.clear();
    // No answer is scripted, so the input box returns nothing.
    m_window->mnuFind->trigger();
    QVERIFY(m_state.FindText.isEmpty());
    m_window->mnuAgain->trigger();
    QCOMPARE(m_dialogs.messages().value(0).text,
             QStringLiteral("You have to 'Find' something first !"));
}

void TracewiseTest::findTextIsSharedWithTheMainWindow()
{
    open(m_disk);
    map(QStringLiteral("*.htm"), true);
    // From position 1, Find Again finds the first "deep" after it.
    m_state.MapFindPos = 1;
    // The main window's Find sets the one Find text and its own position.
    m_state.FindText = QStringLiteral("deep");
    // The main window's own position must stay 40 through this window's searches.
    m_state.DisplayFindPos = 40;

    m_window->mnuAgain->trigger();
    const QString text = m_window->txtMap->toPlainText();
    QCOMPARE(m_state.MapFindPos, text.indexOf(QStringLiteral("deep")) + 1);
    QCOMPARE(m_state.DisplayFindPos, 40);

    // And this window's Find changes what the main window looks for.
    m_dialogs.inputAnswers = QStringList{QStringLiteral("b.htm")};
    m_window->mnuFind->trigger();
    QCOMPARE(m_state.FindText, QStringLiteral("b.htm"));
    QCOMPARE(m_state.DisplayFindPos, 40);
}

void TracewiseTest::exitManualAndAbout()
{
    open(m_disk);
    m_window->mnuManual->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1);
    // The manual text is shown as a message, with this style and title.
    QCOMPARE(m_dialogs.shown[0].text, tracewiseManualText());
    QCOMPARE(m_dialogs.shown[0].style, 64);
    QCOMPARE(m_dialogs.shown[0].title, QStringLiteral("Tracewise"));

    m_window->mnAbout->trigger();
    QWidget *about = nullptr;
    // The About window is a top-level window of its own, so it is looked for among those, by
    // object name, and must be visible.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("frmAboutTracewise") && window->isVisible())
            about = window;
    QVERIFY(about);
    QVERIFY(!about->isModal());

    m_window->mnuExit->trigger();
    // Exit asks the dialog service to end the process exactly once, and the window then deletes
    // itself.
    QCOMPARE(m_dialogs.endProcessCalls, 1);
    QTRY_VERIFY(!m_window);
}

QTEST_MAIN(TracewiseTest)
#include "tracewise_test.moc"
