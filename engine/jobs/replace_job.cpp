/*
 * Settles and runs one replacement. prepare decides, before any file is touched, whether the
 * originals are kept for undo or the kept last run is dropped. run then refuses texts that
 * textsProblem rejects, configures a ReplaceRun for pairs, a block or a pattern, and in a dry run
 * routes it through DryRunFiles so nothing is written. undoDirectory names the run both for the
 * undo record and for a refused run's failure.
 */
#include "engine/jobs/replace_job.h"

#include "engine/files/file_services.h"
#include "engine/jobs/dry_run_files.h"
#include "engine/text/block.h"
#include "engine/text/pair_list.h"
#include "engine/text/pattern.h"
#include "engine/undo/undo_run.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace engine::jobs {

// A directory scope gives its absolute, lexically normalised path with one trailing slash:
// "docs/../site" from /home/u gives "/home/u/site/". If it cannot be made absolute, the directory
// is returned as given, with no slash added.
std::string undoDirectory(const RunScope &scope)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (scope.kind != RunScope::Kind::Files) {
        std::string absolute = fs::absolute(scope.directory, error).lexically_normal().native();
        if (error)
            return scope.directory;
        if (absolute.empty() || absolute.back() != '/')
            absolute.push_back('/');
        return absolute;
    }
    std::vector<std::string> files;
    files.reserve(scope.files.size());
    for (const std::string &file : scope.files) {
        const fs::path absolute = fs::absolute(file, error);
        // A file that cannot be made absolute stays as given, so it is still counted when the
        // deepest common directory is sought.
        files.push_back(error ? file : absolute.native());
    }
    return undoDirectoryOfFiles(files);
}

// The checks go in a fixed order: a pair list first, then a block (an old text with a line break),
// then a pattern. A literal text of one line can never be refused.
std::string textsProblem(std::string_view oldText, std::string_view newText,
                         const MatchOptions &options, bool caseSensitive)
{
    std::string error;
    if (options.pairs) {
        if (options.regex)
            return "a list of pairs is literal text: not a regular expression";
        // The old text is read as a CSV list of pairs; the first parse error is reported, and then
        // any error from compiling the pairs.
        const PairList list = readPairList(oldText, PairListFormat::Csv, options);
        if (!list.errors.empty())
            return list.errors.front().text;
        if (list.pairs.empty())
            return "the list holds no pair";
        PairsMatcher::compile(list.pairs, options, error);
        return error;
    }
    if (isBlock(oldText)) {
        if (options.regex)
            return "a regular expression is matched within one line: it cannot hold a line break";
        if (!options.literal())
            return "whole words and kept case are for a text of one line";
        if (BlockText(oldText, newText, options.ignoreIndent).matchesNothing())
            return options.ignoreIndent
                       ? "a text of nothing but line breaks and blanks matches nothing"
                       : "a text of nothing but line breaks matches nothing";
        return error;
    }
    if (!options.literal())
        Pattern::compile(oldText, newText, options, caseSensitive, error);
    return error;
}

ReplaceJob::ReplaceJob(FileServices &files, ReplaceRequest request)
    : m_files(files)
    , m_request(std::move(request))
{
}

ReplaceJob::~ReplaceJob() = default;

// A dry run, or a pick of no files, returns true without touching the store, so the kept last run
// stays.
bool ReplaceJob::prepare(const GoOnWithoutUndo &goOn)
{
    const RunScope &scope = m_request.scope;
    if (m_request.dryRun || (scope.kind == RunScope::Kind::Files && scope.files.empty()))
        return true;
    UndoStore *store = m_files.undoStore();
    if (!store)
        return true;
    if (m_request.keepForUndo) {
        UndoRefusal refusal;
        refusal.copyBytes = undoCopyEstimate(m_files, *store, scope);
        // The budget is looked up only for a non-zero estimate; with nothing to copy, budget 0 is
        // not exceeded, because 0 > 0 is false. An estimate of 5 MB against a budget of 2 MB is
        // over it, so no journal is started.
        refusal.budget = refusal.copyBytes > 0 ? store->copyBudget() : 0;
        if (!refusal.overBudget()) {
            m_undoRecord = {m_request.oldText, m_request.newText, undoDirectory(scope),
                            m_request.options};
            m_journal = store->startJournal(m_undoRecord, refusal.error);
            if (m_journal)
                return true;
        }
        // Reached when the copies are over budget or the journal could not start (refusal.error).
        // A missing goOn counts as a refusal, so the store is left as it was.
        if (!goOn || !goOn(refusal))
            return false;
    }
    // Reached by going on without undo, or with keepForUndo off: the kept last run is dropped,
    // since this run changes the files it would restore.
    store->clear();
    return true;
}

ReplaceOutcome ReplaceJob::run(RunListener *listener,
                               const std::function<void(const FileChange &)> &wouldRewrite)
{
    ReplaceOutcome outcome;
    // Declared outside the block so the wrapper outlives the ReplaceRun that writes through it.
    std::optional<DryRunFiles> dryRun;
    if (m_request.dryRun)
        dryRun.emplace(m_files, m_request.keepNewContent);
    FileServices &files = dryRun ? static_cast<FileServices &>(*dryRun) : m_files;
    const auto start = std::chrono::steady_clock::now();
    {
        ReplaceRun run(files, m_request.oldText, m_request.newText, listener);
        if (!m_request.assumedEncoding.empty())
            run.assumeEncoding(m_request.assumedEncoding);
        // This uses the default caseSensitive of true, the same value given to Pattern::compile
        // below. The pairs are read and compiled again, and a compile failure there also lands in
        // refused.
        std::string refused = textsProblem(m_request.oldText, m_request.newText, m_request.options);
        if (refused.empty() && m_request.options.pairs) {
            run.matchPairs(PairsMatcher::compile(
                readPairList(m_request.oldText, PairListFormat::Csv, m_request.options).pairs,
                m_request.options, refused));
        } else if (refused.empty() && isBlock(m_request.oldText)) {
            run.ignoreIndent(m_request.options.ignoreIndent);
        } else if (refused.empty() && !m_request.options.literal()) {
            std::shared_ptr<const Pattern> pattern = Pattern::compile(
                m_request.oldText, m_request.newText, m_request.options, true, refused);
            run.matchWith(std::move(pattern));
        }
        if (m_journal)
            run.keepOriginals(*m_journal);
        if (dryRun)
            run.tellRewritten(
                [&](const std::string &path, std::int64_t hits, const std::string &encoding) {
                    // Each file is recorded when the run reports it, taking the content that the
                    // last commit of the DryRunFiles batch left.
                    FileChange &change = outcome.wouldRewrite.emplace_back(
                        FileChange{path, hits, encoding, 0, std::string()});
                    if (m_request.keepNewContent) {
                        DryRunFiles::NewContent content = dryRun->takeNewContent();
                        change.keptBytes = content.kept;
                        change.newTail = std::move(content.tail);
                    }
                    if (wouldRewrite)
                        wouldRewrite(change);
                    // Only one file's new content is held at a time.
                    std::string().swap(change.newTail);
                });
        else if (m_request.listChanges)
            run.tellRewritten(
                [&](const std::string &path, std::int64_t hits, const std::string &encoding) {
                    outcome.rewritten.push_back({path, hits, encoding});
                });
        // Texts no caller asked textsProblem about touch nothing.
        if (refused.empty())
            run.replace(m_request.scope);
        outcome.report = run.report();
        // A refused run replaces nothing and reports one failure, named by the scope's undo
        // directory and carrying the reason.
        if (!refused.empty())
            outcome.report.failed.push_back({undoDirectory(m_request.scope), refused});
    }
    // Measured after the block closes, so the time includes tearing down the ReplaceRun.
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.undoKept = m_journal != nullptr;
    if (m_journal)
        outcome.undoRecord = m_undoRecord;
    // Released so that a second call keeps no originals, because keepOriginals is skipped without
    // a journal.
    m_journal.reset();
    return outcome;
}

} // namespace engine::jobs
