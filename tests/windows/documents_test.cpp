// The two documents that keep a text's exact bytes apart from their boxes:
// the display's file and the link map. Each case puts bytes in, lets a real
// text document take the text as the box would, and checks what Save writes.
#include "engine/text/encoding.h"
#include "main/display_document.h"
#include "platform/ui/file_text_codec.h"
#include "tools/held_lines.h"
#include "tools/map_document.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <string>
#include <vector>

namespace {

// Copies the bytes by explicit length rather than stopping at a zero byte, so the UTF-16 cases
// keep their zero bytes and a failure's hex dump shows every byte.
QByteArray bytesOf(const std::string &bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// One load, optional edit and save of the display document, compared byte for byte with the bytes
// expected back.
struct DisplayCase
{
    const char *name;
    // The bytes as read from disk, held in a std::string built with an explicit length where they
    // contain zero bytes.
    std::string file;
    // A change the user makes in the box (from -> to); none when from is empty.
    QString from;
    QString to;
    // The encoding the file is read in.
    const char *readAs;
    // Whether the save writes UTF-8 (the window's answer to its question).
    bool asUtf8;
    // The exact bytes saveBytes must return; in every case here they end with one more CR LF than
    // the text's last line.
    std::string saved;
};

// One path and link handed to MapDocument::addLine; either may hold bytes that are not UTF-8.
struct MapLine
{
    std::string path;
    std::string link;
};

// One map round trip: the lines added in order, and the text the box must show on its first line
// once it has taken the map's text.
struct MapCase
{
    const char *name;
    std::vector<MapLine> lines;
    // The text of the box's first line.
    QString firstShown;
};

} // namespace

// Qt Test runs each private slot below as one test function.
class DocumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void displaySavesTheBytesItLoaded();
    void displayOfTypedTextIsUtf8();
    void codecFindsTheFirstCharacterItCannotHold();
    void mapSavesTheMapsOwnBytes();
    void editedMapSavesWhatTheBoxShows();
    void heldLinesSpanPieces();
};

// Each case loads bytes, puts the returned text in a real QTextDocument, optionally edits its raw
// text and checks saveBytes against the expected bytes.
void DocumentsTest::displaySavesTheBytesItLoaded()
{
    const QString none;
    const char *const utf8 = "UTF-8";
    // Unedited cases show what loading keeps and changes: a lone CR becomes CR LF and a missing
    // last break is added, while a lone LF and a byte order mark stay. Edited cases show that
    // bytes outside the edit keep their form and encoding. In the last case the 0x0A bytes are
    // halves of other code units, so only the whole code unit that is a line feed counts as a
    // break.
    const DisplayCase cases[] = {
        {"CR LF lines", "a\r\nb\r\n", none, none, utf8, false, "a\r\nb\r\n\r\n"},
        {"last line without a break gains one", "a\r\nb", none, none, utf8, false,
         "a\r\nb\r\n\r\n"},
        {"a lone CR ends a line", "a\rb", none, none, utf8, false, "a\r\nb\r\n\r\n"},
        {"a lone LF stays", "a\nb\r\n", none, none, utf8, false, "a\nb\r\n\r\n"},
        {"UTF-8", "caf\xc3\xa9\r\n", none, none, utf8, false, "caf\xc3\xa9\r\n\r\n"},
        {"not UTF-8 reads as windows-1252", "caf\xe9\r\n", none, none, "windows-1252", false,
         "caf\xe9\r\n\r\n"},
        {"byte order mark", "\xef\xbb\xbfx\r\n", none, none, utf8, false, "\xef\xbb\xbfx\r\n\r\n"},
        {"edited windows-1252 stays windows-1252", "caf\xe9\r\nx\r\n", "x", "\u201cy\u201d",
         "windows-1252", false, "caf\xe9\r\n\x93y\x94\r\n\r\n"},
        {"edit keeps the lone LF before it", "a\nb\r\nx\r\n", "x", "y", utf8, false,
         "a\nb\r\ny\r\n\r\n"},
        {"edit keeps the lone LF after it", "x\r\na\nb\r\n", "x", "y", utf8, false,
         "y\r\na\nb\r\n\r\n"},
        {"a lone LF before an edit on its line stays", "a\nb\r\n", "b", "c", utf8, false,
         "a\nc\r\n\r\n"},
        {"a break typed into the box is CR LF", "ab\r\n", "ab", "a\nb", utf8, false,
         "a\r\nb\r\n\r\n"},
        {"edit keeps the byte order mark", "\xef\xbb\xbfx\r\n", "x", "y", utf8, false,
         "\xef\xbb\xbfy\r\n\r\n"},
        {"windows-1252 saved as UTF-8 when asked", "caf\xe9\r\n", QStringLiteral("\u00e9"),
         QStringLiteral("\u00e9\u0151"), "windows-1252", true, "caf\xc3\xa9\xc5\x91\r\n\r\n"},
        {"edited Shift_JIS stays Shift_JIS", "<meta charset=shift_jis>\x93\xfa\r\n", "\u65e5",
         "\u65e5\u672c", "Shift_JIS", false, "<meta charset=shift_jis>\x93\xfa\x96{\r\n\r\n"},
        {"UTF-16 keeps its lone LF in code units",
         std::string("\xff\xfe"
                     "a\0\n\0b\0\r\0\n\0x\0",
                     14),
         "x", "y", "UTF-16LE", false,
         std::string("\xff\xfe"
                     "a\0\n\0b\0\r\0\n\0y\0\r\0\n\0\r\0\n\0",
                     22)},
        {"UTF-16 whose lone LF code unit is no byte 0x0A",
         std::string("\xfe\xff\x0a\x0d\0\n\x0a\x0d", 8), "\u0a0d\n\u0a0d", "\u0a0d\n\u0a0dz",
         "UTF-16BE", false, std::string("\xfe\xff\x0a\x0d\0\n\x0a\x0d\0z\0\r\0\n\0\r\0\n", 18)},
    };
    for (const DisplayCase &c : cases) {
        DisplayDocument document;
        QTextDocument box;
        // The box takes the text as the window would; the cases show load keeping the file's codec
        // for the save.
        box.setPlainText(document.load(c.file, true));
        QVERIFY2(document.isLoaded(), c.name);
        // The codec chosen must match the case: UTF-8, windows-1252 for bytes that fail UTF-8, the
        // charset the Shift_JIS file declares, or the one its byte order mark gives.
        QVERIFY2(document.codec().name() == QLatin1String(c.readAs), c.name);
        // toRawText keeps QChar::ParagraphSeparator between blocks instead of '\n', which is why
        // the edit below swaps the newlines in from and to.
        QString raw = box.toRawText();
        // An empty from means no edit, and modified then tells saveBytes the box's text is
        // unchanged.
        const bool modified = !c.from.isEmpty();
        if (modified) {
            // The box shows every break, lone LF or CR LF, as one paragraph.
            QString from = c.from;
            QString to = c.to;
            from.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
            to.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
            // The edit must find its target; otherwise the case would quietly test an unedited
            // save.
            QVERIFY2(raw.contains(from), c.name);
            raw.replace(from, to);
        }
        // savedText turns the box's raw text into the text to save; asUtf8 stands for the user's
        // answer and only the case that sets it saves windows-1252 input as UTF-8.
        const std::string saved =
            document.saveBytes(modified, DisplayDocument::savedText(raw), c.asUtf8);
        // Raw bytes would not print, so the failure message carries the case name and the saved
        // bytes in hex.
        QVERIFY2(saved == c.saved,
                 qPrintable(QStringLiteral("%1: %2").arg(
                     QLatin1String(c.name), QString::fromLatin1(bytesOf(saved).toHex()))));
    }
}

// After clear no file is loaded and the codec is UTF-8, so typed text saves as UTF-8, keeps its
// lone LF and ends with a single CR LF.
void DocumentsTest::displayOfTypedTextIsUtf8()
{
    DisplayDocument document;
    // The windows-1252 bytes loaded first must not leave their codec behind once clear runs.
    document.load("caf\xe9\r\n", false);
    document.clear();
    QVERIFY(!document.isLoaded());
    QVERIFY(document.codec().isUtf8());
    QCOMPARE(bytesOf(document.saveBytes(true, QStringLiteral("\u00e9\nx"), false)),
             QByteArray("\xc3\xa9\nx\r\n"));
}

// Where the question about a character the file's encoding cannot hold
// points the user to, in each kind of encoding.
void DocumentsTest::codecFindsTheFirstCharacterItCannotHold()
{
    // unfit is the index, in UTF-16 code units, of the first character the encoding cannot hold,
    // or -1 when every character fits.
    struct Case
    {
        const char *label;
        QString text;
        qsizetype unfit;
    };
    // For example, in the second Shift_JIS case the two kanji, the space and the a fit, so the
    // first unfit character is at index 4; a character outside the BMP is reported at its first
    // surrogate, and the UTF-16 encoding holds everything.
    const Case cases[] = {
        {"windows-1252", QStringLiteral("caf\u00e9 \u20ac\u201c"), -1},
        {"windows-1252", QStringLiteral("\u20ac\u0151\u0151"), 1},
        {"windows-1252", QStringLiteral("ab\U0001F600"), 2},
        {"ISO-8859-15", QStringLiteral("\u20ac\u00a4"), 1},
        {"Shift_JIS", QStringLiteral("\u65e5\u672c abc"), -1},
        {"Shift_JIS", QStringLiteral("\u65e5\u672c a\u0151c"), 4},
        {"Shift_JIS", QStringLiteral("\u65e5\U0001F600"), 1},
        {"utf-16le", QStringLiteral("\u0151\U0001F600"), -1},
    };
    for (const Case &c : cases) {
        engine::TextEncoding encoding;
        // The label must resolve to an encoding, or the case fails naming it.
        QVERIFY2(engine::encodingForLabel(c.label, encoding), c.label);
        const platform::FileTextCodec codec = platform::FileTextCodec::forEncoding(encoding, "");
        QCOMPARE(codec.firstUnfit(c.text), c.unfit);
        if (c.unfit < 0) // what it holds, it gives back
            QCOMPARE(codec.decode(codec.encode(c.text)), c.text);
    }
}

// Lines added while held must save as the bytes added; after the box has taken their text, saving
// its unedited raw text must still return those same bytes.
void DocumentsTest::mapSavesTheMapsOwnBytes()
{
    // Forty lines under one path, every seventh link (i = 0, 7, ..., 35) holding a byte that is
    // not UTF-8; the first line's link is x, that byte, then 0.
    std::vector<MapLine> manyLines;
    for (int i = 0; i < 40; ++i)
        manyLines.push_back(
            {"/s/p.htm", i % 7 == 0 ? "x\xe9" + std::to_string(i) : "l" + std::to_string(i)});
    // The shown text replaces what the box would treat as a break: a lone LF and a CR become their
    // control pictures and a line separator becomes U+FFFD. A path byte that is not UTF-8 shows as
    // \xE9, and a path that already spells \xE9 gets its backslash doubled so the two stay apart.
    const MapCase cases[] = {
        {"ASCII", {{"/s/a.htm", "b.htm"}}, QStringLiteral("/s/a.htm: b.htm")},
        {"UTF-8 link", {{"/s/a.htm", "caf\xc3\xa9"}}, QStringLiteral("/s/a.htm: caf\u00e9")},
        {"Latin-1 link", {{"/s/a.htm", "caf\xe9"}}, QStringLiteral("/s/a.htm: caf\u00e9")},
        {"lone LF in a link", {{"/s/a.htm", "a\nb"}}, QStringLiteral("/s/a.htm: a\u240ab")},
        {"CR in a link", {{"/s/a.htm", "a\rb"}}, QStringLiteral("/s/a.htm: a\u240db")},
        {"line separator in a link",
         {{"/s/a.htm", "a\xe2\x80\xa8"
                       "b"}},
         QStringLiteral("/s/a.htm: a\ufffdb")},
        {"byte order mark in a link",
         {{"/s/a.htm", "\xef\xbb\xbf"
                       "b"}},
         QStringLiteral("/s/a.htm: \ufeffb")},
        {"path not UTF-8",
         {{"/r\xe9p/a.htm", "b"}, {"/r\xe9p/a.htm", "c"}},
         QStringLiteral("/r\\xE9p/a.htm: b")},
        {"path spelling a byte", {{"/r\\xE9p/a.htm", "b"}}, QStringLiteral("/r\\\\xE9p/a.htm: b")},
        {"lines past a block", manyLines, QStringLiteral("/s/p.htm: x\u00e90")},
    };
    for (const MapCase &c : cases) {
        MapDocument map;
        std::string expected;
        for (const MapLine &line : c.lines) {
            map.addLine(line.path, line.link);
            // Each line saves as path, ": ", link and CR LF; the whole save adds one more CR LF.
            expected += line.path + ": " + line.link + "\r\n";
        }
        QCOMPARE(map.lineCount(), static_cast<std::int64_t>(c.lines.size()));
        // Held, the lines are saved as they came, and shown as the box will
        // show them once it takes them.
        QVERIFY(map.held());
        // While held, the bytes come from the lines added, not from the empty text passed in.
        QCOMPARE(bytesOf(map.saveBytes(QString())), bytesOf(expected + "\r\n"));
        QStringList shown;
        // shownLine gives each line's display text before the box has it, to compare with what the
        // box ends up holding.
        for (std::int64_t line = 0; line < map.lineCount(); ++line)
            shown << map.shownLine(line);
        QTextDocument box;
        QTextCursor end(&box);
        // takeText hands the text over in pieces; each is appended at the cursor, which stays at
        // the end, and afterwards the map is no longer held.
        map.takeText([&end](const QString &piece) { end.insertText(piece); });
        QVERIFY(!map.held());
        const QString raw = box.toRawText();
        // The pieces end lines with QChar::LineSeparator rather than new paragraphs, so the first
        // line runs up to the first one.
        QCOMPARE(raw.left(raw.indexOf(QChar::LineSeparator)), c.firstShown);
        // toPlainText writes those separators as '\n', so the box must hold every shown line, each
        // followed by one newline.
        QCOMPARE(box.toPlainText(), shown.join(u'\n') + u'\n');
        // Unedited, the box's raw text still saves as the original bytes, including those the box
        // shows differently.
        QCOMPARE(bytesOf(map.saveBytes(raw)), bytesOf(expected + "\r\n"));
    }
}

// Once markEdited is called, saveBytes encodes the text passed in, so the Latin-1 link comes back
// as UTF-8.
void DocumentsTest::editedMapSavesWhatTheBoxShows()
{
    MapDocument map;
    map.addLine("/s/a.htm", "caf\xe9");
    map.addLine("/s/a.htm", "b");
    QTextDocument box;
    QTextCursor end(&box);
    map.takeText([&end](const QString &piece) { end.insertText(piece); });
    map.markEdited();
    // Once edited, the box's text is the map: the Latin-1 line as shown.
    QCOMPARE(bytesOf(map.saveBytes(box.toRawText())),
             QByteArray("/s/a.htm: caf\xc3\xa9\r\n/s/a.htm: b\r\n\r\n"));
    // After clear the map holds no lines, and an empty box saves as the single closing CR LF.
    map.clear();
    QCOMPARE(map.lineCount(), std::int64_t{0});
    QTextDocument empty;
    QCOMPARE(bytesOf(map.saveBytes(empty.toRawText())), QByteArray("\r\n"));
}

void DocumentsTest::heldLinesSpanPieces()
{
    // Lines of a kilobyte fill several of the held lines' pieces; one link
    // larger than a piece gets a piece of its own, between the others.
    HeldLines lines;
    // Every pair added, in order, for comparing what the lines give back.
    std::vector<std::pair<std::string, std::string>> added;
    for (int i = 0; i < 5000; ++i) {
        added.emplace_back("/s/" + std::to_string(i % 7) + ".htm",
                           i == 2500 ? std::string(3 << 20, 'w')
                                     : std::to_string(i) + std::string(1000, 'x'));
        lines.add(added.back().first, added.back().second);
    }
    QCOMPARE(lines.count(), std::int64_t{5000});
    // longest must be the line with the 3 MiB link.
    QCOMPARE(lines.longest().link.size(), std::size_t{3} << 20);
    // Asked for out of order, each line is the one added under its number.
    for (const int number : {4999, 0, 2500, 2501, 1234}) {
        const HeldLines::Line line = lines.at(number);
        QCOMPARE(line.path, added[static_cast<std::size_t>(number)].first);
        QCOMPARE(line.link, added[static_cast<std::size_t>(number)].second);
        // A line's bytes are its path and link joined by ": ".
        QCOMPARE(line.bytes, added[static_cast<std::size_t>(number)].first + ": " +
                                 added[static_cast<std::size_t>(number)].second);
    }
    std::size_t next = 0;
    // forEach must visit the lines in the order added; next counts the visits and checks each
    // link.
    lines.forEach([&](const HeldLines::Line &line) {
        QVERIFY(next < added.size());
        QCOMPARE(line.link, added[next].second);
        ++next;
    });
    // The count confirms no line was skipped or visited twice.
    QCOMPARE(next, added.size());
}

// The moc include is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(DocumentsTest)
#include "documents_test.moc"
