/*
 * Reads a link's text the way a browser does. It trims the blanks around a URL, tells a scheme or
 * host from a path on disk, turns a reference's bytes into UTF-8 characters, decodes percent
 * escapes and a few character references, and normalizes paths. Each decoder writes into a buffer
 * the caller passes in and clears it first, so the buffer keeps its capacity between calls; the
 * functions that return strings wrap those decoders.
 */
#include "engine/links/url_text.h"

#include "engine/text/ascii.h"
#include "engine/text/encoding.h"

#include <utility>

namespace engine::links {

namespace {

// Space, tab, LF, CR and FF count as blanks; a vertical tab does not.
bool isUrlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Returns -1 for a non-hex character, so callers test for >= 0 before using the value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void appendUtf8(std::string &out, unsigned long code)
{
    // Zero, anything past U+10FFFF and a surrogate all become U+FFFD, so a reference like "&#0;"
    // still yields valid UTF-8.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    // The byte count follows the code's range: 0xE9 is below 0x800, so it becomes the two bytes C3
    // A9.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isUrlBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isUrlBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isExternal(std::string_view link)
{
    // A host-relative link such as "//host/x" has no scheme but still leaves this disk.
    if (link.substr(0, 2) == "//")
        return true;
    // A scheme must start with a letter, so "1a:b" counts as a relative path.
    if (link.empty() || !((link[0] >= 'a' && link[0] <= 'z') || (link[0] >= 'A' && link[0] <= 'Z')))
        return false;
    for (std::size_t i = 1; i < link.size(); ++i) {
        const char c = link[i];
        if (c == ':')
            return true;
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!schemeChar)
            return false;
    }
    // No colon before the end, as in "page.html", means a relative link.
    return false;
}

std::string_view asCharacters(std::string_view link, const TextEncoding &encoding, std::string &out)
{
    // Here the result is the link itself, not out, so it stays valid only as long as the link
    // does.
    if (isAscii(link) || (encoding.isUtf8() && isTypedText(link)))
        return link;
    TextEncoding legacy = encoding;
    // A UTF-8 page whose bytes are not valid UTF-8, or a UTF-16 page, is read with the default
    // fallback encoding.
    if (legacy.isUtf8() || legacy.kind == TextEncoding::Kind::Utf16LE ||
        legacy.kind == TextEncoding::Kind::Utf16BE)
        encodingForLabel(defaultFallbackEncoding, legacy);
    decodeText(link, legacy, out);
    return out;
}

void percentDecode(std::string_view text, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must exist, so a "%2" at the end is kept as written. For example, "%41"
        // becomes 4*16+1 = 65, 'A'.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    percentDecode(text, out);
    return out;
}

void decodeReferences(std::string_view text, std::string &result)
{
    result.clear();
    // Text with no '&' is copied whole, skipping the scan.
    if (text.find('&') == std::string_view::npos) {
        result.append(text);
        return;
    }
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            result.push_back(text[i]);
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        bool done = false;
        for (const auto &[name, c] : named)
            if (rest.substr(0, name.size()) == name) {
                result.push_back(c);
                i += name.size();
                done = true;
                break;
            }
        if (!done && rest.size() > 1 && rest[0] == '#') {
            const bool hex = rest[1] == 'x' || rest[1] == 'X';
            std::size_t j = hex ? 2 : 1;
            unsigned long code = 0;
            const std::size_t digits = j;
            // At most seven digits are read, so code cannot overflow; anything too large becomes
            // U+FFFD.
            while (j < rest.size() && j < digits + 7 &&
                   (hex ? hexValue(rest[j]) >= 0 : rest[j] >= '0' && rest[j] <= '9')) {
                code = code * (hex ? 16 : 10) +
                       static_cast<unsigned long>(hex ? hexValue(rest[j]) : rest[j] - '0');
                ++j;
            }
            // At least one digit and a closing ';' are needed. For "&#38;", rest is "#38;" and j
            // stops at 3, so i moves 4 to the ';'.
            if (j > digits && j < rest.size() && rest[j] == ';') {
                appendUtf8(result, code);
                i += j + 1;
                done = true;
            }
        }
        // An '&' that starts no known reference is kept, and the bytes after it are read as usual.
        if (!done)
            result.push_back('&');
    }
}

std::string referencesDecoded(std::string_view text)
{
    std::string result;
    decodeReferences(text, result);
    return result;
}

void normalizePath(std::string_view path, std::string &out)
{
    // Not assign("/"): GCC 12 takes that, inlined here, for an overlapping copy.
    out.assign(1, '/');
    bool directory = false;
    std::size_t i = 0;
    // The loop runs with i equal to the size, so a trailing "/" yields a final empty part.
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(i, slash - i);
        // Only the last part decides whether the path ends in "/".
        directory = part.empty() || part == "." || part == "..";
        if (part == "..") {
            // At the top, ".." is dropped. Otherwise "/a/b/" loses its '/' and is cut after the
            // previous one, giving "/a/".
            if (out.size() > 1) {
                out.pop_back();
                out.resize(out.rfind('/') + 1);
            }
        } else if (!directory) {
            out.append(part).push_back('/');
        }
        i = slash + 1;
    }
    // For example, "a/./b" gives "/a/b", while "a/b/" keeps its end as "/a/b/".
    if (!directory && out.size() > 1)
        out.pop_back();
}

bool isPlainRelative(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    std::size_t at = 0;
    while (at < path.size()) {
        // A '/' where a part should start means an empty part, as in "a//b".
        if (path[at] == '/')
            return false;
        // A part that is exactly "." or ".." fails, but ".x" or "..x" passes.
        if (path[at] == '.') {
            std::size_t end = at + 1;
            if (end < path.size() && path[end] == '.')
                ++end;
            if (end == path.size() || path[end] == '/')
                return false;
        }
        const std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos)
            return true;
        at = slash + 1;
    }
    return true;
}

std::string normalPath(std::string_view path)
{
    std::string out;
    normalizePath(path, out);
    return out;
}

std::string directoryOf(const std::string &path)
{
    // "dir/page.html" gives "dir/".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace engine::links
