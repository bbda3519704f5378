#include "tools/map_document.h"

#include "platform/ui/codec.h"

#include <QStringEncoder>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Characters that would break the line in the box (LF, CR, the Unicode line
// and paragraph separators) become visible stand-ins, so that each map line
// is one line of the box. Returns whether none was there.
bool keepOnOneLine(QChar *begin, QChar *end)
{
    bool exact = true;
    for (QChar *c = begin; c != end; ++c) {
        switch (c->unicode()) {
        case u'\n':
            *c = QChar(0x240A); // SYMBOL FOR LINE FEED
            exact = false;
            break;
        case u'\r':
            *c = QChar(0x240D); // SYMBOL FOR CARRIAGE RETURN
            exact = false;
            break;
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator:
        case 0xFDD0: // the text document's frame marks
        case 0xFDD1:
            *c = QChar(QChar::ReplacementCharacter);
            exact = false;
            break;
        default:
            break;
        }
    }
    return exact;
}

// Appends bytes (a link text) to text as the box shows them, on one line of
// the box: decoded line by line, so one stray byte spoils no other line; in
// encoding, when its page's is known and is not UTF-8. Returns whether the
// shown text encodes back to the same bytes, as UTF-8.
bool appendShown(QString &text, std::string_view bytes, const engine::TextEncoding *encoding)
{
    const qsizetype start = text.size();
    bool utf8 = true;
    std::string decoded;
    if (encoding && !encoding->isUtf8() && !engine::isAscii(bytes)) {
        engine::decodeText(bytes, *encoding, decoded);
        text += QString::fromUtf8(decoded.data(), static_cast<qsizetype>(decoded.size()));
        utf8 = false;
    } else {
        utf8 = platform::appendDecoded(text, bytes) == platform::TextCodec::Utf8;
    }
    return keepOnOneLine(text.data() + start, text.data() + text.size()) && utf8;
}

// A file's path as the map shows it: the name form of every list and title,
// on one line of the box. Returns whether the shown text encodes back to the
// path's bytes, as UTF-8.
bool appendShownPath(QString &text, std::string_view path)
{
    QString shown = platform::showName(path);
    bool exact = keepOnOneLine(shown.data(), shown.data() + shown.size());
    exact =
        exact && shown.toUtf8() == QByteArrayView(path.data(), static_cast<qsizetype>(path.size()));
    text += shown;
    return exact;
}

} // namespace

QString MapDocument::shown(const HeldLines::Line &line, std::int64_t number) const
{
    QString text;
    appendShownPath(text, line.path);
    text += QLatin1String(": ");
    appendShown(text, line.link, number < 0 ? nullptr : encodingOf(number));
    return text;
}

const engine::TextEncoding *MapDocument::encodingOf(std::int64_t line) const
{
    const auto after = std::upper_bound(
        m_encodings.begin(), m_encodings.end(), line,
        [](std::int64_t number, const EncodingFrom &from) { return number < from.first; });
    return after == m_encodings.begin() ? nullptr : &std::prev(after)->encoding;
}

void MapDocument::setEncoding(const engine::TextEncoding &encoding)
{
    const engine::TextEncoding *now = encodingOf(m_lines);
    if (now && now->name == encoding.name && now->kind == encoding.kind)
        return;
    if (!m_encodings.empty() && m_encodings.back().first == m_lines)
        m_encodings.back().encoding = encoding;
    else
        m_encodings.push_back({m_lines, encoding});
}

MapDocument::MapDocument() = default;
MapDocument::~MapDocument() = default;

void MapDocument::clear()
{
    m_lines = 0;
    m_encodings.clear();
    m_held.reset();
    m_inexactLines.clear();
    m_linePaths.clear();
    m_edited = false;
}

void MapDocument::addLine(std::string_view fullPath, std::string_view linkText)
{
    if (!m_held)
        m_held = std::make_unique<HeldLines>();
    m_held->add(fullPath, linkText);
    ++m_lines;
}

QString MapDocument::shownLine(std::int64_t line) const
{
    return shown(m_held->at(line), m_lines - m_held->count() + line);
}

QString MapDocument::shownLongestLine() const
{
    // Only its width is asked: the encoding changes it too little to look for.
    return shown(m_held->longest(), -1);
}

void MapDocument::takeText(const std::function<void(const QString &)> &put)
{
    if (!m_held)
        return;
    // Pieces of about a megabyte, in one buffer: the text of a large map
    // would otherwise be built whole beside the box's own copy of it.
    constexpr qsizetype pieceSize = qsizetype{1} << 20;
    QString text;
    text.reserve(pieceSize + pieceSize / 4);
    // Every link of a file shares its path: decode it once per file.
    std::string_view lineFile;
    QString lineFileText;
    bool lineFileExact = true;
    std::int64_t number = m_lines - m_held->count();
    // The lines come in order: the encodings are walked alongside.
    const engine::TextEncoding *encoding = encodingOf(number);
    auto nextEncoding =
        std::upper_bound(m_encodings.begin(), m_encodings.end(), number,
                         [](std::int64_t at, const EncodingFrom &from) { return at < from.first; });
    m_held->forEach([&](const HeldLines::Line &line) {
        if (lineFile.data() == nullptr || line.path != lineFile) {
            lineFile = line.path;
            lineFileText.truncate(0);
            lineFileExact = appendShownPath(lineFileText, lineFile);
            m_linePaths.emplace_back(number, std::string(lineFile));
        }
        text += lineFileText;
        text += QLatin1String(": ");
        for (; nextEncoding != m_encodings.end() && nextEncoding->first <= number; ++nextEncoding)
            encoding = &nextEncoding->encoding;
        if (!appendShown(text, line.link, encoding) || !lineFileExact)
            m_inexactLines.emplace_back(number, std::string(line.bytes));
        ++number;
        text += number % linesPerBlock == 0 ? QChar(u'\n') : QChar(QChar::LineSeparator);
        if (text.size() >= pieceSize) {
            put(text);
            text.truncate(0);
        }
    });
    if (!text.isEmpty())
        put(text);
    m_held.reset();
}

bool MapDocument::pathOfLine(std::int64_t line, std::string &path) const
{
    const std::int64_t taken = m_lines - (m_held ? m_held->count() : 0);
    if (m_edited || line < 0 || line >= taken)
        return false;
    const auto after =
        std::upper_bound(m_linePaths.begin(), m_linePaths.end(), line,
                         [](std::int64_t number, const auto &run) { return number < run.first; });
    if (after == m_linePaths.begin())
        return false;
    path = std::prev(after)->second;
    return true;
}

std::string MapDocument::saveBytes(const QString &raw) const
{
    if (held()) {
        std::string bytes;
        m_held->forEach(
            [&](const HeldLines::Line &line) { bytes.append(line.bytes).append("\r\n"); });
        bytes += "\r\n";
        return bytes;
    }
    const QChar *const text = raw.constData();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(raw.size()) + static_cast<std::size_t>(raw.size()) / 8);
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    auto inexact = m_inexactLines.cbegin();
    std::int64_t line = 0;
    qsizetype start = 0;
    const auto addLine = [&](qsizetype end) {
        if (!m_edited && inexact != m_inexactLines.cend() && inexact->first == line) {
            bytes += inexact->second;
            ++inexact;
        } else {
            const std::size_t at = bytes.size();
            bytes.resize(at + 3 * static_cast<std::size_t>(end - start));
            char *const out =
                utf8.appendToBuffer(bytes.data() + at, QStringView(text + start, text + end));
            bytes.resize(static_cast<std::size_t>(out - bytes.data()));
        }
        ++line;
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (text[i] == QChar::LineSeparator || text[i] == QChar::ParagraphSeparator) {
            addLine(i);
            bytes += "\r\n";
            start = i + 1;
        }
    }
    if (start < raw.size())
        addLine(raw.size());
    bytes += "\r\n";
    return bytes;
}
