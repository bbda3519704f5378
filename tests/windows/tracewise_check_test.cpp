// The link mapper's Check menu driven as a user would: broken links, orphan
// pages and the links to a page listed in the map box in the map's form,
// the counters and their labels during a check and back for a map, Find and
// Save As on a check's lines, the menu off during a run.
#include "platform/fs/posix_file_services.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_server.h"
#include "tools/about_windows.h"
#include "tools/frm_tracewise.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QtTest>

#include <memory>

using Shown = testsupport::ScriptedDialogs::Shown;

// init() gives each slot a fresh site, script and state, and open() builds the window on the file
// services a slot passes in. cleanup() deletes the window before the files it was built on go.
class TracewiseCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checkMenuAndItems();
    void brokenLinksListedWithTheirCounters_data();
    void brokenLinksListedWithTheirCounters();
    void brokenLinksShowInTheirPagesEncodings();
    void findAndSaveAsWorkOnACheck();
    void aMapRunShowsTheMapsLabelsAgain();
    void orphanPages();
    void linksToThePageAskedFor();
    void linksToThePageOfTheLineInHand();
    void linksToAPageWhoseNameTheBoxCannotGiveBack_data();
    void linksToAPageWhoseNameTheBoxCannotGiveBack();
    void emptyPatternIsRefused();
    void checkMenuIsOffDuringARun();
    void externalLinksAreAskedOfTheWeb();

private:
    void open(engine::FileServices &files);
    QStringList mapLines() const;
    QString path(const char *relative) const { return m_top + QLatin1String(relative); }

    // Remade by init() before each slot and removed by cleanup() after the window, so each slot
    // starts from the same pages.
    std::unique_ptr<testsupport::TempDir> m_dir;
    platform::PosixFileServices m_disk;
    testsupport::ScriptedDialogs m_dialogs;
    AppState m_state;
    // A QPointer reads null once the window has deleted itself, and deleting null does nothing, so
    // cleanup() can always delete through it.
    QPointer<frmTracewise> m_window;
    QString m_top; // ending in the separator
};

// Counted for directory mode: index.htm has two local links (a.htm and the img) and one http link,
// a.htm two, and lone.htm one. That makes 5 local links in 3 pages, of which index.htm#nowhere,
// A.HTM and /img/gone.gif are broken. sub/deep.htm joins only in tree mode.
void TracewiseCheckTest::init()
{
    m_dir = std::make_unique<testsupport::TempDir>();
    m_dir->write("index.htm", "<a href=\"a.htm\">\n<img src=\"/img/gone.gif\">\n"
                              "<a href=\"http://example.com/\">\n");
    m_dir->write("a.htm", "<a href=\"index.htm#nowhere\"><a href=\"A.HTM\">\n");
    m_dir->write("lone.htm", "<a href=\"a.htm\">\n");
    m_dir->write("sub/deep.htm", "<a href=\"../a.htm\"><a href=\"../missing.htm\">\n");
    // These members outlive each slot, so they are reset too. A script answer or a recorded dialog
    // left by the previous slot would otherwise be used or counted here.
    m_dialogs = testsupport::ScriptedDialogs();
    m_state = AppState();
    // The temporary directory's path ends in the separator, so m_top plus a relative name is a
    // full file name, as path() relies on.
    m_top = QString::fromStdString(m_dir->path());
}

void TracewiseCheckTest::cleanup()
{
    // The window goes first because it was built on these files and on m_disk.
    delete m_window;
    unloadAboutWindows();
    m_dir.reset();
}

void TracewiseCheckTest::open(engine::FileServices &files)
{
    // The start directory is passed without its trailing separator. files is what the window reads
    // through: the disk itself, or a faulty wrapper around it.
    m_window = new frmTracewise(m_state, m_dialogs, files, m_top.chopped(1).toStdString());
    m_window->show();
    m_window->activateWindow();
    // The keyboard tests need this: an Alt shortcut or a focused box reacts only once the window
    // is active.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

QStringList TracewiseCheckTest::mapLines() const
{
    // After a run the check's lines are held outside the box; taking them in first is what makes
    // toPlainText() return them.
    m_window->takeMapIntoBox();
    QStringList lines = m_window->txtMap->toPlainText().split(u'\n');
    // Every line ends in a line end, so the split leaves one empty string at the end, which is
    // dropped. An empty map gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TracewiseCheckTest::checkMenuAndItems()
{
    open(m_disk);
    QCOMPARE(m_window->mnuCheck->title(), QStringLiteral("&Check"));
    QCOMPARE(m_window->mnuCheck->objectName(), QStringLiteral("mnuCheck"));
    // The four actions must be the menu's whole content, in this order.
    QCOMPARE(m_window->mnuCheck->actions(),
             (QList<QAction *>{m_window->mnuBrokenLinks, m_window->mnuOrphanPages,
                               m_window->mnuLinksHere, m_window->mnuExternalLinks}));
    QCOMPARE(m_window->mnuBrokenLinks->text(), QStringLiteral("&Broken Links"));
    QCOMPARE(m_window->mnuOrphanPages->text(), QStringLiteral("&Orphan Pages"));
    QCOMPARE(m_window->mnuLinksHere->text(), QStringLiteral("&Links to This Page..."));
    QCOMPARE(m_window->mnuExternalLinks->text(), QStringLiteral("Check &External Links"));
    QCOMPARE(m_window->mnuExternalLinks->objectName(), QStringLiteral("mnuExternalLinks"));
    QVERIFY(m_window->mnuCheck->menuAction()->isEnabled());
    // Alt+C stays the Cancel button's, as the design gives it.
    m_window->txtExtension->setFocus();
    // Alt+C is pressed in the pattern box, and C is also the mnemonic of the Check menu's title.
    // The window must hide as Cancel does, and QTRY_VERIFY waits for this, since hiding may go
    // through the event loop.
    QTest::keyClick(m_window->txtExtension, Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(!m_window->isVisible());
}

void TracewiseCheckTest::brokenLinksListedWithTheirCounters_data()
{
    // Worked counts per row. Directory: 5 local links in 3 pages, 3 of them broken. Tree:
    // sub/deep.htm adds ../a.htm and ../missing.htm, giving 7 links, 4 broken and 4 pages. The
    // http link of index.htm is not among the links checked.
    QTest::addColumn<bool>("tree");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("counters"); // links, broken, pages
    const QStringList top = {
        "a.htm: index.htm#nowhere (line 1: no such anchor)",
        "a.htm: A.HTM (line 1: letter case differs)",
        "index.htm: /img/gone.gif (line 2: no such file)",
    };
    // The lines come page by page, a.htm before index.htm, and a page's lines keep their order in
    // the page.
    QTest::newRow("directory") << false << top << QStringList{"5", "3", "3"};
    QTest::newRow("tree") << true
                          << (top + QStringList{"sub/deep.htm: ../missing.htm (line 1: no such "
                                                "file)"})
                          << QStringList{"7", "4", "4"};
}

void TracewiseCheckTest::brokenLinksListedWithTheirCounters()
{
    QFETCH(bool, tree);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, counters);
    open(m_disk);
    (tree ? m_window->optTree : m_window->optDirectory)->click();
    // The check runs in whichever mode the option buttons were clicked to, so the click goes
    // through the button as a user's would.
    m_window->mnuBrokenLinks->trigger();

    QStringList expected;
    // The check writes each page by its full path, so the top directory is put before every
    // expected line.
    for (const QString &line : lines)
        expected.append(m_top + line);
    QCOMPARE(mapLines(), expected);
    QCOMPARE(m_window->lblLinkCounter->text(), counters[0]);
    QCOMPARE(m_window->lblFileWithFound->text(), counters[1]);
    QCOMPARE(m_window->lblFileCounter->text(), counters[2]);
    QCOMPARE(m_window->Label5->text(), QStringLiteral("links checked,"));
    QCOMPARE(m_window->Label4->text(), QStringLiteral("bad."));
    QCOMPARE(m_window->Label6->text(), QStringLiteral("files checked"));
    // Every label in the window must show its whole caption in its width with the current font,
    // since a check swaps some captions for longer ones.
    for (QLabel *label : m_window->findChildren<QLabel *>())
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->objectName()));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tracewise"));

    QCOMPARE(m_dialogs.shown.size(), 1);
    const Shown &summary = m_dialogs.shown.first();
    // Exactly one dialog, the summary, with this style value. For the directory row its text reads
    // "3 broken links were found in 5 links of 3 pages checked." Its second line counts the one
    // http link of index.htm.
    QCOMPARE(summary.style, 64);
    QCOMPARE(summary.title, QStringLiteral("Tracewise"));
    QCOMPARE(summary.text,
             QStringLiteral("%1 broken links were found in %2 links of %3 pages checked.\r\n"
                            "1 external links were counted, not followed.")
                 .arg(counters[1], counters[0], counters[2]));
}

// A broken link shows as its page writes it, decoded from the page's own
// encoding; the saved list keeps the pages' bytes.
void TracewiseCheckTest::brokenLinksShowInTheirPagesEncodings()
{
    // Three pages in a subdirectory, written as raw bytes. One declares its charset in a meta tag
    // and two declare none. Each links to a file that does not exist, so each gives one
    // broken-link line.
    m_dir->write("enc/a-koi8.htm", "<meta charset=koi8-r><a href=\"\xF0\xD2\xC9.htm\">");
    m_dir->write("enc/b-1252.htm", "<a href=\"caf\xE9.htm\">");
    m_dir->write("enc/c-utf8.htm", "<a href=\"na\xC3\xAFve.htm\">");
    open(m_disk);
    // Pointing the directory list at enc keeps the site's other pages out of this check.
    QVERIFY(m_window->dirMap->setPath(m_top.toStdString() + "enc"));
    m_window->mnuBrokenLinks->trigger();

    const QString dir = m_top + QStringLiteral("enc/");
    // The expected lines hold the characters each page's encoding makes of its link bytes, so a
    // page decoded the wrong way fails the compare.
    QCOMPARE(mapLines(),
             (QStringList{dir + QStringLiteral("a-koi8.htm: \u041F\u0440\u0438.htm (line 1: no "
                                               "such file)"),
                          dir + QStringLiteral("b-1252.htm: caf\u00E9.htm (line 1: no such file)"),
                          dir + QStringLiteral("c-utf8.htm: na\u00EFve.htm (line 1: no such "
                                               "file)")}));
    m_dialogs.saveAnswers = QStringList{m_top + QStringLiteral("broken.txt")};
    m_window->mnuSaveAs->trigger();
    const std::string top = m_dir->path() + "enc/";
    // The saved file must instead hold each page's own bytes, not a re-encoding of what the box
    // shows. Each line ends in CR LF, with one more CR LF after the last.
    QCOMPARE(m_dir->read("broken.txt"),
             top + "a-koi8.htm: \xF0\xD2\xC9.htm (line 1: no such file)\r\n" + top +
                 "b-1252.htm: caf\xE9.htm (line 1: no such file)\r\n" + top +
                 "c-utf8.htm: na\xC3\xAFve.htm (line 1: no such file)\r\n\r\n");
}

void TracewiseCheckTest::findAndSaveAsWorkOnACheck()
{
    open(m_disk);
    m_window->mnuBrokenLinks->trigger();
    // The Search menu is off until there is something to search, and a check's lines must turn it
    // on just as a Map run's do.
    QVERIFY(m_window->mnuSearch->isEnabled());
    // The scripted answer is what the Find input box returns; the hit is then selected in the box.
    m_dialogs.inputAnswers = {QStringLiteral("letter case")};
    m_window->mnuFind->trigger();
    QCOMPARE(m_window->txtMap->textCursor().selectedText(), QStringLiteral("letter case"));

    const std::string saved = m_dir->path() + "saved.txt";
    m_dialogs.saveAnswers = {QString::fromStdString(saved)};
    m_window->mnuSaveAs->trigger();
    // Save As writes the check's three lines, each ending in CR LF, and then one more CR LF.
    QCOMPARE(QString::fromStdString(m_dir->read("saved.txt")),
             path("a.htm") + ": index.htm#nowhere (line 1: no such anchor)\r\n" + path("a.htm") +
                 ": A.HTM (line 1: letter case differs)\r\n" + path("index.htm") +
                 ": /img/gone.gif (line 2: no such file)\r\n\r\n");
}

void TracewiseCheckTest::aMapRunShowsTheMapsLabelsAgain()
{
    open(m_disk);
    // The check runs first, so the Map run must put back what the check changed: the three
    // captions, the link counter's accessible name and the counts.
    m_window->mnuBrokenLinks->trigger();
    m_window->cmdMap->click();
    QCOMPARE(m_window->Label5->text(), QStringLiteral("Links found in"));
    QCOMPARE(m_window->Label4->text(), QStringLiteral("files."));
    QCOMPARE(m_window->Label6->text(), QStringLiteral("files searched"));
    QCOMPARE(m_window->lblLinkCounter->accessibleName(), QStringLiteral("Links found"));
    // The map counts a tags: 2 in index.htm, 2 in a.htm and 1 in lone.htm make 5. The img src of
    // index.htm is not among them.
    QCOMPARE(m_window->lblLinkCounter->text(), QStringLiteral("5"));
    QCOMPARE(m_window->lblFileWithFound->text(), QStringLiteral("3"));
    QCOMPARE(m_window->lblFileCounter->text(), QStringLiteral("3"));
    // A map line shows the link as the page writes it, quotes included, with no line number or
    // reason as a check's lines have.
    QCOMPARE(mapLines().first(), path("a.htm") + ": \"index.htm#nowhere\"");
}

void TracewiseCheckTest::orphanPages()
{
    open(m_disk);
    m_window->optTree->click();
    // Tree mode, so sub/deep.htm is among the pages looked at.
    m_window->mnuOrphanPages->trigger();
    // index.htm is the root's index page; deep.htm has no link to it either.
    QCOMPARE(mapLines(), (QStringList{path("lone.htm") + ": (no other page links here)",
                                      path("sub/deep.htm") + ": (no other page links here)"}));
    // The orphan count closes the summary after an empty line. The summary is the last dialog
    // shown, so the check only looks there.
    QVERIFY(m_dialogs.shown.last().text.endsWith(
        QStringLiteral("\r\n\r\n2 pages have no link from another page.")));
}

void TracewiseCheckTest::linksToThePageAskedFor()
{
    open(m_disk);
    m_window->optTree->click();
    // a.htm is what the input box returns. In the tree, index.htm, lone.htm and sub/deep.htm link
    // to it, deep.htm through ../a.htm. a.htm's own A.HTM is not listed.
    m_dialogs.inputAnswers = {QStringLiteral("a.htm")};
    m_window->mnuLinksHere->trigger();
    QCOMPARE(m_dialogs.shown.first().kind, Shown::Input);
    QCOMPARE(m_dialogs.shown.first().title, QStringLiteral("Tracewise - Links to This Page"));
    QCOMPARE(mapLines(), (QStringList{path("index.htm") + ": a.htm (line 1)",
                                      path("lone.htm") + ": a.htm (line 1)",
                                      path("sub/deep.htm") + ": ../a.htm (line 1)"}));
    QVERIFY(m_dialogs.shown.last().text.endsWith(QStringLiteral("3 links lead to ") +
                                                 path("a.htm") + "."));

    // A cancelled input box runs nothing.
    m_dialogs.shown.clear();
    // The box is emptied first, so that lines from a search run in spite of the cancel would show.
    m_window->txtMap->clear();
    m_window->mnuLinksHere->trigger();
    // No answer is left in the script for this second input box. The one dialog is that box
    // itself, and no summary follows it.
    QCOMPARE(m_dialogs.shown.size(), 1);
    QVERIFY(m_window->txtMap->toPlainText().isEmpty());
}

void TracewiseCheckTest::linksToThePageOfTheLineInHand()
{
    open(m_disk);
    m_window->mnuBrokenLinks->trigger();
    // The check's lines go into the box first, so the cursor can be put in them.
    m_window->takeMapIntoBox();
    // The cursor on the third line, that of index.htm.
    QTextCursor cursor = m_window->txtMap->textCursor();
    // The cursor goes onto index.htm's line, at its link text. The page is taken from that line,
    // so no input box is asked for.
    cursor.setPosition(m_window->txtMap->toPlainText().indexOf(QStringLiteral("/img/gone")));
    m_window->txtMap->setTextCursor(cursor);
    m_dialogs.shown.clear();
    m_window->mnuLinksHere->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1); // the summary only: no input box
    // The one page linking to index.htm is a.htm, through index.htm#nowhere. The window is in
    // directory mode, so nothing below the top is searched.
    QCOMPARE(mapLines(), (QStringList{path("a.htm") + ": index.htm#nowhere (line 1)"}));

    // At the very start of the box: its first line, that of a.htm.
    cursor = m_window->txtMap->textCursor();
    // Position 0 lies on the box's first line, which is a.htm's. In directory mode its links come
    // only from index.htm and lone.htm, not sub/deep.htm.
    cursor.setPosition(0);
    m_window->txtMap->setTextCursor(cursor);
    m_window->mnuLinksHere->trigger();
    QCOMPARE(mapLines(), (QStringList{path("index.htm") + ": a.htm (line 1)",
                                      path("lone.htm") + ": a.htm (line 1)"}));
}

void TracewiseCheckTest::linksToAPageWhoseNameTheBoxCannotGiveBack_data()
{
    // In both rows the page's name cannot be read back from the box. to.htm reaches the page by a
    // link spelled differently from the name: percent-encoded, or with a leading ./.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("link");
    // The box shows "caf\xE9.htm", which as typed text is other bytes.
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9.htm") << QByteArray("caf%E9.htm");
    // The box's line reads "DIR/a: b.htm: ...", which splits at the wrong ": ".
    QTest::newRow("holding ': '") << QByteArray("a: b.htm") << QByteArray("./a: b.htm");
}

void TracewiseCheckTest::linksToAPageWhoseNameTheBoxCannotGiveBack()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, link);
    // The named page holds one broken link, so the check writes one line for it; to.htm is the one
    // page linking to it.
    m_dir->write(name.toStdString(), "<a href=\"gone.htm\">\n");
    m_dir->write("to.htm", "<a href=\"" + link.toStdString() + "\">\n");
    open(m_disk);
    m_window->mnuBrokenLinks->trigger();
    m_window->takeMapIntoBox();
    const QString text = m_window->txtMap->toPlainText();
    const qsizetype at = text.indexOf(QStringLiteral(": gone.htm (line 1"));
    QVERIFY(at > 0);
    QTextCursor cursor = m_window->txtMap->textCursor();
    cursor.setPosition(static_cast<int>(at));
    m_window->txtMap->setTextCursor(cursor);
    m_dialogs.shown.clear();
    m_window->mnuLinksHere->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1); // the line's page was taken: no input box
    // Finding to.htm's link means the right page was taken for the line, though its name cannot be
    // read back out of the box.
    QCOMPARE(mapLines(),
             QStringList{path("to.htm") + ": " + QString::fromUtf8(link) + " (line 1)"});
    QVERIFY(m_dialogs.shown.last().text.contains(QStringLiteral("1 links lead to ")));
}

void TracewiseCheckTest::emptyPatternIsRefused()
{
    open(m_disk);
    // A pattern of a separator and spaces holds no file type, so the check refuses it as it would
    // an empty one.
    m_window->txtExtension->setText(QStringLiteral(" ; "));
    m_window->mnuBrokenLinks->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1);
    QCOMPARE(m_dialogs.shown.first().text,
             QStringLiteral("What file types do you want to check ?"));
    // The refusal carries style 0. Nothing runs: the labels keep the Map captions they started
    // with.
    QCOMPARE(m_dialogs.shown.first().style, 0);
    QCOMPARE(m_window->Label5->text(), QStringLiteral("Links found in"));
}

void TracewiseCheckTest::checkMenuIsOffDuringARun()
{
    // Wraps the disk so that a hook runs before each file operation, while the real reads still
    // happen.
    testsupport::FaultyFileServices faulty(m_disk);
    open(faulty);
    QList<bool> enabled;
    // Runs inside a run at each page read. It records whether the Check menu is enabled, requires
    // the override cursor, and tries to close the window, which must stay open.
    faulty.before = [&](const char *operation, const std::string &) {
        const std::string name = operation;
        if (name != "readFile" && name != "readChunks")
            return;
        enabled.append(m_window->mnuCheck->isEnabled());
        QVERIFY(QApplication::overrideCursor());
        m_window->close();
        QVERIFY(m_window->isVisible());
    };
    // Both a check and a Map run pass through the hook, so the menu must be off during either.
    m_window->mnuBrokenLinks->trigger();
    m_window->cmdMap->click();
    // Cleared before the asserts, so no later file operation calls a lambda holding this
    // function's locals.
    faulty.before = nullptr;
    // A run that read no file would pass the next line without testing anything, so at least one
    // recorded state is required.
    QVERIFY(!enabled.isEmpty());
    QVERIFY(!enabled.contains(true));
    QVERIFY(m_window->mnuCheck->isEnabled());
}

// The tests' web server, on 127.0.0.1, is the proxy of every host the pages
// name; a cache of the test's own.
void TracewiseCheckTest::externalLinksAreAskedOfTheWeb()
{
    testsupport::WebServer server(ORVANE_WEB_SERVER);
    const testsupport::TempDir cache;
    const QByteArray proxy = QByteArray::fromStdString(server.proxy());
    // Both spellings are set because programs differ in which case they read. Every one of them
    // points at the test server.
    const char *const variables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                     "ALL_PROXY"};
    for (const char *variable : variables)
        qputenv(variable, proxy);
    // An empty no_proxy lets no host bypass the proxy, so example.com goes through the local
    // server as well.
    qputenv("no_proxy", "");
    // The cache goes into a temporary directory. No cache from elsewhere is read, which the "0
    // from the cache" below relies on, and the file it writes is checked at the end.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.path()));
    m_dir->write("web.htm", "<a href=\"http://example.test/missing\">\n"
                            "<a href=\"http://example.test/ok\">\n"
                            "<a href=\"http://example.test/r/301/ok\">\n");
    // Rewrites a.htm with one web link, the same address as one of web.htm's, and one local link,
    // to index.htm.
    m_dir->write("a.htm", "<a href=\"http://example.test/ok\"><a href=\"index.htm\">\n");
    open(m_disk);
    // Directory mode: index.htm, a.htm, lone.htm and web.htm make the 4 pages checked.
    m_window->optDirectory->click();
    m_window->mnuExternalLinks->trigger();
    // The log is read and the variables removed before any assert. A failing QCOMPARE returns at
    // once and would leave the environment changed for the next test.
    const QString log = QString::fromStdString(server.log());
    for (const char *variable : variables)
        qunsetenv(variable);
    qunsetenv("no_proxy");
    qunsetenv("XDG_CACHE_HOME");

    // Only broken entries and moves are listed: /ok answers, and the 301 line names where it
    // moved.
    QCOMPARE(mapLines(),
             (QStringList{path("index.htm: /img/gone.gif (line 2: no such file)"),
                          path("index.htm: http://example.com/ (line 3: HTTP 404)"),
                          path("web.htm: http://example.test/missing (line 1: HTTP 404)"),
                          path("web.htm: http://example.test/r/301/ok (line 3: moved permanently "
                               "to http://example.test/ok)")}));
    // Local links and web addresses; broken local links and addresses.
    QCOMPARE(m_window->lblLinkCounter->text(), QStringLiteral("8"));
    // 3 = the broken /img/gone.gif plus the two addresses answering 404. The move is reported
    // apart. The link counter's 8 is 4 local links plus 4 distinct web addresses.
    QCOMPARE(m_window->lblFileWithFound->text(), QStringLiteral("3"));
    QCOMPARE(m_dialogs.shown.size(), 1);
    // 5 web links: example.com in index.htm, three in web.htm, and /ok again in a.htm. /ok counts
    // once among the 4 addresses.
    QCOMPARE(m_dialogs.shown.first().text,
             QStringLiteral("1 broken links were found in 4 links of 4 pages checked.\r\n"
                            "2 of 5 web links are broken, 1 moved permanently (4 addresses, 0 "
                            "from the cache)."));
    // Each address once, example.com among them: through the proxy.
    QCOMPARE(log.count(QStringLiteral("\"path\": \"/ok\"")), 2); // itself, and the move's end
    // One request per address in a run. The two for /ok are the one for the address itself and the
    // one that follows the move to it.
    QCOMPARE(log.count(QStringLiteral("\"path\": \"/missing\"")), 1);
    QCOMPARE(log.count(QStringLiteral("\"host\": \"example.com\"")), 1);
    // The results were stored under the temporary XDG_CACHE_HOME.
    QVERIFY(QFile::exists(QString::fromStdString(cache.path() + "orvane/web-links")));
}

QTEST_MAIN(TracewiseCheckTest)
#include "tracewise_check_test.moc"
