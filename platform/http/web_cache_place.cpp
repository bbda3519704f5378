/*
 * Picks the path of the web check's cache file from the environment and makes its folder first;
 * create_directories reports no error when the folder already exists.
 */
#include "platform/http/web_cache_place.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

std::string webCacheFile(std::string &error)
{
    std::filesystem::path folder;
    const char *cacheHome = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    // A relative XDG_CACHE_HOME is ignored, and HOME is used instead.
    if (cacheHome && cacheHome[0] == '/') {
        folder = std::filesystem::path(cacheHome) / "orvane";
    } else if (home && home[0] != '\0') {
        folder = std::filesystem::path(home) / ".cache" / "orvane";
    } else {
        error = "neither XDG_CACHE_HOME nor HOME is set";
        return std::string();
    }
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        error = folder.native() + ": " + made.message();
        return std::string();
    }
    // Only the folder is made; the file itself is left to whoever writes it.
    return (folder / "web-links").native();
}

} // namespace platform
