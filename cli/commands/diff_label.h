#pragma once

#include <filesystem>
#include <string>

namespace cli {

// path as a diff names it: below base (absolute, ending in the separator)
// when it lies there, else as given.
inline std::string diffLabel(const std::string &base, const std::string &path)
{
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().native();
    if (!error && !base.empty() && absolute.size() > base.size() && absolute.starts_with(base))
        return absolute.substr(base.size());
    return path;
}

} // namespace cli
