/*
 * Converts between the file system's byte strings and Qt text. One strict UTF-8 decoder,
 * utf8Sequence, serves both showName and pathText. showName escapes every byte it cannot show as
 * itself. pathText maps such bytes into lone low surrogates, which pathFromText turns back into
 * the same bytes. appendDecoded chooses between UTF-8 and Latin-1 for text of unknown encoding,
 * and toBytes and fromBytes are the plain UTF-8 conversions.
 */
#include "platform/ui/codec.h"

#include <QStringDecoder>

#include <filesystem>
#include <system_error>

namespace platform {

namespace {

// The length of the valid UTF-8 sequence at bytes[at], with its code point;
// 0 when the byte there starts none (overlong forms, surrogates and code
// points above U+10FFFF are not valid).
std::size_t utf8Sequence(std::string_view bytes, std::size_t at, char32_t &codePoint)
{
    // Bytes are read as unsigned char so that 0x80 and above compare as 128 to 255, not as
    // negatives.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t least = 0;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above only code
    // points past U+10FFFF, so they fall to the invalid case. Bytes 0x80 to 0xBF are continuations
    // and never lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid, so its lead byte is handled alone.
    if (bytes.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Example: E2 82 AC gives 0x2, then 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // Example of an overlong form: E0 80 80 decodes to 0, which is below the least value 0x800, so
    // it is rejected.
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

void appendCodePoint(QString &text, char32_t codePoint)
{
    // Code points above U+FFFF take a surrogate pair in UTF-16.
    if (codePoint < 0x10000) {
        text += QChar(static_cast<char16_t>(codePoint));
    } else {
        text += QChar(QChar::highSurrogate(codePoint));
        text += QChar(QChar::lowSurrogate(codePoint));
    }
}

void appendEscapedByte(QString &text, unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    text += QLatin1String("\\x");
    text += QLatin1Char(digits[byte >> 4]);
    text += QLatin1Char(digits[byte & 0x0F]);
}

} // namespace

QString showName(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    // Whether a backslash just read waits for what follows to decide if it
    // is doubled.
    bool backslashPending = false;
    const auto settleBackslash = [&](bool doubled) {
        if (backslashPending)
            text += doubled ? QLatin1String("\\\\") : QLatin1String("\\");
        backslashPending = false;
    };
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8Sequence(bytes, at, codePoint);
        // An invalid lead byte is escaped alone and decoding resumes at the next byte, so one bad
        // byte never hides the valid text after it. A control character is a single byte, so it
        // advances by one too.
        if (length == 0 || codePoint < 0x20 || codePoint == 0x7F) {
            // The escape itself starts with a backslash.
            settleBackslash(true);
            appendEscapedByte(text, static_cast<unsigned char>(bytes[at]));
            at += length == 0 ? 1 : length;
            continue;
        }
        // A pending backslash is doubled when the next character would make it read as an escape.
        // Before "x" it would start "\xHH", and before another backslash the two would read as
        // one. Example: the bytes of \x41 show as \\x41, while a\b shows unchanged.
        settleBackslash(codePoint == u'x' || codePoint == u'\\');
        if (codePoint == u'\\')
            backslashPending = true;
        else
            appendCodePoint(text, codePoint);
        at += length;
    }
    // A trailing backslash has nothing after it to misread, so it stays single.
    settleBackslash(false);
    return text;
}

QString pathText(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8Sequence(bytes, at, codePoint);
        if (length == 0) {
            // Example: the lone byte 0xE9 becomes U+DCE9. Only bytes of 0x80 and above can fail to
            // decode, so results lie in U+DC80 to U+DCFF, the range pathFromText looks for.
            text += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        appendCodePoint(text, codePoint);
        at += length;
    }
    return text;
}

std::string pathFromText(const QString &text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        // Each run of ordinary text between escaped bytes is converted to UTF-8 in one piece.
        if (end > start)
            bytes += toBytes(text.mid(start, end - start));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A low surrogate right after a high one is half of a real pair, not an escaped byte.
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(text.at(i - 1).unicode());
        if (unit >= 0xDC80 && unit <= 0xDCFF && !pairedLow) {
            flush(i);
            // Example: U+DCE9 minus 0xDC00 gives back the byte 0xE9.
            bytes += static_cast<char>(unit - 0xDC00);
            start = i + 1;
        }
    }
    flush(text.size());
    return bytes;
}

std::string workingDirectory()
{
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    // The error_code overload does not throw. On this platform native() is the byte string itself.
    return error ? std::string() : current.native();
}

std::string toBytes(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString fromBytes(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

TextCodec appendDecoded(QString &text, std::string_view bytes)
{
    // Text already present is kept; decoding writes after it.
    const qsizetype start = text.size();
    // Each byte gives at most one UTF-16 unit, so the decoded text fits.
    text.resize(start + static_cast<qsizetype>(bytes.size()));
    QChar *const begin = text.data() + start;
    QChar *end = begin;
    TextCodec codec = TextCodec::Utf8;
    bool ascii = true;
    // Pure ASCII skips the decoder, since both encodings read it alike.
    for (const char byte : bytes)
        ascii = ascii && static_cast<uchar>(byte) < 0x80;
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
        end = utf8.appendToBuffer(
            begin, QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        if (utf8.hasError()) {
            // Any invalid sequence discards the partial UTF-8 result and redoes every byte as
            // Latin-1, and the result is reported as Latin-1.
            end = begin;
            codec = TextCodec::Latin1;
            ascii = true;
        }
    }
    if (ascii) {
        // ASCII and Latin-1 alike: one character a byte.
        for (const char byte : bytes)
            *end++ = QChar(static_cast<uchar>(byte));
    }
    // UTF-8 output is often shorter than the byte count, so the buffer is cut to what was written.
    // Example: é as C3 A9 reserved two units and keeps one.
    text.truncate(end - text.constData());
    return codec;
}

} // namespace platform
