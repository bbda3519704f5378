#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace engine {

class FileServices;

struct LinkPageReport
{
    enum class Failure { None, Listing, Writing };

    // The page's full path: the directory followed directly by its name.
    std::string pagePath;
    std::size_t linkCount = 0;
    Failure failure = Failure::None;
    // The file system's reason when failure is not None.
    std::string error;

    bool ok() const { return failure == Failure::None; }
};

// Called with the full path of each file as it is listed on the page.
using LinkPageListener = std::function<void(const std::string &fullPath)>;

// Writes into directory (ending in the separator) the HTML page fileName that
// links every file of the directory matching pattern, numbered, in listing
// order, under title. The title goes in as typed; a file name goes in with
// & < > " written as entities, so a crafted name cannot add markup. Every line
// ends in CR LF.
//
// The listing is taken before the page is written, so a run that creates the
// page does not list it; a later run finds it and lists it like any other
// file. An existing page is replaced without asking. Nothing is written when
// the directory cannot be listed; a page that cannot be written is left as it
// was. Either failure comes back in the report with its reason.
LinkPageReport WriteLinkPage(FileServices &files, const std::string &directory,
                             const std::string &pattern, const std::string &fileName,
                             const std::string &title, const LinkPageListener &listener);

} // namespace engine
