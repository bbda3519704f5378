/*
 * Reviews the last replacement the undo store keeps, changing nothing. run groups the store's
 * entries by path and checks each file against its last entry. It drops files the run never
 * reached and counts the replaced occurrences by re-matching the run's texts in the first kept
 * original. original, changedLines and diff each read that kept original again on demand.
 */
#include "engine/jobs/review_job.h"

#include "engine/files/file_services.h"
#include "engine/runs/replace.h"

#include <unordered_map>

namespace engine::jobs {

ReviewJob::ReviewJob(FileServices &files)
    : m_files(files)
{
}

ReviewOutcome ReviewJob::run(RunListener *listener,
                             const std::function<void(const ReviewFile &)> &onFile)
{
    ReviewOutcome outcome;
    UndoStore *store = m_files.undoStore();
    std::vector<UndoEntry> entries;
    // With no store, or a last run that cannot be read, pending stays false and storeError may
    // give the reason.
    if (!store || !store->lastRun(outcome.run, entries, outcome.storeError))
        return outcome;
    outcome.pending = true;
    std::unordered_map<std::string, std::size_t> seen;
    std::vector<const UndoEntry *> latest;
    for (const UndoEntry &entry : entries) {
        // seen maps a path to its index in files. The first entry for a path becomes its original;
        // each later one adds a rewrite and becomes its latest. Entries a, b, a give a with 2
        // rewrites, b with 1, and latest[0] pointing at the third entry.
        const auto [at, added] = seen.try_emplace(entry.path, outcome.files.size());
        if (added) {
            ReviewFile file;
            file.path = entry.path;
            file.original = entry;
            outcome.files.push_back(std::move(file));
            latest.push_back(&entry);
        } else {
            ++outcome.files[at->second].rewrites;
            latest[at->second] = &entry;
        }
    }
    // What the undo would make of each file depends on its last rewrite.
    std::vector<ReviewFile> kept;
    kept.reserve(outcome.files.size());
    std::string original;
    for (std::size_t index = 0; index < outcome.files.size(); ++index) {
        ReviewFile &file = outcome.files[index];
        if (listener)
            listener->fileReached(file.path);
        // latest[index] stays aligned with files[index] because the kept files go into a separate
        // vector.
        switch (store->check(*latest[index], file.error)) {
        case UndoStore::Restored::NeverReplaced:
            // Such a file goes into no list, and onFile never hears of it.
            continue; // the run stopped before it got there
        case UndoStore::Restored::ChangedSince:
            file.changedSince = true;
            break;
        case UndoStore::Restored::Done:
        case UndoStore::Restored::Failed:
            break;
        }
        std::string error;
        // The count comes from the first original, so a file replaced twice shows only what the
        // first rewrite replaced.
        if (store->readKept(file.original, original, error)) {
            // Counted in the file's encoding, as the run counted them.
            file.hits = 0;
            for (const ChangedLine &line : changedLinesInFile(
                     original, isPageName(file.path), defaultFallbackEncoding, outcome.run.oldText,
                     outcome.run.newText, outcome.run.options, nullptr))
                file.hits += static_cast<std::int64_t>(line.oldSpans.size());
        } else if (file.error.empty()) {
            // An error from check takes precedence; the read error is recorded only when there is
            // none.
            file.error = error;
        }
        if (onFile)
            onFile(file);
        kept.push_back(std::move(file));
    }
    outcome.files = std::move(kept);
    return outcome;
}

bool ReviewJob::original(const ReviewFile &file, std::string &bytes, std::string &error)
{
    UndoStore *store = m_files.undoStore();
    if (!store) {
        error = "no replacement is kept";
        return false;
    }
    return store->readKept(file.original, bytes, error);
}

std::vector<ChangedLine> ReviewJob::changedLines(const UndoRunInfo &run, const ReviewFile &file,
                                                 std::string &error, std::size_t atMost,
                                                 TextEncoding *linesEncoding)
{
    std::string bytes;
    if (!original(file, bytes, error))
        return {};
    return changedLinesInFile(bytes, isPageName(file.path), defaultFallbackEncoding, run.oldText,
                              run.newText, run.options, linesEncoding, atMost);
}

bool ReviewJob::diff(const ReviewFile &file, const std::string &label, std::string &out,
                     std::string &error)
{
    std::string before, after, readError;
    if (!original(file, before, error))
        return false;
    // A current file that cannot be read counts as empty, so a deleted file diffs against nothing.
    if (!m_files.readFile(file.path, after, readError))
        after.clear();
    out = unifiedDiff(before, after, label);
    return true;
}

} // namespace engine::jobs
