/*
 * Lists the files of a run's scope on the calling thread and hands each one, in order, to submit.
 * Picked paths go one by one, a directory comes from one listing, and a tree is its top directory
 * followed by every directory below it through the folder walk. Notes about directories (missing
 * pattern, not listed, done) also go through submit, so they take their place among the files. A
 * stop asked between files ends the listing.
 */
#include "engine/runs/scope_walk.h"

#include "engine/files/file_services.h"
#include "engine/files/wildcard.h"

namespace engine {

ScopeWalkBase::ScopeWalkBase(FileServices &files, WalkState &state, WalkRules rules)
    : m_files(files)
    , m_state(state)
    , m_rules(std::move(rules))
{
}

void ScopeWalkBase::picked(std::span<const std::string> paths)
{
    // A null holder: a picked file has no directory held open.
    static const std::shared_ptr<const HeldDirectory> none;
    for (const std::string &path : paths) {
        if (m_state.stopped())
            return;
        submit(Kind::File, std::string(), path, none, std::string());
    }
}

void ScopeWalkBase::directory(const std::string &dir, const std::string &pattern, bool top)
{
    static const std::shared_ptr<const HeldDirectory> none;
    // With askPattern, an empty pattern gives one note and no listing, and then returns before
    // DirectoryDone.
    if (m_rules.askPattern && isEmptyPattern(pattern)) {
        submit(Kind::PatternMissing, dir, std::string(), none, std::string());
        return;
    }
    // The run's own listing, when it has one, replaces the file services' listing.
    const bool listed = m_rules.listFiles ? m_rules.listFiles(dir, pattern, m_names, m_error)
                                          : m_files.listFiles(dir, pattern, m_names, m_error);
    if (!listed) {
        // A subdirectory listed a moment ago and gone now was removed or
        // renamed during the run: its files are not done, and that is said.
        unlisted(dir, !top && m_files.gone(dir) ? "removed or renamed during the run" : m_error);
    } else {
        // Released as the last of its files is done with.
        const std::shared_ptr<const HeldDirectory> held =
            m_rules.holdDirectories && !m_names.empty() ? m_files.holdDirectory(dir) : nullptr;
        for (const std::string &name : m_names) {
            if (m_state.stopped())
                return;
            submit(Kind::File, dir, name, held, std::string());
        }
    }
    // Reached after a listed or an unlisted directory alike; a stop within the files returns above
    // and skips it.
    if (m_tellsDone)
        submit(Kind::DirectoryDone, dir, std::string(), none, std::string());
}

void ScopeWalkBase::tree(const std::string &dir, const std::string &pattern)
{
    const auto action = [&](const std::string &sub) { directory(sub, pattern, false); };
    const auto unreachable = [this](const std::string &at, const std::string &error) {
        unlisted(at, error);
    };
    const auto stopped = [this] { return m_state.stopped(); };
    if (m_rules.listSubdirectories)
        FolderWalk(m_files, m_rules.listSubdirectories, dir, action, unreachable, stopped);
    else
        FolderWalk(m_files, dir, action, unreachable, stopped);
}

void ScopeWalkBase::scope(const RunScope &scope)
{
    if (scope.kind == RunScope::Kind::Files) {
        picked(scope.files);
        return;
    }
    // The top directory comes first because tree() skips it. For a tree at "a/" with "a/b/", the
    // files of "a/" come before those of "a/b/".
    directory(scope.directory, scope.pattern, true);
    if (scope.kind == RunScope::Kind::Tree)
        tree(scope.directory, scope.pattern);
}

void ScopeWalkBase::unlisted(const std::string &dir, const std::string &error)
{
    // Only the last name is kept, so a directory that fails for its files and then for its
    // subdirectories is told once.
    if (dir == m_state.m_lastUnlisted)
        return;
    m_state.m_lastUnlisted = dir;
    static const std::shared_ptr<const HeldDirectory> none;
    submit(Kind::Unlisted, dir, std::string(), none, error);
}

bool ScopeWalkBase::takenInTurn(Kind kind)
{
    // A file asks the listener again and may pick up a new stop; a note only reads a stop already
    // asked.
    return kind == Kind::File ? !m_state.stopped() : !m_state.stoppedAlready();
}

void ScopeWalkBase::reached(const std::string &path)
{
    if (m_state.listener())
        m_state.listener()->fileReached(path);
}

} // namespace engine
