#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// units as a UTF-16 file holds them, in either byte order, after the byte
// order mark when withMark.
inline std::string utf16(std::u16string_view units, bool bigEndian, bool withMark = true)
{
    std::string bytes = !withMark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : units) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace testsupport
