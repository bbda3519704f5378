/*
 * Converts between QString and bytes. Typed text and paths always use UTF-8. File contents make a
 * UTF-8 or Latin-1 round trip, with the encoding chosen when the file is decoded.
 */
#include "platform/codec.h"

#include <QStringDecoder>

namespace platform {

std::string toBytes(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString fromBytes(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

DecodedText decodeFileText(std::string_view bytes)
{
    // A stateless decoder takes the whole buffer at once, and any invalid sequence sets hasError.
    // Latin-1, which maps every byte to one character, is then used instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return {text, TextCodec::Utf8};
    return {QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())),
            TextCodec::Latin1};
}

qsizetype firstUnfit(const QString &text, TextCodec codec)
{
    if (codec != TextCodec::Latin1)
        return -1;
    // Checks UTF-16 units, so a surrogate pair is caught at its first unit.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].unicode() > 0xFF)
            return i;
    return -1;
}

std::string encodeFileText(const QString &text, TextCodec codec)
{
    // Characters typed since the load that Latin-1 cannot hold would be
    // lost; the window asks before it saves such a text as UTF-8.
    if (codec == TextCodec::Latin1 && firstUnfit(text, codec) < 0) {
        const QByteArray latin1 = text.toLatin1();
        return std::string(latin1.constData(), static_cast<std::size_t>(latin1.size()));
    }
    return toBytes(text);
}

} // namespace platform
