/*
 * Turns a file's bytes into the text a box shows, and that text back into bytes, through one of
 * four forms. UTF-8 goes through Qt's decoder, UTF-16 is done by hand in the encoding's byte
 * order, single-byte encodings use a shared lookup table built by tableOf, and other encodings use
 * the engine's decodeText and encodeText. forEncoding keeps the encoding's own form only when
 * decodesExactly accepts the sample, and otherwise returns the windows-1252 table. In the
 * Converter form, encode relies on firstUnfit to find each character the encoding cannot hold and
 * turn it into "?".
 */
#include "platform/ui/file_text_codec.h"

#include "platform/ui/codec.h"

#include <QStringDecoder>

#include <array>
#include <vector>

namespace platform {

// Each byte's character, and back: a single-byte encoding as one lookup a
// character either way.
struct FileTextCodec::Table
{
    std::array<char16_t, 256> characters{};
    // One entry per UTF-16 code unit, so any QChar's unicode() indexes it directly.
    std::vector<short> bytes = std::vector<short>(0x10000, -1); // by character; -1: none
};

namespace {

engine::TextEncoding windows1252()
{
    engine::TextEncoding encoding;
    engine::encodingForLabel(engine::defaultFallbackEncoding, encoding);
    return encoding;
}

// bytes as UTF-8 into text, a byte order mark as U+FEFF; false when they
// are not valid UTF-8.
bool decodeUtf8(std::string_view bytes, QString &text)
{
    // ConvertInitialBom keeps a leading byte order mark as U+FEFF instead of dropping it, so
    // encoding the text writes the mark back.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError())
        return false;
    text = std::move(decoded);
    return true;
}

} // namespace

FileTextCodec::FileTextCodec() = default;

FileTextCodec FileTextCodec::tableOf(const engine::TextEncoding &encoding)
{
    auto table = std::make_shared<Table>();
    std::array<bool, 256> defined{};
    std::string character;
    // First pass: a byte that decodes to exactly one UTF-16 unit, not already claimed by a lower
    // byte, gets that character in both directions.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        if (!engine::decodeText(one, encoding, character))
            continue;
        const QString decoded =
            QString::fromUtf8(character.data(), static_cast<qsizetype>(character.size()));
        // A character two bytes stand for could not tell which to write back.
        if (decoded.size() != 1 || table->bytes[decoded[0].unicode()] >= 0)
            continue;
        table->characters[static_cast<std::size_t>(byte)] = decoded[0].unicode();
        table->bytes[decoded[0].unicode()] = static_cast<short>(byte);
        defined[static_cast<std::size_t>(byte)] = true;
    }
    for (int byte = 0; byte < 256; ++byte) {
        if (defined[static_cast<std::size_t>(byte)])
            continue;
        auto standIn = static_cast<char16_t>(byte);
        if (table->bytes[standIn] >= 0)
            standIn = static_cast<char16_t>(0xF700 + byte);
        table->characters[static_cast<std::size_t>(byte)] = standIn;
        table->bytes[standIn] = static_cast<short>(byte);
    }
    FileTextCodec codec;
    codec.m_form = Form::Table;
    codec.m_encoding = encoding;
    codec.m_table = std::move(table);
    return codec;
}

FileTextCodec FileTextCodec::forEncoding(const engine::TextEncoding &encoding,
                                         std::string_view sample)
{
    FileTextCodec codec;
    codec.m_encoding = encoding;
    switch (encoding.kind) {
    case engine::TextEncoding::Kind::Utf8:
        codec.m_form = Form::Utf8;
        break;
    case engine::TextEncoding::Kind::Utf16LE:
    case engine::TextEncoding::Kind::Utf16BE:
        codec.m_form = Form::Utf16;
        break;
    case engine::TextEncoding::Kind::SingleByte:
        // A table reads every byte, so a single-byte encoding needs no check of the sample.
        return tableOf(encoding);
    case engine::TextEncoding::Kind::MultiByte:
        codec.m_form = Form::Converter;
        break;
    }
    // For example, a UTF-16 sample of 7 bytes fails this check and is read through the
    // windows-1252 table instead.
    if (!codec.decodesExactly(sample))
        return tableOf(windows1252());
    return codec;
}

bool FileTextCodec::decodesExactly(std::string_view bytes) const
{
    switch (m_form) {
    case Form::Utf8:
        // Checked without decoding: a file of the display may be 32 MB.
        return engine::isAscii(bytes) || engine::isTypedText(bytes);
    case Form::Utf16:
        // An odd count would leave a byte without a code unit, and isValidUtf16 rejects a
        // surrogate without its partner.
        return bytes.size() % 2 == 0 && decode(bytes).isValidUtf16();
    case Form::Table:
        return true;
    case Form::Converter: {
        std::string utf8;
        std::string back;
        bool referenced = false;
        // Exact means the bytes survive a decode and a re-encode unchanged, so text shown from
        // them saves back byte for byte.
        return engine::decodeText(bytes, m_encoding, utf8) &&
               engine::encodeText(utf8, m_encoding, false, back, referenced) && back == bytes;
    }
    }
    return false;
}

QString FileTextCodec::name() const
{
    return QString::fromStdString(m_encoding.name);
}

QString FileTextCodec::decode(std::string_view bytes) const
{
    switch (m_form) {
    case Form::Utf8: {
        QString text;
        if (decodeUtf8(bytes, text))
            return text;
        // For bytes that are not valid UTF-8, Qt's lenient decoding replaces the bad sequences, so
        // this text does not encode back to the same bytes.
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    case Form::Utf16: {
        const bool bigEndian = m_encoding.kind == engine::TextEncoding::Kind::Utf16BE;
        QString text(static_cast<qsizetype>(bytes.size() / 2), Qt::Uninitialized);
        // The i + 1 < size test skips a trailing odd byte. For example, the bytes 41 00 give
        // U+0041 in little-endian order and U+4100 in big-endian order.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto first = static_cast<unsigned char>(bytes[i]);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            text[static_cast<qsizetype>(i / 2)] = QChar(
                static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
        }
        return text;
    }
    case Form::Table: {
        QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
        QChar *out = text.data();
        for (const char byte : bytes)
            *out++ = QChar(m_table->characters[static_cast<unsigned char>(byte)]);
        return text;
    }
    case Form::Converter: {
        std::string utf8;
        engine::decodeText(bytes, m_encoding, utf8);
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    }
    return {};
}

qsizetype FileTextCodec::firstUnfit(const QString &text) const
{
    switch (m_form) {
    case Form::Utf8:
    case Form::Utf16:
        return -1;
    case Form::Table:
        // Each code unit is looked up on its own, so for an unmapped surrogate pair the high half
        // is the position reported.
        for (qsizetype i = 0; i < text.size(); ++i)
            if (m_table->bytes[text[i].unicode()] < 0)
                return i;
        return -1;
    case Form::Converter: {
        std::string bytes;
        bool referenced = false;
        if (engine::encodeText(toBytes(text), m_encoding, false, bytes, referenced))
            return -1;
        // The longest start that encodes, halved towards the character that
        // does not: only a text that holds one pays for it.
        qsizetype fits = 0;
        qsizetype fails = text.size();
        // Invariant: the first fits characters encode and the first fails do not, so the first
        // unfit character sits at fits. Example: with 8 characters and the sixth unfit, middle 4
        // fits, 6 fails and 5 fits, so 5 is returned.
        while (fails - fits > 1) {
            qsizetype middle = fits + (fails - fits) / 2;
            // A cut just before a low surrogate would leave its high half alone at the end, so the
            // cut moves to before the pair.
            if (text[middle].isLowSurrogate())
                --middle;
            // The pair itself starts at fits, so it is the unfit character.
            if (middle <= fits) {
                fails = fits + 1;
                break;
            }
            if (engine::encodeText(toBytes(text.left(middle)), m_encoding, false, bytes,
                                   referenced))
                fits = middle;
            else
                fails = middle;
        }
        return fits;
    }
    }
    return -1;
}

std::string FileTextCodec::encode(const QString &text) const
{
    switch (m_form) {
    case Form::Utf8:
        return toBytes(text);
    case Form::Utf16: {
        const bool bigEndian = m_encoding.kind == engine::TextEncoding::Kind::Utf16BE;
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(text.size()) * 2);
        for (const QChar c : text) {
            // Each UTF-16 code unit becomes two bytes in the codec's byte order; a surrogate pair
            // passes through as its two units.
            const auto high = static_cast<char>(c.unicode() >> 8);
            const auto low = static_cast<char>(c.unicode() & 0xFF);
            bytes.push_back(bigEndian ? high : low);
            bytes.push_back(bigEndian ? low : high);
        }
        return bytes;
    }
    case Form::Table: {
        // The string is pre-filled with "?", which stays wherever a code unit has no byte; each
        // unit gives exactly one byte.
        std::string bytes(static_cast<std::size_t>(text.size()), '?');
        for (qsizetype i = 0; i < text.size(); ++i) {
            const short byte = m_table->bytes[text[i].unicode()];
            if (byte >= 0)
                bytes[static_cast<std::size_t>(i)] = static_cast<char>(byte);
        }
        return bytes;
    }
    case Form::Converter: {
        std::string bytes;
        bool referenced = false;
        if (engine::encodeText(toBytes(text), m_encoding, false, bytes, referenced))
            return bytes;
        QString fitting = text;
        // Each pass replaces the first unfit character with "?", taking both halves of a surrogate
        // pair as one, and searches the changed text again until all of it fits.
        for (qsizetype at = firstUnfit(fitting); at >= 0; at = firstUnfit(fitting))
            fitting.replace(at, fitting[at].isHighSurrogate() ? 2 : 1, QLatin1Char('?'));
        engine::encodeText(toBytes(fitting), m_encoding, false, bytes, referenced);
        return bytes;
    }
    }
    return {};
}

} // namespace platform
