#include "tools/map_document.h"

#include "engine/link_extraction.h"
#include "platform/codec.h"

#include <QStringEncoder>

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
// the box: decoded line by line, so one stray byte spoils no other line.
// Returns whether the shown text encodes back to the same bytes, as UTF-8.
bool appendShown(QString &text, std::string_view bytes)
{
    const qsizetype start = text.size();
    const bool utf8 = platform::appendDecoded(text, bytes) == platform::TextCodec::Utf8;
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

void MapDocument::clear()
{
    m_pending.truncate(0);
    m_lines = 0;
    m_inexactLines.clear();
    m_edited = false;
}

void MapDocument::addLine(std::string_view fullPath, std::string_view linkText)
{
    if (fullPath != m_lineFile) {
        m_lineFile.assign(fullPath);
        m_lineFileText.truncate(0);
        m_lineFileExact = appendShownPath(m_lineFileText, fullPath);
    }
    m_pending += m_lineFileText;
    m_pending += QLatin1String(": ");
    if (!appendShown(m_pending, linkText) || !m_lineFileExact) {
        std::string bytes;
        engine::appendMapLine(bytes, fullPath, linkText);
        bytes.resize(bytes.size() - 2);
        m_inexactLines.emplace_back(m_lines, std::move(bytes));
    }
    ++m_lines;
    m_pending += m_lines % linesPerBlock == 0 ? QChar(u'\n') : QChar(QChar::LineSeparator);
}

std::string MapDocument::saveBytes(const QString &raw) const
{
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
