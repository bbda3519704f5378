// The main window's display: loading a selected file, the highlight of the
// old text, Find and Find Again (and the text finder under them), and Save
// Display As.
#include "app/app_state.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/text_finder.h"
#include "tests/support/faulty_file_services.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16_bytes.h"
#include "tools/frm_tracewise.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

#include <memory>

namespace {

// fromStdString reads the bytes as UTF-8; it is used here for paths and ASCII file names.
QString qs(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// units in UTF-16 bytes, in either byte order; a byte order mark is among
// the units where a case has one.
QByteArray utf16(std::u16string_view units, bool bigEndian)
{
    // Wraps the helper's std::string in a QByteArray so rows can be compared with what save()
    // reads back.
    return QByteArray::fromStdString(testsupport::utf16(units, bigEndian, false));
}

// The title expected on the window's message boxes and on its question.
const QString programTitle = QStringLiteral("Orvane Multi-Replacement Utility");
// Compared character for character in failurePath, CR LF included.
const QString loadFailure =
    QStringLiteral("An error occured while loading this file !\r\nFile may be too long !");

// One main window over a fresh file directory and settings directory. Members are built in
// declaration order, so real exists before files wraps it. The window is declared last, so it is
// destroyed before the objects it was given.
struct Program
{
    testsupport::TempDir dir;
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices real;
    // Wraps real; failOn makes a chosen operation on a chosen path fail with a given reason.
    testsupport::FaultyFileServices files{real};
    // Built in the constructor body, because its file path comes from config.
    std::unique_ptr<platform::RecentDirsStore> store;
    testsupport::QuietShell shell;
    std::unique_ptr<Form1> window;

    Program()
    {
        store = std::make_unique<platform::RecentDirsStore>(config.filePath("orvane.ini"));
        window = std::make_unique<Form1>(state, dialogs, files, *store, shell);
        // Points the file list at the temporary directory so that select can find the files it
        // writes there.
        window->dirList->setPath((qs(dir.path())).toStdString());
    }

    // Writes a file, adds it to the selection by hand and chooses its entry.
    std::string select(const std::string &name, const std::string &bytes)
    {
        // Refreshing makes the list show the file just written; without it, findItems would find
        // nothing.
        const std::string path = dir.write(name, bytes);
        window->filList->refresh();
        const QList<QListWidgetItem *> items =
            window->filList->findItems(qs(name), Qt::MatchExactly);
        // An empty path comes back, with nothing added, when the name does not appear in the list.
        if (items.isEmpty())
            return {};
        window->filList->setCurrentItem(items.first());
        // Adds the current file list entry to lstSelected; the last row is then chosen because it
        // is the new entry. Loading is left to pressKeyInList.
        window->filList_DblClick();
        window->lstSelected->setCurrentRow(window->lstSelected->count() - 1);
        return path;
    }

    // Return in the selection list loads the chosen entry into the display.
    void pressKeyInList() { QTest::keyClick(window->lstSelected, Qt::Key_Return); }

    // toRawText keeps U+2029 between blocks instead of turning it into a newline, so rows can tell
    // paragraph breaks from a file's own U+2028.
    QString display() const { return window->txtDisplay->document()->toRawText(); }

    // Saves through the scripted dialog; the file's bytes, or "<none>".
    QByteArray save()
    {
        // The directory path is joined without a separator, so it already ends with one.
        const QString target = qs(dir.path()) + QStringLiteral("saved.out");
        QFile::remove(target);
        // The scripted save dialog answers with this path. With nothing queued, the dialog counts
        // as cancelled.
        dialogs.saveAnswers << target;
        window->mnuSaveAs->trigger();
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArrayLiteral("<none>");
        return file.readAll();
    }

    // Returns the start and length of the selection in document positions, where a block break
    // counts as one.
    QPair<int, int> selection() const
    {
        const QTextCursor cursor = window->txtDisplay->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }
};

} // namespace

class DisplayTest : public QObject
{
    Q_OBJECT

private slots:
    // Every saved row ends in CR LF CR LF: the display's last paragraph break and one more. Lone
    // LFs are written back as LF, while a lone CR comes back as CR LF. For example, "a\rb" is
    // shown as a, break, b, break, and saved as "a\r\nb\r\n\r\n".
    void loadShowsLinesAndSaveGivesThemBack_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("display"); // raw: U+2029 breaks paragraphs
        QTest::addColumn<QByteArray>("saved");

        const QString ps(QChar(0x2029));
        const QString ls(QChar(0x2028));
        // Whether or not the last line is terminated, the display and the saved bytes are the
        // same.
        QTest::newRow("CR LF lines") << QByteArray("one\r\ntwo\r\n") << "one" + ps + "two" + ps
                                     << QByteArray("one\r\ntwo\r\n\r\n");
        QTest::newRow("no final terminator") << QByteArray("one\r\ntwo") << "one" + ps + "two" + ps
                                             << QByteArray("one\r\ntwo\r\n\r\n");
        QTest::newRow("lone LF shows as a break")
            << QByteArray("a\nb\r\nc") << "a" + ps + "b" + ps + "c" + ps
            << QByteArray("a\nb\r\nc\r\n\r\n");
        // A final lone LF is followed by an empty last line, so the display gets a second break at
        // the end. The save keeps both LFs and then adds the two CR LFs.
        QTest::newRow("LF-only file")
            << QByteArray("a\nb\n") << "a" + ps + "b" + ps + ps << QByteArray("a\nb\n\r\n\r\n");
        QTest::newRow("lone CR ends a line")
            << QByteArray("a\rb") << "a" + ps + "b" + ps << QByteArray("a\r\nb\r\n\r\n");
        // The bytes are not valid UTF-8 and nothing is declared, so each byte is read as one
        // windows-1252 character and the save writes the same bytes back.
        QTest::newRow("windows-1252, undeclared")
            << QByteArray("Caf\xe9\xa0\x93q\x94 \x80\r\n")
            << QStringLiteral("Caf\u00e9\u00a0\u201cq\u201d \u20ac") + ps
            << QByteArray("Caf\xe9\xa0\x93q\x94 \x80\r\n\r\n");
        QTest::newRow("UTF-8 with no-break space") << QByteArray("Caf\xc3\xa9\xc2\xa0!\r\n")
                                                   << QString::fromUtf8("Caf\xc3\xa9\xc2\xa0!") + ps
                                                   << QByteArray("Caf\xc3\xa9\xc2\xa0!\r\n\r\n");
        // The byte order mark is shown as a leading U+FEFF character and written back with the
        // text.
        QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xef\xbb\xbf"
                                                                    "caf\xc3\xa9\r\n")
                                                      << QStringLiteral("\ufeffcaf\u00e9") + ps
                                                      << QByteArray("\xef\xbb\xbf"
                                                                    "caf\xc3\xa9\r\n\r\n");
        // The line rule on code units: a unit of bytes 0D 0A is a character.
        QTest::newRow("UTF-16LE with a byte order mark")
            << utf16(u"\ufeffcaf\u00e9 \u201cq\u201d\r\n\u0a0dx", false)
            << QStringLiteral("\ufeffcaf\u00e9 \u201cq\u201d") + ps + QStringLiteral("\u0a0dx") + ps
            << utf16(u"\ufeffcaf\u00e9 \u201cq\u201d\r\n\u0a0dx\r\n\r\n", false);
        // In big-endian byte order too, the lone LF survives and the lone CR becomes CR LF, all
        // encoded in the file's own byte order.
        QTest::newRow("UTF-16BE with a byte order mark")
            << utf16(u"\ufeffa\nb\rc\u0a0d", true)
            << QStringLiteral("\ufeffa") + ps + "b" + ps + QStringLiteral("c\u0a0d") + ps
            << utf16(u"\ufeffa\nb\r\nc\u0a0d\r\n\r\n", true);
        // Five bytes cannot be UTF-16, so all of them are shown as windows-1252, the FF FE pair
        // and the NUL included. The explicit sizes keep the NULs; 5 bytes plus two CR LFs give 9.
        QTest::newRow("UTF-16 of an odd size: every byte as windows-1252")
            << QByteArray("\xff\xfe"
                          "a\0\x93",
                          5)
            << QStringLiteral("\u00ff\u00fea") + QChar(0) + QStringLiteral("\u201c") + ps
            << QByteArray("\xff\xfe"
                          "a\0\x93\r\n\r\n",
                          9);
        // The declaration wins over the bytes being valid UTF-8: the two bytes of é are shown as
        // two characters and saved unchanged.
        QTest::newRow("windows-1252 declared, though valid UTF-8")
            << QByteArray("<meta charset=windows-1252>caf\xc3\xa9\r\n")
            << QStringLiteral("<meta charset=windows-1252>caf\u00c3\u00a9") + ps
            << QByteArray("<meta charset=windows-1252>caf\xc3\xa9\r\n\r\n");
        // Undefined bytes are shown as the code point of the same value, so none is lost on save.
        // The last byte is a defined one and maps elsewhere.
        QTest::newRow("windows-1252: the bytes it leaves undefined")
            << QByteArray("\x81\x8d\x8f\x90\x9d\x9c\r\n")
            << QStringLiteral("\u0081\u008d\u008f\u0090\u009d\u0153") + ps
            << QByteArray("\x81\x8d\x8f\x90\x9d\x9c\r\n\r\n");
        // A charset given inside an http-equiv content attribute is honoured as well as a bare
        // charset attribute.
        QTest::newRow("ISO-8859-15 declared")
            << QByteArray("<meta http-equiv=\"Content-Type\" "
                          "content=\"text/html; charset=iso-8859-15\">\r\n\xa4 \xbd\r\n")
            << QStringLiteral("<meta http-equiv=\"Content-Type\" "
                              "content=\"text/html; charset=iso-8859-15\">") +
                   ps + QStringLiteral("\u20ac \u0153") + ps
            << QByteArray("<meta http-equiv=\"Content-Type\" "
                          "content=\"text/html; charset=iso-8859-15\">\r\n\xa4 \xbd\r\n\r\n");
        // The charset name is found when it is quoted too.
        QTest::newRow("KOI8-R declared")
            << QByteArray("<meta charset=\"koi8-r\">\xf0\xd2\xc9\xd7\xc5\xd4\r\n")
            << QStringLiteral("<meta charset=\"koi8-r\">\u041f\u0440\u0438\u0432\u0435\u0442") + ps
            << QByteArray("<meta charset=\"koi8-r\">\xf0\xd2\xc9\xd7\xc5\xd4\r\n\r\n");
        // The trail byte of the second character is ASCII '{', yet the pair is still read as a
        // single character.
        QTest::newRow("Shift_JIS declared")
            << QByteArray("<meta charset=shift_jis>\x93\xfa\x96{\r\n")
            << QStringLiteral("<meta charset=shift_jis>\u65e5\u672c") + ps
            << QByteArray("<meta charset=shift_jis>\x93\xfa\x96{\r\n\r\n");
        // Its bytes are no UTF-8: read as windows-1252, none of them lost.
        QTest::newRow("declared UTF-8, though it is not")
            << QByteArray("<meta charset=utf-8>caf\xe9 \x93q\x94\x81\r\n")
            << QStringLiteral("<meta charset=utf-8>caf\u00e9 \u201cq\u201d\u0081") + ps
            << QByteArray("<meta charset=utf-8>caf\xe9 \x93q\x94\x81\r\n\r\n");
        // The explicit sizes keep the NUL, which is shown and saved as a character.
        QTest::newRow("NUL byte") << QByteArray("a\0b\r\n", 5)
                                  << QString(QStringLiteral("a")) + QChar(0) + "b" + ps
                                  << QByteArray("a\0b\r\n\r\n", 7);
        // The file's U+2028 is shown inside the paragraph and its U+2029 as a break. Both are
        // saved back as the same UTF-8 bytes, not turned into CR LF.
        QTest::newRow("the file's own line and paragraph separators")
            << QByteArray("a\xe2\x80\xa8"
                          "b\xe2\x80\xa9"
                          "c\r\n")
            << "a" + ls + "b" + ps + "c" + ps
            << QByteArray("a\xe2\x80\xa8"
                          "b\xe2\x80\xa9"
                          "c\r\n\r\n");
    }

    void loadShowsLinesAndSaveGivesThemBack()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, display);
        QFETCH(QByteArray, saved);

        Program program;
        const std::string path = program.select("page.htm", content.toStdString());
        // Find is disabled until a file has been loaded.
        QVERIFY(!program.window->mnuFind->isEnabled());
        program.pressKeyInList();

        QVERIFY(program.dialogs.messages().isEmpty());
        // After a load, the window title is the loaded file's path.
        QCOMPARE(program.window->windowTitle(), qs(path));
        QCOMPARE(program.display(), display);
        QVERIFY(program.window->mnuFind->isEnabled());
        QCOMPARE(program.save(), saved);
        const auto shown = program.dialogs.shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, testsupport::ScriptedDialogs::Shown::Save);
        // The save dialog opens in the file list's directory.
        QCOMPARE(shown[0].initialDir, QString::fromStdString(program.window->filList->path()));
        QCOMPARE(
            shown[0].filters,
            QStringLiteral("HTML files (*.htm)|*.htm|Perl Files (*.pl)|*.pl|All files (*.*)|*.*"));
        QCOMPARE(shown[0].chosenFilter, 0);
    }

    void editedDisplayKeepsItsLoneLineFeeds()
    {
        Program program;
        program.select("page.htm", "a\nb\r\nc\xe9\r\n");
        program.pressKeyInList();
        QTextCursor cursor(program.window->txtDisplay->document());
        cursor.setPosition(3); // after "a", break, "b"
        cursor.insertText(QStringLiteral("X"));
        // Still windows-1252, since the load was.
        QCOMPARE(program.save(), QByteArray("a\nbX\r\nc\xe9\r\n\r\n"));

        // Once emptied, the display forgets the file: typed breaks are CR LF.
        program.window->txtDisplay->clear();
        // The save that follows also ends in a single CR LF, where a loaded file's save ended in
        // two.
        program.window->txtDisplay->insertPlainText(QStringLiteral("a\n\u00e9"));
        // ... and its encoding: typed text is UTF-8, not the old file's windows-1252.
        QCOMPARE(program.save(), QByteArray("a\r\n\xc3\xa9\r\n"));
    }

    // A file read as windows-1252 is saved in it, edits included; one that
    // now holds a character beyond it would change every byte above ASCII
    // as UTF-8, so the user is asked.
    void textBeyondTheFilesEncodingAsksBeforeSavingAsUtf8()
    {
        Program program;
        // Shown and active, so the key events sent below reach the focused display.
        program.window->show();
        program.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.window.get()));
        program.select("page.htm", "x\r\ncaf\xe9\r\n");
        program.pressKeyInList();
        QPlainTextEdit *display = program.window->txtDisplay;
        display->setFocus();
        // The document ends in an empty block, so End, then Up, then EndOfLine puts the caret
        // after "café".
        display->moveCursor(QTextCursor::End);
        display->moveCursor(QTextCursor::Up);
        display->moveCursor(QTextCursor::EndOfLine);
        // Typed as a keyboard layout or compose key gives them.
        const auto type = [display](char16_t c) {
            // Key_unknown with text inserts that text, as a compose key would.
            QTest::sendKeyEvent(QTest::Click, display, Qt::Key_unknown, QString(QChar(c)),
                                Qt::NoModifier);
        };
        type(u'\u00fc');
        type(u'\u20ac');
        // Still within windows-1252: saved in it, without a question.
        QCOMPARE(program.save(), QByteArray("x\r\ncaf\xe9\xfc\x80\r\n\r\n"));
        QCOMPARE(program.dialogs.shown.size(), 1);
        QCOMPARE(program.dialogs.shown[0].kind, testsupport::ScriptedDialogs::Shown::Save);

        // A character outside windows-1252: the next save must ask first.
        type(u'\u0151');
        // Clears the dialog record and queued answers so that the next save counts only its own
        // dialogs; no question answer is queued.
        program.dialogs.shown.clear();
        program.dialogs.saveAnswers.clear();
        // Back to editing: nothing is written, the character is shown chosen.
        QCOMPARE(program.save(), QByteArray("<none>"));
        // Only the question is shown: it comes before the save dialog, which is never reached when
        // the user goes back to editing.
        QCOMPARE(program.dialogs.shown.size(), 1);
        const testsupport::ScriptedDialogs::Shown asked = program.dialogs.shown[0];
        QCOMPARE(asked.kind, testsupport::ScriptedDialogs::Shown::Question);
        QCOMPARE(asked.text,
                 QStringLiteral("This file was read as windows-1252, but the display now holds "
                                "characters that windows-1252 cannot hold, such as \"\u0151\".\n\n"
                                "Save the whole text as UTF-8? Every character beyond ASCII is "
                                "then written with other bytes than the file had."));
        QCOMPARE(asked.title, programTitle);
        QCOMPARE(asked.answers, (QStringList{QStringLiteral("Save as &UTF-8"),
                                             QStringLiteral("&Back to Editing")}));
        QVERIFY(display->hasFocus());
        // On the second line: the break before it is no character to find.
        QCOMPARE(program.selection(), qMakePair(8, 1));
        QCOMPARE(program.display(), QStringLiteral("x") + QChar(0x2029) +
                                        QStringLiteral("caf\u00e9\u00fc\u20ac\u0151") +
                                        QChar(0x2029));

        // Saved as UTF-8 when the user says so.
        program.dialogs.shown.clear();
        program.dialogs.saveAnswers.clear();
        // Answering yes leads on to the save dialog, the second dialog recorded.
        program.dialogs.questionAnswers << true;
        QCOMPARE(program.save(),
                 QByteArray("x\r\ncaf\xc3\xa9\xc3\xbc\xe2\x82\xac\xc5\x91\r\n\r\n"));
        QCOMPARE(program.dialogs.shown.size(), 2);
        QCOMPARE(program.dialogs.shown[1].kind, testsupport::ScriptedDialogs::Shown::Save);
    }

    // An edit of a UTF-16 page is saved in UTF-16, in the page's byte order,
    // with its byte order mark and its lone LF.
    void editedUtf16PageStaysUtf16()
    {
        Program program;
        // Big-endian with a byte order mark, a lone LF, a CR LF and no final terminator.
        program.select("page.htm", utf16(u"\ufeffa\nb\r\ncaf\u00e9", true).toStdString());
        program.pressKeyInList();
        QTextCursor cursor(program.window->txtDisplay->document());
        cursor.movePosition(QTextCursor::End);
        // The document ends in an empty block, so one step back from End lands just after é.
        cursor.movePosition(QTextCursor::PreviousCharacter);
        cursor.insertText(QStringLiteral("\u20ac"));
        QCOMPARE(program.save(), utf16(u"\ufeffa\nb\r\ncaf\u00e9\u20ac\r\n\r\n", true));
        // No question: € fits UTF-16, so only the save dialog appears.
        QCOMPARE(program.dialogs.shown.size(), 1);
    }

    // Find and the old text's highlight work on the characters of a
    // windows-1252 page, not on its bytes.
    void findsAccentedWordsInAWindows1252Page()
    {
        Program program;
        program.window->show();
        QVERIFY(QTest::qWaitForWindowActive(program.window.get()));
        program.select("page.htm", "<p>Le caf\xe9 cr\xe8me, \x93\x63r\xe8me\x94\r\n");
        // Set before the load so that the load selects its first occurrence.
        program.window->txtOld->setText(QStringLiteral("caf\u00e9"));
        program.window->lstSelected->setFocus();
        program.pressKeyInList();
        QVERIFY(program.window->txtDisplay->hasFocus());
        // "<p>Le " is six characters, so "café" starts at 6 and is four characters long.
        QCOMPARE(program.selection(), qMakePair(6, 4));

        program.dialogs.inputAnswers << QStringLiteral("cr\u00e8me");
        program.window->mnuFindinDisplay_Click();
        // DisplayFindPos is one-based: "crème" starts at character 11, so the position is 12.
        QCOMPARE(program.state.DisplayFindPos, 12);
        QCOMPARE(program.selection(), qMakePair(11, 5));
        program.window->mnuFindAgain_Click();
        // After ", " at 16 and 17 and the quote at 18, the second "crème" starts at 19.
        QCOMPARE(program.state.DisplayFindPos, 20);
        QCOMPARE(program.selection(), qMakePair(19, 5));
        program.dialogs.inputAnswers << QStringLiteral("\u201c");
        program.window->mnuFindinDisplay_Click();
        // A new Find starts over from the top and finds the windows-1252 quote byte as its
        // character, at 18.
        QCOMPARE(program.state.DisplayFindPos, 19);
    }

    void emptyFileEnablesFindAndHasNothingToSave()
    {
        Program program;
        program.select("empty.htm", "");
        program.pressKeyInList();
        QCOMPARE(program.display(), QString());
        QVERIFY(program.window->mnuFind->isEnabled());
        // An empty display has nothing to save: a message box is the only dialog shown, and no
        // save dialog appears.
        QCOMPARE(program.save(), QByteArrayLiteral("<none>"));
        const auto shown = program.dialogs.shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, testsupport::ScriptedDialogs::Shown::Message);
        QCOMPARE(shown[0].text, QStringLiteral("There is nothing to save !\r\n\r\n"
                                               "Edit a file in the file display box first. "));
        // Compared as the exact style value the window passes to the message box.
        QCOMPARE(shown[0].style, 48);
        QCOMPARE(shown[0].title, programTitle);
    }

    void failurePath_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("file gone") << "gone";
        QTest::newRow("no entry chosen") << "none chosen";
        QTest::newRow("longer than 32 MiB") << "too long";
        QTest::newRow("unreadable") << "unreadable";
    }

    void failurePath()
    {
        QFETCH(QString, how);
        Program program;
        // A good load comes first, so the test can check that a failure clears the display.
        program.select("before.htm", "shown before\r\n");
        program.pressKeyInList();
        QCOMPARE(program.display(), QStringLiteral("shown before") + QChar(0x2029));

        // 32 << 20 is 33554432 bytes, so the file is one byte over 32 MiB.
        const std::string content = how == "too long" ? std::string((32 << 20) + 1, 'x') : "x";
        std::string path = program.select("page.htm", content);
        if (how == "gone")
            QVERIFY(QFile::remove(qs(path)));
        if (how == "unreadable")
            program.files.failOn(testsupport::FaultyFileServices::Operation::Read, path,
                                 "cannot read: Input/output error");
        if (how == "none chosen") {
            // No row is current, so there is no path, and the expected title is empty.
            program.window->lstSelected->setCurrentRow(-1);
            path.clear();
        }
        program.pressKeyInList();

        const auto messages = program.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, loadFailure);
        QCOMPARE(messages[0].style, 16);
        QCOMPARE(messages[0].title, programTitle);
        // The title is set to the path even when the load fails.
        QCOMPARE(program.window->windowTitle(), qs(path));
        QCOMPARE(program.display(), QString());
        // No override cursor may be left after a failed load.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void keyInAnEmptySelectionDoesNothing()
    {
        Program program;
        // With no entries selected, Return must change neither the title nor the typed text, and
        // must show no dialog.
        program.window->setWindowTitle(QStringLiteral("unchanged"));
        program.window->txtDisplay->setPlainText(QStringLiteral("typed"));
        program.pressKeyInList();
        QVERIFY(program.dialogs.shown.isEmpty());
        QCOMPARE(program.window->windowTitle(), QStringLiteral("unchanged"));
        QCOMPARE(program.window->txtDisplay->toPlainText(), QStringLiteral("typed"));
    }

    void loadHighlightsTheOldText_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        // "a dog", break, "the " span positions 0 to 9, so the first "cat" is at 10. Matching is
        // case-sensitive, so "CAT" finds nothing and the focus stays on the list.
        QTest::newRow("found on the second line") << "cat" << true << 10 << 3;
        QTest::newRow("other case") << "CAT" << false << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0;
    }

    void loadHighlightsTheOldText()
    {
        QFETCH(QString, old);
        QFETCH(bool, focused);
        QFETCH(int, start);
        QFETCH(int, length);

        Program program;
        program.window->show();
        QVERIFY(QTest::qWaitForWindowActive(program.window.get()));
        program.select("page.htm", "a dog\r\nthe cat, the cat\r\n");
        program.window->txtOld->setText(old);
        program.window->lstSelected->setFocus();
        program.pressKeyInList();
        QCOMPARE(program.window->txtDisplay->hasFocus(), focused);
        QCOMPARE(program.window->lstSelected->hasFocus(), !focused);
        QCOMPARE(program.selection(), qMakePair(start, length));

        // Every later focus selects the first occurrence again.
        if (focused) {
            program.window->lstSelected->setFocus();
            // The caret is moved away while the display is unfocused, to show that focusing it
            // again selects the first occurrence anew.
            program.window->txtDisplay->moveCursor(QTextCursor::End);
            program.window->txtDisplay->setFocus();
            QCOMPARE(program.selection(), qMakePair(start, length));
        }
    }

    void loadInSearchModeLeavesTheHiddenDisplayAlone()
    {
        Program program;
        program.window->show();
        QVERIFY(QTest::qWaitForWindowActive(program.window.get()));
        program.select("page.htm", "the cat\r\n");
        program.window->txtOld->setText(QStringLiteral("cat"));
        // After mnuDirsir is triggered, a load still fills the display, but Find stays disabled
        // and the focus stays on the list.
        program.window->mnuDirsir->trigger();
        program.window->lstSelected->setFocus();
        program.pressKeyInList();
        QVERIFY(program.dialogs.shown.isEmpty());
        QCOMPARE(program.display(), QStringLiteral("the cat") + QChar(0x2029));
        QVERIFY(!program.window->mnuFind->isEnabled());
        QVERIFY(program.window->lstSelected->hasFocus());
    }

    void findAgainStepsThroughEveryHitThenWraps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QList<int>>("positions"); // Find, then each Find Again

        // Positions are one-based and 0 is a miss. After the last hit, Find Again misses once and
        // then starts again from the top: for "aa" in "aaa" that gives 1, 2, then 0, then 1 and 2.
        QTest::newRow("overlapping hits") << "aaa"
                                          << "aa" << QList<int>{1, 2, 0, 1, 2};
        // The line break counts as one character, so the second "ab" is at 5.
        QTest::newRow("hits on two lines") << "xab\nab"
                                           << "ab" << QList<int>{2, 5, 0, 2};
        QTest::newRow("last character") << "abc"
                                        << "c" << QList<int>{3, 0, 3};
        // Matching is case-sensitive, so every try misses.
        QTest::newRow("other case only") << "ABC"
                                         << "b" << QList<int>{0, 0, 0};
    }

    void findAgainStepsThroughEveryHitThenWraps()
    {
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(QList<int>, positions);

        Program program;
        program.window->txtDisplay->setPlainText(text);
        program.dialogs.inputAnswers << find;
        program.window->mnuFindinDisplay_Click();
        // The prompt text and the title of the find dialog.
        QCOMPARE(program.dialogs.shown[0].text,
                 QStringLiteral("Enter a URL or a text you want to find"));
        QCOMPARE(program.dialogs.shown[0].title, QStringLiteral("Orvane - Find"));
        QPair<int, int> selected = program.selection();
        for (qsizetype i = 0; i < positions.size(); ++i) {
            if (i > 0)
                program.window->mnuFindAgain_Click();
            QCOMPARE(program.state.DisplayFindPos, positions[i]);
            // A miss leaves the selection as it was.
            if (positions[i] != 0)
                selected = qMakePair(positions[i] - 1, static_cast<int>(find.size()));
            QCOMPARE(program.selection(), selected);
        }
        // Only the one input dialog appears: Find Again asks nothing and a miss shows no message.
        QCOMPARE(program.dialogs.shown.size(), 1);
    }

    void cancelledFindPutsTheCaretAtTheStartAndFindAgainRefuses()
    {
        Program program;
        program.window->txtDisplay->setPlainText(QStringLiteral("some text"));
        program.window->txtDisplay->moveCursor(QTextCursor::End);
        program.window->mnuFindinDisplay_Click(); // no answer queued: cancelled
        // A cancelled Find sets the position to 1 and leaves the caret at the start with no
        // selection.
        QCOMPARE(program.state.DisplayFindPos, 1);
        QCOMPARE(program.selection(), qMakePair(0, 0));
        program.window->mnuFindAgain_Click();
        const auto messages = program.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("You have to 'Find' something first !"));
        QCOMPARE(messages[0].style, 48);
        QCOMPARE(messages[0].title, QStringLiteral("Error ! - and it sure is not mine !"));
        // Find Again refuses with a message and leaves the position at 1.
        QCOMPARE(program.state.DisplayFindPos, 1);
    }

    void findInTheMapperIsFoundAgainInTheDisplayAndBack()
    {
        Program program;
        frmTracewise mapper(program.state, program.dialogs, program.files, program.dir.path());
        mapper.txtMap->setPlainText(QStringLiteral("map: href=x href=y"));
        program.window->txtDisplay->setPlainText(QStringLiteral("display: href=z"));
        // Starting at 2 makes the display's Find Again search past its first character.
        program.state.DisplayFindPos = 2;

        program.dialogs.inputAnswers << QStringLiteral("href");
        mapper.mnuFind_Click();
        // The find text is shared between the two windows. "href" in "map: href=x" starts at
        // character 6.
        QCOMPARE(program.state.MapFindPos, 6);
        program.window->mnuFindAgain_Click();
        // The display's Find Again uses the mapper's text: "href" in "display: href=z" is at 10.
        QCOMPARE(program.state.DisplayFindPos, 10);
        mapper.mnuAgain_Click();
        // The next "href" in the map starts after "href=x ", at 13.
        QCOMPARE(program.state.MapFindPos, 13);

        program.dialogs.inputAnswers << QStringLiteral("z");
        program.window->mnuFindinDisplay_Click();
        mapper.mnuAgain_Click();
        // The display's Find set "z" as the shared text, and the map holds no "z", so the mapper's
        // Again gives 0.
        QCOMPARE(program.state.MapFindPos, 0);
        QCOMPARE(program.state.DisplayFindPos, 15);
    }

    // start and position are one-based, and 0 means no hit. Hits may overlap: "aa" in "aaa" from 2
    // is found at 2. An empty find text gives back start while it lies within the text, and 0 in
    // an empty box.
    void findFrom_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("length"); // of the selection after a hit

        const QString nbsp(QChar(0x00A0));
        QTest::newRow("first character") << "abc"
                                         << "a" << 1 << 1 << 1;
        QTest::newRow("last character") << "abc"
                                        << "c" << 1 << 3 << 1;
        QTest::newRow("after the start") << "abcabc"
                                         << "abc" << 2 << 4 << 3;
        QTest::newRow("overlapping") << "aaa"
                                     << "aa" << 2 << 2 << 2;
        QTest::newRow("start beyond the end") << "abc"
                                              << "c" << 4 << 0 << 0;
        QTest::newRow("longer than the rest") << "abc"
                                              << "bcd" << 1 << 0 << 0;
        QTest::newRow("other case") << "abc"
                                    << "B" << 1 << 0 << 0;
        // A no-break space is not matched by an ordinary space.
        QTest::newRow("no-break space is no blank") << "a b" << nbsp << 1 << 0 << 0;
        QTest::newRow("no-break space found as itself") << "a" + nbsp + "b" << nbsp << 1 << 2 << 1;
        QTest::newRow("a line break counts one") << "ab\ncd"
                                                 << "cd" << 1 << 4 << 2;
        QTest::newRow("empty find text") << "abc"
                                         << "" << 1 << 1 << 0;
        QTest::newRow("empty find text from 3") << "abc"
                                                << "" << 3 << 3 << 0;
        QTest::newRow("empty find text, empty box") << ""
                                                    << "" << 1 << 0 << 0;
    }

    void findFrom()
    {
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(int, start);
        QFETCH(int, position);
        QFETCH(int, length);

        // A second widget takes the focus first, so the test can see whether a hit moves the focus
        // to the box.
        QWidget window;
        auto *box = new QPlainTextEdit(&window);
        auto *other = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        box->setPlainText(text);
        QTextCursor before(box->document());
        before.setPosition(0);
        // The first character is selected, or nothing when the text is empty, so a miss can be
        // shown to leave the selection as it was.
        before.setPosition(static_cast<int>(std::min<qsizetype>(1, text.size())),
                           QTextCursor::KeepAnchor);
        box->setTextCursor(before);

        QCOMPARE(platform::FindFrom(box, find, start), qint64(position));
        const QTextCursor after = box->textCursor();
        // A miss changes neither the cursor nor the focus.
        if (position == 0) {
            QCOMPARE(after.anchor(), before.anchor());
            QCOMPARE(after.position(), before.position());
            QVERIFY(other->hasFocus());
        } else {
            // A hit selects from position minus one for the length of the text and gives the box
            // the focus.
            QCOMPARE(after.selectionStart(), position - 1);
            QCOMPARE(after.selectionEnd(), position - 1 + length);
            QVERIFY(box->hasFocus());
        }
    }

    void saveThatCannotWriteNamesFileAndReasonAndKeepsTheDisplay()
    {
        Program program;
        program.select("page.htm", "kept\r\n");
        program.pressKeyInList();
        const QString target = qs(program.dir.path()) + "saved.out";
        // Writing the exact target the save dialog will return is made to fail, with a reason.
        program.files.failOn(testsupport::FaultyFileServices::Operation::Write,
                             target.toStdString(), "cannot create: Read-only file system");
        QCOMPARE(program.save(), QByteArrayLiteral("<none>"));
        const auto messages = program.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        // The message names the file and the reason, with a newline between them and a final
        // period.
        QCOMPARE(messages[0].text,
                 "Cannot write file " + target + ":\ncannot create: Read-only file system.");
        QCOMPARE(messages[0].style, 16);
        QCOMPARE(messages[0].title, programTitle);
        // The display keeps its text after a failed save.
        QCOMPARE(program.display(), QStringLiteral("kept") + QChar(0x2029));
    }

    void cancelledSaveWritesNothing()
    {
        Program program;
        program.select("page.htm", "x\r\n");
        program.pressKeyInList();
        // Cancelling shows the save dialog once and creates no file.
        program.window->mnuSaveAs->trigger(); // no answer queued: cancelled
        QCOMPARE(program.dialogs.shown.size(), 1);
        QCOMPARE(program.dialogs.shown[0].kind, testsupport::ScriptedDialogs::Shown::Save);
        QVERIFY(!QFile::exists(qs(program.dir.path()) + "saved.out"));
    }
};

// QTEST_MAIN supplies a main that creates the QApplication the windows need, then runs each
// private slot.
QTEST_MAIN(DisplayTest)
#include "display_test.moc"
