#include "main/display_document.h"

#include "engine/display_text.h"
#include "engine/lines.h"

QString DisplayDocument::load(std::string_view fileBytes)
{
    m_bytes = engine::withCrLfLines(fileBytes);
    QString text;
    m_codec = platform::appendDecoded(text, m_bytes);
    m_loaded = true;
    return text;
}

void DisplayDocument::clear()
{
    m_bytes = std::string();
    m_codec = platform::TextCodec::Utf8;
    m_loaded = false;
}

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

std::string DisplayDocument::saveBytes(bool modified, const QString &text,
                                       platform::TextCodec codec) const
{
    std::string bytes;
    if (m_loaded && !modified) {
        bytes = m_bytes;
    } else {
        bytes = platform::encodeFileText(text, codec);
        if (m_loaded)
            bytes = engine::restoreLoneLineFeeds(m_bytes, bytes);
    }
    bytes += "\r\n";
    return bytes;
}
