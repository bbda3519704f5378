#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// The one record of what the windows and runs share; created empty when the
// process starts and passed by reference to every window. Paths are the file
// system's bytes. Counters are 64-bit so that no run can make them wrap.
struct AppState
{
    // Full path of the file last added to the selection by hand.
    std::string CurrentFile;
    // Slot 0 is never used; slots 1..SelectedCount hold full paths; once a
    // file was added there is always at least one empty spare slot above.
    std::vector<std::string> SelectedFiles;
    // Slots 1..RecentCount, oldest first.
    std::vector<std::string> RecentDirs;
    std::int64_t SelectedCount = 0;
    std::int64_t HitCount = 0;
    std::int64_t FilesDone = 0;
    std::int64_t DisplayFindPos = 0;
    std::int64_t RecentCount = 0;
    std::int64_t MapFilesSearched = 0;
    std::int64_t MapFilesWithLinks = 0;
    std::int64_t MapLinksFound = 0;
    // One Find string for both windows that have a Find command.
    QString FindText;
    std::int64_t MapFindPos = 0;
};
