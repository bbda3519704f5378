/*
 * Takes back the last run kept in an UndoStore, estimates the bytes a run would have to copy, and
 * names the directory a run covers. restoreAll and preview both use walk, which goes through the
 * store's entries from last to first, calls restore or check on each, and sorts the outcomes into
 * an UndoReport. restoreAll then passes the entries to keep to the store's finish.
 * undoCopyEstimate adds up the store's copyCost over a file list or over the files listed in a
 * directory or tree. undoDirectoryOfFiles finds the deepest directory the paths share.
 */
#include "engine/undo/undo_run.h"

#include "engine/files/file_services.h"
#include "engine/files/folder_walk.h"
#include "engine/files/wildcard.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <utility>

namespace engine {

UndoRun::UndoRun(UndoStore &store)
    : m_store(store)
{
}

bool UndoRun::pending(UndoRunInfo &run, std::int64_t &files, std::string &error)
{
    std::vector<UndoEntry> entries;
    if (!m_store.lastRun(run, entries, error))
        return false;
    // A run that replaced nothing is not pending. Both an empty store and an unreadable one return
    // false; only error tells them apart.
    files = static_cast<std::int64_t>(entries.size());
    return files > 0;
}

UndoReport UndoRun::restoreAll(RunListener *listener)
{
    std::vector<UndoEntry> failed;
    // failed collects each entry that could not be restored or was not reached because of a stop.
    // Changed and never-replaced entries are left out, so finish forgets them.
    UndoReport report = walk(true, &failed, listener);
    // An unreadable store did nothing, so finish is not called and the store is left as it was.
    if (!report.storeError.empty())
        return report;
    std::reverse(failed.begin(), failed.end()); // in the order the run kept them
    std::string error;
    if (!m_store.finish(failed, error)) {
        // Not on the disk yet: the store keeps them all for the next undo.
        for (const std::string &path : report.restoredFiles)
            report.failed.push_back({path, error});
        report.restored = 0;
        report.restoredFiles.clear();
    }
    return report;
}

UndoReport UndoRun::preview()
{
    return walk(false, nullptr, nullptr);
}

UndoReport UndoRun::walk(bool restoring, std::vector<UndoEntry> *failed, RunListener *listener)
{
    StopLatch stopped(listener);
    UndoReport report;
    UndoRunInfo run;
    std::vector<UndoEntry> entries;
    if (m_store.lastRun(run, entries, report.storeError)) {
        // A file the run wrote twice holds its second writing until that is
        // taken back: a preview counts the first as restorable with it.
        std::unordered_set<std::string> comingBack;
        // Walking from the last entry back matters when a run wrote one path twice: its second
        // writing must come off before the first can match.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (stopped()) {
                report.stopped = true;
                if (failed)
                    failed->push_back(*entry);
                continue;
            }
            if (listener)
                listener->fileReached(entry->path);
            std::string error;
            UndoStore::Restored restored;
            // A preview counts an entry as coming back, without asking the store, once a later
            // writing of its path would come back. Until that later writing is restored the file
            // holds it, so check would call the entry changed. For example, with a path written at
            // entries 1 and 4, entry 4 checks Done and entry 1 counts as Done unchecked: restored
            // is 2 and restoredFiles holds the path once.
            if (restoring)
                restored = m_store.restore(*entry, error);
            else if (comingBack.count(entry->path) > 0)
                restored = UndoStore::Restored::Done;
            else
                restored = m_store.check(*entry, error);
            switch (restored) {
            case UndoStore::Restored::Done:
                ++report.restored;
                if (comingBack.insert(entry->path).second)
                    report.restoredFiles.push_back(entry->path);
                break;
            case UndoStore::Restored::ChangedSince:
                report.changedSince.push_back(entry->path);
                break;
            case UndoStore::Restored::Failed:
                // A store that gives no reason gets a generic one, so every failure carries some
                // text.
                if (error.empty())
                    error = restoring ? "cannot restore" : "cannot tell";
                report.failed.push_back({entry->path, error});
                if (failed)
                    failed->push_back(*entry);
                break;
            case UndoStore::Restored::NeverReplaced:
                break;
            }
        }
    }
    return report;
}

std::uint64_t undoCopyEstimate(FileServices &, UndoStore &store, std::span<const std::string> paths)
{
    std::uint64_t bytes = 0;
    for (const std::string &path : paths)
        bytes += store.copyCost(path);
    return bytes;
}

std::uint64_t undoCopyEstimate(FileServices &files, UndoStore &store, const RunScope &scope)
{
    // A file list is estimated file by file; a directory or tree scope goes to the overload that
    // lists files.
    if (scope.kind == RunScope::Kind::Files)
        return undoCopyEstimate(files, store, scope.files);
    return undoCopyEstimate(files, store, scope.directory, scope.pattern,
                            scope.kind == RunScope::Kind::Tree);
}

std::uint64_t undoCopyEstimate(FileServices &files, UndoStore &store, const std::string &directory,
                               const std::string &pattern, bool tree)
{
    // An empty pattern picks no files, so there is nothing to estimate.
    if (isEmptyPattern(pattern) || store.keepsByLink(directory))
        return 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> names;
    const auto addDirectory = [&](const std::string &dir) {
        std::string error;
        // A directory that cannot be listed adds nothing, and the estimate goes on.
        if (!files.listFiles(dir, pattern, names, error))
            return;
        for (const std::string &name : names)
            bytes += store.copyCost(dir + name);
    };
    addDirectory(directory);
    if (tree)
        FolderWalk(files, directory, addDirectory);
    return bytes;
}

std::string undoDirectoryOfFiles(std::span<const std::string> files)
{
    namespace fs = std::filesystem;
    fs::path common;
    for (const std::string &file : files) {
        // Normal form first: "/s/a/../b/x" lies in "/s/b", not below "/s/a".
        const fs::path directory = fs::path(file).lexically_normal().parent_path();
        // The first path's directory starts the common one; each later one cuts it down to the
        // leading components both share.
        if (&file == &files.front()) {
            common = directory;
            continue;
        }
        fs::path shared;
        // Components are compared one by one: "/s/a" and "/s/b" split into "/", "s", "a" and "/",
        // "s", "b", which share "/s", so the answer is "/s/".
        for (auto mine = common.begin(), theirs = directory.begin();
             mine != common.end() && theirs != directory.end() && *mine == *theirs;
             ++mine, ++theirs)
            shared /= *mine;
        common = std::move(shared);
    }
    std::string result = common.native();
    // A root answer "/" already ends in a slash. An empty answer, from no files or from a path
    // with no directory part, stays empty.
    if (!result.empty() && result.back() != '/')
        result.push_back('/');
    return result;
}

} // namespace engine
