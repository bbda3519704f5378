#pragma once

#include <string>

namespace platform {

// The file of the web check's cache: web-links in $XDG_CACHE_HOME/orvane,
// or in ~/.cache/orvane when that variable is unset or not absolute; the
// directory is made when missing. Empty with error when there is no home
// to put it in or the directory cannot be made.
std::string webCacheFile(std::string &error);

} // namespace platform
