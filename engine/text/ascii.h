#pragma once

#include <string>
#include <string_view>

namespace engine {

// Letter case of ASCII alone: tag names, schemes, file name endings and
// encoding labels are ASCII, and a locale must not change how they compare.
inline char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string asciiLowered(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        c = asciiLower(c);
    return result;
}

} // namespace engine
