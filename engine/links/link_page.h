#pragma once

#include "engine/files/run_listener.h"

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

class FileServices;

struct LinkPageReport
{
    // The page's full path: the directory followed directly by its name.
    std::string pagePath;
    std::size_t linkCount = 0;
    // At most one: the directory when it could not be listed, or pagePath
    // when the page could not be written.
    std::vector<FileFailure> failed;
    // The listener asked to stop before the page was written: nothing was.
    bool stopped = false;

    bool ok() const { return failed.empty(); }
    bool pageUnwritten() const { return !ok() && failed.front().path == pagePath; }
};

// Writes into directory (ending in the separator) the HTML page fileName that
// links every file of the directory matching pattern, numbered, in listing
// order, under title. The title goes in as typed; a file name goes in with
// & < > " written as entities, so a crafted name cannot add markup. Every line
// ends in CR LF. The listener hears fileReached with the full path of each
// file as it is listed on the page, and fileFailed with the failure.
//
// The listing is taken before the page is written, so a run that creates the
// page does not list it; a later run finds it and lists it like any other
// file. An existing page is replaced without asking. Nothing is written when
// the directory cannot be listed; a page that cannot be written is left as it
// was. Either failure comes back in the report with its reason.
LinkPageReport WriteLinkPage(FileServices &files, const std::string &directory,
                             const std::string &pattern, const std::string &fileName,
                             const std::string &title, RunListener &listener);

} // namespace engine
