/*
 * Keeps the bytes and codec of the file loaded into the display, so that Save can write back what
 * the text box cannot hold. load makes every line end in CR LF, on characters for UTF-16 and on
 * bytes otherwise, keeps those bytes and returns their decoded text. saveBytes either returns the
 * kept bytes or encodes the box's text and puts back the lone LFs from them; both add one CR LF.
 * clear forgets the file, so a later save encodes typed text.
 */
#include "main/display_document.h"

#include "engine/text/display_text.h"
#include "engine/text/encoding.h"
#include "engine/text/lines.h"
#include "platform/ui/codec.h"

namespace {

// withCrLfLines on characters: the line rules of a file whose code units
// are characters, as UTF-16's are.
QString withCrLfLines(QStringView text)
{
    // Only CR breaks a line here; a lone LF is copied as an ordinary character. "a\rb\r\nc"
    // becomes "a\r\nb\r\nc\r\n", and an empty text stays empty.
    QString out;
    out.reserve(text.size() + text.size() / 32 + 2);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype cr = text.indexOf(QLatin1Char('\r'), start);
        out += text.mid(start, cr < 0 ? text.size() - start : cr - start);
        out += QLatin1String("\r\n");
        if (cr < 0)
            break;
        start = cr + 1;
        if (start < text.size() && text[start] == QLatin1Char('\n'))
            ++start;
    }
    return out;
}

} // namespace

QString DisplayDocument::load(std::string_view fileBytes, bool isPage)
{
    const engine::TextEncoding encoding = engine::decideEncoding(fileBytes, true, isPage);
    m_loaded = true;
    const bool utf16 = encoding.kind == engine::TextEncoding::Kind::Utf16LE ||
                       encoding.kind == engine::TextEncoding::Kind::Utf16BE;
    if (utf16) {
        m_codec = platform::FileTextCodec::forEncoding(encoding, fileBytes);
        if (m_codec.isUtf16()) {
            // Line ends are mended on characters, because in UTF-16 a CR is two bytes.
            QString text = withCrLfLines(m_codec.decode(fileBytes));
            m_bytes = m_codec.encode(text);
            return text;
        }
        // Not UTF-16 after all: read as windows-1252 below, byte by byte.
    }
    m_bytes = engine::withCrLfLines(fileBytes);
    if (!utf16)
        m_codec = platform::FileTextCodec::forEncoding(encoding, m_bytes);
    return m_codec.decode(m_bytes);
}

void DisplayDocument::clear()
{
    m_bytes = std::string();
    m_codec = platform::FileTextCodec();
    m_loaded = false;
}

// "a", U+2029, "b" gives "a\r\nb".
QString DisplayDocument::savedText(const QString &raw)
{
    QString text;
    text.reserve(raw.size() + raw.size() / 32);
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator)
            text += QLatin1String("\r\n");
        else
            text += c;
    }
    return text;
}

std::string DisplayDocument::saveBytes(bool modified, const QString &text, bool asUtf8) const
{
    const QString lineEnd = QStringLiteral("\r\n");
    // In UTF-16 the appended CR LF is four bytes, in the file's byte order.
    if (m_loaded && !modified)
        return m_bytes + m_codec.encode(lineEnd);
    const bool own = !asUtf8 || m_codec.isUtf8();
    const auto encoded = [&](const QString &characters) {
        return own ? m_codec.encode(characters) : platform::toBytes(characters);
    };
    std::string bytes;
    if (!m_loaded) {
        bytes = encoded(text);
    } else if (m_codec.isUtf16()) {
        // The lone LFs found among characters: in UTF-16 bytes a byte 0x0A
        // may be half of another character.
        const std::string restored = engine::restoreLoneLineFeeds(
            platform::toBytes(m_codec.decode(m_bytes)), platform::toBytes(text));
        // Its byte order mark kept as U+FEFF.
        bytes = encoded(platform::FileTextCodec().decode(restored));
    } else {
        bytes = engine::restoreLoneLineFeeds(m_bytes, encoded(text));
    }
    return bytes + encoded(lineEnd);
}
