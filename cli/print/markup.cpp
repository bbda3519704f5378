/*
 * Fits byte strings into formats that take only UTF-8. lossyUtf8 keeps each valid sequence and
 * puts the replacement bytes in place of each byte that starts none. xmlText escapes on top of
 * lossyUtf8, and uriPath percent-encodes a path byte by byte. lossyUtf8 relies on isValidUtf8 both
 * for its fast path and for each sequence.
 */
#include "cli/print/markup.h"

#include "cli/print/json_bytes.h"

namespace cli {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Gives only the length a lead byte claims; whether the following bytes fit is left to
// isValidUtf8.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

std::string lossyUtf8(std::string_view bytes)
{
    // Valid input is returned whole, without the byte-by-byte walk.
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(bytes[i]));
        // A bad sequence costs one byte; e.g. 0xE2 0x41 gives the replacement and then 'A', since
        // the walk resumes at the very next byte.
        if (length > 0 && i + length <= bytes.size() && isValidUtf8(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append(replacement);
            ++i;
        }
    }
    return out;
}

std::string xmlText(std::string_view bytes)
{
    const std::string text = lossyUtf8(bytes);
    std::string out;
    out.reserve(text.size() + 16);
    // Bytes at 0x80 and above pass through, because lossyUtf8 already made them valid UTF-8. The
    // unsigned cast below keeps them out of the control test when char is signed.
    for (const char c : text) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&apos;");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out.append(replacement);
            else
                out.push_back(c);
        }
    }
    return out;
}

// Every other byte, each byte of a multi-byte character included, becomes %XX with upper-case hex;
// e.g. a space gives "%20".
std::string uriPath(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' || c == '/';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

} // namespace cli
