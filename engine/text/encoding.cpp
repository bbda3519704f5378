/*
 * Decides which text encoding a file or page uses, and converts between that encoding, UTF-8 and
 * UTF-16 through ICU converters. decideEncoding looks for a byte order mark first. For pages it
 * then takes the charset a <meta> tag declares, found by declaredCharset with TagAttributes and
 * charsetOfContent and resolved by encodingForLabel. Otherwise it asks whether the head is valid
 * UTF-8, and last it uses a fallback label. encodeText and decodeText convert whole texts by way
 * of UTF-16, each trying a strict pass before a lenient one. CharacterSearch decodes a file piece
 * by piece and looks for a UTF-8 needle in the decoded characters, keeping only a short window of
 * them between pieces.
 */
#include "engine/text/encoding.h"

#include "engine/text/ascii.h"
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace engine {

namespace {

bool isSpace(char c)
{
    // HTML's blanks: space, tab, LF, CR and form feed, but not vertical tab.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Labels whose meaning on the web differs from the standard's, or that a
// converter does not know by that name.
struct Alias
{
    const char *label;
    const char *name;
};
// Searched in order by exact match on the trimmed, lower-cased label. A label found here is
// replaced by its name, lowered, before any other lookup.
constexpr Alias webAliases[] = {
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"iso-8859-9", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"latin5", "windows-1254"},
    {"l5", "windows-1254"},
    {"iso-8859-11", "windows-874"},
    {"tis-620", "windows-874"},
    {"latin9", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-user-defined", "windows-1252"},
};

// name is ICU's canonical converter name, so only those exact spellings pick a Unicode kind. Any
// other converter whose characters never take more than one byte counts as SingleByte.
TextEncoding::Kind kindOf(const char *name, UConverter *converter)
{
    if (std::strcmp(name, "UTF-8") == 0)
        return TextEncoding::Kind::Utf8;
    if (std::strcmp(name, "UTF-16LE") == 0)
        return TextEncoding::Kind::Utf16LE;
    if (std::strcmp(name, "UTF-16BE") == 0)
        return TextEncoding::Kind::Utf16BE;
    return ucnv_getMaxCharSize(converter) == 1 ? TextEncoding::Kind::SingleByte
                                               : TextEncoding::Kind::MultiByte;
}

// Walks one code point at a time and rejects overlong forms, surrogates (D800 to DFFF) and values
// above 10FFFF. For example, E0 80 80 decodes to 0, which is below the 0x800 minimum for three
// bytes, so it fails. With whole false, a sequence cut off by the end of bytes passes if the bytes
// it has are continuation bytes, so a head cut from a longer file is not rejected for that.
bool validUtf8(std::string_view bytes, bool whole)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most of a page.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // All eight high bits clear means eight ASCII bytes. memcpy reads the word without any
            // alignment need.
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned min;
        unsigned code;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            min = 0x80;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            min = 0x800;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            min = 0x10000;
            code = c & 0x07;
        } else {
            return false;
        }
        // Fewer than extra bytes follow the lead byte. Only the form of those bytes can be
        // checked, not the value they would make.
        if (end - p <= extra) {
            // Cut at the head's end: as good as its bytes so far.
            for (const unsigned char *q = p + 1; q < end; ++q)
                if ((*q & 0xC0) != 0x80)
                    return false;
            return !whole;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// The attributes of one tag, from just after its name to its ">".
class TagAttributes
{
public:
    // text is what follows the tag name. next reads it left to right from m_at, so attributes come
    // out in document order, one per call.
    explicit TagAttributes(std::string_view text)
        : m_text(text)
    {
    }
    // The next attribute; false at the tag's end.
    bool next(std::string &name, std::string &value)
    {
        name.clear();
        value.clear();
        // A slash between attributes, as in a self-closing tag, is passed over like a blank.
        while (m_at < m_text.size() && (isSpace(m_text[m_at]) || m_text[m_at] == '/'))
            ++m_at;
        if (m_at >= m_text.size() || m_text[m_at] == '>')
            return false;
        // Names are lower-cased. A slash ends a name only once the name has a character.
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '=' &&
               m_text[m_at] != '>' && (m_text[m_at] != '/' || name.empty()))
            name.push_back(asciiLower(m_text[m_at++]));
        skipSpace();
        // An attribute with no "=" is returned with an empty value.
        if (m_at >= m_text.size() || m_text[m_at] != '=')
            return true;
        ++m_at;
        skipSpace();
        if (m_at < m_text.size() && (m_text[m_at] == '"' || m_text[m_at] == '\'')) {
            const char quote = m_text[m_at++];
            const std::size_t close = m_text.find(quote, m_at);
            // An unclosed quote takes the rest of the text as the value. m_at then moves one past
            // the end, so the next call returns false.
            const std::size_t stop = close == std::string_view::npos ? m_text.size() : close;
            value.assign(m_text.substr(m_at, stop - m_at));
            m_at = stop + 1;
        } else {
            while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '>')
                value.push_back(m_text[m_at++]);
        }
        return true;
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size() && isSpace(m_text[m_at]))
            ++m_at;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// The charset in a Content-Type value: "text/html; charset=windows-1252".
std::string charsetOfContent(std::string_view content)
{
    // The whole value is lowered, so the charset comes back in lower case. For "text/html;
    // charset=windows-1252", "charset" is found at 11, the "=" at 18, and the result is
    // "windows-1252". An unclosed quote or a missing "=" gives an empty string.
    const std::string low = asciiLowered(content);
    const std::size_t at = low.find("charset");
    if (at == std::string::npos)
        return {};
    std::size_t i = at + 7;
    while (i < low.size() && isSpace(low[i]))
        ++i;
    if (i >= low.size() || low[i] != '=')
        return {};
    ++i;
    while (i < low.size() && isSpace(low[i]))
        ++i;
    if (i < low.size() && (low[i] == '"' || low[i] == '\'')) {
        const char quote = low[i++];
        const std::size_t close = low.find(quote, i);
        return close == std::string::npos ? std::string() : low.substr(i, close - i);
    }
    std::size_t stop = i;
    while (stop < low.size() && !isSpace(low[stop]) && low[stop] != ';')
        ++stop;
    return low.substr(i, stop - i);
}

// The charset the first <meta> that declares one names, in head's first
// 1,024 bytes; comments are passed over.
// Whether text holds word at, in any letter case of its ASCII letters
// (word is lower case).
bool holdsAt(std::string_view text, std::size_t at, std::string_view word)
{
    // Bounds-checked, so a word running past the end of text simply does not match.
    if (text.size() < at + word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiLower(text[at + i]) != word[i])
            return false;
    return true;
}

// Scans the first 1,024 bytes for "<" and skips comments. An unclosed comment ends the search with
// nothing found. Matching is through holdsAt, so "<META" counts as "<meta" without lower-casing
// the head.
std::string declaredCharset(std::string_view head)
{
    head = head.substr(0, 1024);
    const std::string_view low = head; // compared through holdsAt
    std::size_t at = 0;
    while ((at = low.find('<', at)) != std::string::npos) {
        if (low.compare(at, 4, "<!--") == 0) {
            const std::size_t close = low.find("-->", at + 4);
            if (close == std::string::npos)
                return {};
            at = close + 3;
            continue;
        }
        // "<meta" must be followed by a blank or "/". This keeps other tags whose names start with
        // "meta" out.
        if (!holdsAt(low, at, "<meta") || at + 5 >= low.size() ||
            !(isSpace(low[at + 5]) || low[at + 5] == '/')) {
            ++at;
            continue;
        }
        TagAttributes attributes(std::string_view(head).substr(at + 5));
        std::string name;
        std::string value;
        std::string charset;
        std::string content;
        bool contentType = false;
        // The first charset and the first content attribute are kept. For http-equiv, the last one
        // met decides.
        while (attributes.next(name, value)) {
            if (name == "charset" && charset.empty())
                charset = std::string(trimmed(value));
            else if (name == "content" && content.empty())
                content = value;
            else if (name == "http-equiv")
                contentType = asciiLowered(trimmed(value)) == "content-type";
        }
        // A charset attribute wins over http-equiv and content in the same tag. If a <meta> gives
        // neither, the scan goes on to the next tag.
        if (!charset.empty())
            return charset;
        if (contentType && !content.empty()) {
            std::string fromContent = charsetOfContent(content);
            if (!fromContent.empty())
                return fromContent;
        }
        at += 5;
    }
    return {};
}

struct ConverterCloser
{
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Returns null when ICU reports a failure. Warning statuses such as a fallback still give a
// converter.
Converter openConverter(const std::string &name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

// The single-byte encodings browsers know by these names, told without
// opening a converter: every page of a site declares one, so this is asked
// once a page.
bool knownSingleByte(const std::string &name, TextEncoding &encoding)
{
    // name is already lower case, as encodingForLabel passes it. Names starting with "windows-12",
    // and "windows-874", are kept as they are. "iso-8859-" followed by one or two digits is
    // upper-cased in its prefix, so "iso-8859-2" becomes "ISO-8859-2". The three names here are
    // upper-cased whole.
    static constexpr std::string_view upperNames[] = {"koi8-r", "koi8-u", "ibm866"};
    std::string shown;
    if (name.rfind("windows-12", 0) == 0 || name == "windows-874") {
        shown = name;
    } else if (name.rfind("iso-8859-", 0) == 0 && name.size() <= 11 &&
               name.find_first_not_of("0123456789", 9) == std::string::npos && name.size() > 9) {
        shown = "ISO-8859-" + name.substr(9);
    } else if (std::find(std::begin(upperNames), std::end(upperNames), name) !=
               std::end(upperNames)) {
        shown = name;
        std::transform(shown.begin(), shown.end(), shown.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    } else {
        return false;
    }
    encoding.kind = TextEncoding::Kind::SingleByte;
    encoding.name = shown;
    encoding.byteOrderMark = 0;
    return true;
}

} // namespace

// Leaves encoding untouched when it returns false. That happens for an empty label or one that ICU
// cannot open or name.
bool encodingForLabel(std::string_view label, TextEncoding &encoding)
{
    const std::string low = asciiLowered(trimmed(label));
    if (low.empty())
        return false;
    std::string name = low;
    for (const Alias &alias : webAliases)
        if (low == alias.label)
            name = asciiLowered(alias.name);
    if (name == "utf-8") {
        // UTF-8 is the default-constructed TextEncoding, which is also what decideEncoding returns
        // for the UTF-8 cases.
        encoding = TextEncoding();
        return true;
    }
    if (knownSingleByte(name, encoding))
        return true;
    const Converter converter = openConverter(name);
    if (!converter)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // ICU's canonical name decides the kind. The name stored comes from the steps below.
    const char *canonical = ucnv_getName(converter.get(), &status);
    if (U_FAILURE(status))
        return false;
    encoding.byteOrderMark = 0;
    encoding.kind = kindOf(canonical, converter.get());
    // The names browsers give: "windows-1252", "ISO-8859-15", "Shift_JIS".
    if (encoding.kind == TextEncoding::Kind::Utf8) {
        encoding.name = "UTF-8";
    } else if (name.rfind("windows-", 0) == 0) {
        encoding.name = name;
    } else {
        // Prefers the MIME name, then the IANA name, then ICU's canonical name. Each lookup's
        // failure resets status so the next lookup starts clean.
        const char *standard = ucnv_getStandardName(canonical, "MIME", &status);
        if (!standard || U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            standard = ucnv_getStandardName(canonical, "IANA", &status);
        }
        encoding.name = standard && U_SUCCESS(status) ? standard : canonical;
    }
    // A converter's UTF-16 without an order is no help for a label met in a
    // page: browsers read such a declaration as UTF-8.
    if (low == "utf-16" || low == "unicode") {
        encoding.kind = TextEncoding::Kind::Utf16LE;
        encoding.name = "UTF-16LE";
    }
    return true;
}

// The order is: a byte order mark, then a page's declared charset, then a UTF-8 check of head,
// then fallback. If fallback is no known label, defaultFallbackEncoding is used. With validating
// false, anything without a mark or declaration is taken as UTF-8. whole says head is the entire
// file, so a sequence cut at its end counts against it.
TextEncoding decideEncoding(std::string_view head, bool whole, bool isPage,
                            std::string_view fallback, bool validating)
{
    TextEncoding encoding;
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        // The UTF-8 mark's three bytes are recorded so readers can skip them.
        encoding.byteOrderMark = 3;
        return encoding;
    }
    if (head.substr(0, 2) == "\xFF\xFE") {
        encoding.kind = TextEncoding::Kind::Utf16LE;
        encoding.name = "UTF-16LE";
        encoding.byteOrderMark = 2;
        return encoding;
    }
    if (head.substr(0, 2) == "\xFE\xFF") {
        encoding.kind = TextEncoding::Kind::Utf16BE;
        encoding.name = "UTF-16BE";
        encoding.byteOrderMark = 2;
        return encoding;
    }
    if (isPage) {
        const std::string declared = declaredCharset(head);
        TextEncoding named;
        if (!declared.empty() && encodingForLabel(declared, named)) {
            // A page read as bytes cannot be UTF-16 by its own declaration.
            if (named.kind == TextEncoding::Kind::Utf16LE ||
                named.kind == TextEncoding::Kind::Utf16BE)
                return encoding;
            return named;
        }
    }
    if (!validating || validUtf8(head, whole))
        return encoding;
    TextEncoding assumed;
    if (encodingForLabel(fallback, assumed))
        return assumed;
    encodingForLabel(defaultFallbackEncoding, assumed);
    return assumed;
}

bool isPageName(std::string_view name)
{
    // Only the last six bytes are needed, the length of ".shtml" and ".xhtml". They are lowered so
    // ".HTML" also counts.
    const std::string low = asciiLowered(name.substr(name.size() > 6 ? name.size() - 6 : 0));
    const auto endsWith = [&low](std::string_view suffix) {
        return low.size() >= suffix.size() &&
               low.compare(low.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith(".htm") || endsWith(".html") || endsWith(".shtml") || endsWith(".xhtml");
}

bool isAscii(std::string_view bytes)
{
    // Eight bytes at a time: a page's head and each of its lines pass here.
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    const char *p = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    // ORs four words before one test, so the common all-ASCII case costs one branch per 32 bytes.
    for (; at + 32 <= size; at += 32) {
        std::uint64_t words[4];
        std::memcpy(words, p + at, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) & highBits)
            return false;
    }
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + at, sizeof word);
        if (word & highBits)
            return false;
    }
    for (; at < size; ++at)
        if (static_cast<unsigned char>(p[at]) >= 0x80)
            return false;
    return true;
}

bool isTypedText(std::string_view text)
{
    // True only for text that holds some non-ASCII and is valid UTF-8 throughout.
    return !isAscii(text) && validUtf8(text, true);
}

bool encodeText(std::string_view utf8, const TextEncoding &encoding, bool references,
                std::string &out, bool &usedReferences)
{
    out.clear();
    usedReferences = false;
    // UTF-8 output is the input copied. It fails only when the input is not valid UTF-8, and the
    // copy is kept even then.
    if (encoding.isUtf8()) {
        out.assign(utf8);
        return validUtf8(utf8, true);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t units = 0;
    // First call only measures. ICU reports overflow for a zero-size buffer, which is expected
    // here and not a failure.
    u_strFromUTF8(nullptr, 0, &units, utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    std::vector<UChar> text(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<std::int32_t>(text.size()), &units, utf8.data(),
                  static_cast<std::int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        return false;

    const Converter converter = openConverter(encoding.name);
    if (!converter)
        return false;
    // The first pass stops at the first character the encoding lacks. If references are allowed, a
    // second pass writes such characters as XML decimal references like "&#8364;". Otherwise
    // encodeText returns false.
    for (const bool escaping : {false, true}) {
        if (escaping && !references)
            return false;
        status = U_ZERO_ERROR;
        if (escaping)
            ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC,
                                  nullptr, nullptr, &status);
        else
            ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr,
                                  nullptr, &status);
        ucnv_resetFromUnicode(converter.get());
        // Twelve bytes per UTF-16 unit, plus 16, is room enough for the longest decimal reference
        // each unit could become.
        out.assign(static_cast<std::size_t>(units) * 12 + 16, '\0');
        const std::int32_t size =
            ucnv_fromUChars(converter.get(), out.data(), static_cast<std::int32_t>(out.size()),
                            text.data(), units, &status);
        if (U_SUCCESS(status)) {
            out.resize(static_cast<std::size_t>(size));
            // usedReferences tells the caller the text holds references it did not type.
            usedReferences = escaping;
            return true;
        }
    }
    return false;
}

bool decodeText(std::string_view bytes, const TextEncoding &encoding, std::string &utf8)
{
    utf8.clear();
    if (encoding.isUtf8() && validUtf8(bytes, true)) {
        utf8.assign(bytes);
        return true;
    }
    // ASCII bytes read the same in these kinds, so they are copied without opening a converter.
    // This covers UTF-8 that failed validation only when it is ASCII, which cannot happen.
    if (isAscii(bytes) && (encoding.kind == TextEncoding::Kind::SingleByte ||
                           encoding.kind == TextEncoding::Kind::Utf8)) {
        utf8.assign(bytes);
        return true;
    }
    const Converter converter = openConverter(encoding.name);
    if (!converter) {
        // An unknown encoding gives one "?" per byte, so the caller still gets text of the input's
        // length.
        utf8.assign(bytes.size(), '?');
        return false;
    }
    // Undecodable input stops a first pass, which is then done again with
    // substitutes so the caller still gets the rest of the text. No byte
    // gives more than two UTF-16 units.
    std::vector<UChar> units(2 * bytes.size() + 2);
    bool exact = true;
    std::int32_t size = 0;
    for (const bool substituting : {false, true}) {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter.get());
        ucnv_setToUCallBack(converter.get(),
                            substituting ? UCNV_TO_U_CALLBACK_SUBSTITUTE : UCNV_TO_U_CALLBACK_STOP,
                            nullptr, nullptr, nullptr, &status);
        size = ucnv_toUChars(converter.get(), units.data(), static_cast<std::int32_t>(units.size()),
                             bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
        // exact stays true only if the strict pass succeeded. The second pass runs only after the
        // first fails.
        if (U_SUCCESS(status))
            break;
        exact = false;
        if (substituting)
            return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    // Measures, then converts. Unpaired surrogates become U+FFFD instead of failing.
    u_strToUTF8WithSub(nullptr, 0, &length, units.data(), size, 0xFFFD, nullptr, &status);
    utf8.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), length, &length, units.data(), size, 0xFFFD, nullptr, &status);
    // False when substitutes were needed, even though utf8 then holds the substituted text.
    return exact && U_SUCCESS(status);
}

bool utf16ToUtf8(std::string_view utf16, bool bigEndian, std::string &utf8)
{
    utf8.clear();
    // An odd byte count cannot be whole UTF-16 units, and nothing is converted.
    if (utf16.size() % 2 != 0)
        return false;
    std::vector<UChar> units(utf16.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(utf16[2 * i]);
        const auto second = static_cast<unsigned char>(utf16[2 * i + 1]);
        // Each pair of bytes makes one unit in the given byte order. For little-endian, bytes E9
        // 00 give unit 00E9.
        units[i] = static_cast<UChar>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t size = 0;
    u_strToUTF8(nullptr, 0, &size, units.data(), static_cast<std::int32_t>(units.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    utf8.resize(static_cast<std::size_t>(size));
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), size, &size, units.data(), static_cast<std::int32_t>(units.size()),
                &status);
    // Fails whenever ICU rejects the units, and utf8 is then not to be relied on.
    return U_SUCCESS(status);
}

bool utf8ToUtf16(std::string_view utf8, bool bigEndian, std::string &utf16)
{
    utf16.clear();
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t size = 0;
    u_strFromUTF8(nullptr, 0, &size, utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    std::vector<UChar> units(static_cast<std::size_t>(size) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<std::int32_t>(units.size()), &size, utf8.data(),
                  static_cast<std::int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        return false;
    utf16.reserve(static_cast<std::size_t>(size) * 2);
    // Each unit is written as two bytes in the chosen order. For example, U+00E9 becomes E9 00
    // little-endian and 00 E9 big-endian.
    for (std::int32_t i = 0; i < size; ++i) {
        const char high = static_cast<char>(units[static_cast<std::size_t>(i)] >> 8);
        const char low = static_cast<char>(units[static_cast<std::size_t>(i)] & 0xFF);
        utf16.push_back(bigEndian ? high : low);
        utf16.push_back(bigEndian ? low : high);
    }
    return true;
}

namespace {

// Appends text to out, each code point by its simple case folding.
void appendFolded(std::u16string &out, const UChar *text, std::int32_t size)
{
    out.reserve(out.size() + static_cast<std::size_t>(size));
    for (std::int32_t i = 0; i < size;) {
        // Most of a page is ASCII, which folds without asking the tables.
        if (text[i] < 0x80) {
            const UChar unit = text[i++];
            // ASCII folds by mapping A-Z to a-z, the same result u_foldCase gives for them.
            out.push_back(static_cast<char16_t>(unit >= u'A' && unit <= u'Z' ? unit + 32 : unit));
            continue;
        }
        UChar32 c;
        // Reads a whole code point, joining a surrogate pair, so folding sees characters and not
        // halves. The folded result is written back as one or two units.
        U16_NEXT(text, i, size, c);
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (U_IS_BMP(c)) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
}

} // namespace

struct CharacterSearch::State
{
    // Decodes the page bytes. It is kept across feed calls so a character cut between pieces is
    // finished by the next piece.
    Converter converter;
    bool fold = false;
    std::size_t skip = 0; // byte order mark still to drop
    // The UTF-8 needle in UTF-16, folded when fold is set. The page text is folded the same way as
    // it is decoded.
    std::u16string needle;
    // Characters carried from the pieces before, then the new ones.
    std::u16string text;
    // Where in text the next possible start lies.
    std::size_t from = 0;
    // Scratch space for one decode, reused across calls.
    std::vector<UChar> decoded;
};

CharacterSearch::CharacterSearch(std::string_view utf8Text, const TextEncoding &encoding,
                                 bool foldCase)
    : m_state(std::make_unique<State>())
{
    State &state = *m_state;
    state.fold = foldCase;
    // The pieces include the file's byte order mark. feed drops that many bytes before decoding.
    state.skip = encoding.byteOrderMark;
    state.converter = openConverter(encoding.name);
    // A failed converter or an invalid needle leaves m_usable unset, so feed never searches.
    if (!state.converter || !validUtf8(utf8Text, true))
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, utf8Text.data(), static_cast<std::int32_t>(utf8Text.size()),
                  &status);
    std::vector<UChar> needle(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(needle.data(), static_cast<std::int32_t>(needle.size()), &units, utf8Text.data(),
                  static_cast<std::int32_t>(utf8Text.size()), &status);
    if (U_FAILURE(status))
        return;
    if (foldCase)
        appendFolded(state.needle, needle.data(), units);
    else
        state.needle.assign(needle.begin(), needle.begin() + units);
    m_usable = true;
    // A needle holding a CR is marked as one that cannot match, and feed returns at once without
    // decoding.
    m_cannotMatch = state.needle.find(u'\r') != std::u16string::npos;
    // An empty needle counts as found before any piece is fed.
    m_found = state.needle.empty();
}

CharacterSearch::~CharacterSearch() = default;

bool CharacterSearch::feed(std::string_view piece)
{
    if (!m_usable || m_found || m_cannotMatch)
        return m_found;
    State &state = *m_state;
    // The mark may span pieces. With a three-byte mark and a first piece of two bytes, both are
    // dropped and one is still to drop from the next piece.
    const std::size_t drop = std::min(state.skip, piece.size());
    piece.remove_prefix(drop);
    state.skip -= drop;

    // Decoded as it comes; a character cut between pieces waits in the
    // converter for the rest of its bytes.
    state.decoded.resize(piece.size() + 16);
    const char *source = piece.data();
    const char *const sourceEnd = piece.data() + piece.size();
    for (;;) {
        UChar *target = state.decoded.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(state.converter.get(), &target, state.decoded.data() + state.decoded.size(),
                       &source, sourceEnd, nullptr, piece.empty(), &status);
        const auto size = static_cast<std::int32_t>(target - state.decoded.data());
        if (state.fold)
            appendFolded(state.text, state.decoded.data(), size);
        else
            state.text.append(state.decoded.data(), state.decoded.data() + size);
        // When decoded fills up, the loop appends what was written and goes on from where source
        // stopped.
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
    }

    const std::u16string &needle = state.needle;
    // A needle starting with LF must not match the LF of a CR LF pair in the page, so a hit right
    // after a CR is passed over.
    const bool leadingLineFeed = needle.front() == u'\n';
    for (std::size_t at = state.text.find(needle, state.from); at != std::u16string::npos;
         at = state.text.find(needle, at + 1)) {
        if (!leadingLineFeed || at == 0 || state.text[at - 1] != u'\r')
            return m_found = true;
    }
    // Kept: the last needle-size characters, and the one before them for the
    // CR LF rule; a surrogate pair is never cut.
    if (state.text.size() > needle.size()) {
        // With T characters in text and a needle of N, every start up to T-N has been tried. For
        // T=10 and N=3, untested is 8 and drop is 7, then 6. That keeps four characters and sets
        // from to 2, which is old position 8.
        const std::size_t untested = state.text.size() - needle.size() + 1;
        std::size_t drop = untested - 1;
        if (drop > 0)
            --drop;
        // Moving back one more keeps a surrogate pair whole at the window's start.
        if (drop > 0 && U16_IS_TRAIL(state.text[drop]))
            --drop;
        state.text.erase(0, drop);
        state.from = untested - drop;
    }
    return false;
}

} // namespace engine
