#include "engine/files/wildcard.h"

#include <cstddef>

namespace engine {

namespace {

unsigned char folded(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Bytes taken by the character at position i: a UTF-8 lead byte brings its
// continuation bytes along, anything else (ASCII, Latin-1, stray bytes) is one.
std::size_t characterLength(std::string_view name, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(name[i]);
    std::size_t length = 1;
    if (lead >= 0xC0) {
        const std::size_t most = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        while (length < most && i + length < name.size() &&
               (static_cast<unsigned char>(name[i + length]) & 0xC0) == 0x80)
            ++length;
    }
    return length;
}

// Greedy matching that remembers only the last "*": on a mismatch that star
// swallows one more character and matching resumes behind it. Earlier stars
// never need revisiting, which keeps this polynomial.
bool matchesPiece(std::string_view name, std::string_view piece)
{
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPiece = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < piece.size() && piece[p] == '*') {
            starPiece = ++p;
            starName = n;
        } else if (p < piece.size() && piece[p] == '?') {
            n += characterLength(name, n);
            ++p;
        } else if (p < piece.size() && folded(piece[p]) == folded(name[n])) {
            ++n;
            ++p;
        } else if (starPiece != std::string_view::npos) {
            starName += characterLength(name, starName);
            n = starName;
            p = starPiece;
        } else {
            return false;
        }
    }
    while (p < piece.size() && piece[p] == '*')
        ++p;
    return p == piece.size();
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool matchesPattern(std::string_view name, std::string_view patterns)
{
    bool anyPiece = false;
    std::size_t start = 0;
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string_view::npos)
            end = patterns.size();
        const std::string_view piece = trimmed(patterns.substr(start, end - start));
        start = end + 1;
        if (piece.empty())
            continue;
        anyPiece = true;
        if (matchesPiece(name, piece))
            return true;
        // "name.*" also covers "name": a name without extension counts as
        // ending in a dot.
        if (piece.size() >= 2 && piece.substr(piece.size() - 2) == ".*" &&
            name.find('.') == std::string_view::npos &&
            matchesPiece(name, piece.substr(0, piece.size() - 2)))
            return true;
    }
    return !anyPiece;
}

bool isEmptyPattern(std::string_view patterns)
{
    for (char c : patterns)
        if (c != ' ' && c != '\t' && c != ';')
            return false;
    return true;
}

bool nameLess(std::string_view a, std::string_view b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = folded(a[i]);
        const unsigned char y = folded(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

} // namespace engine
