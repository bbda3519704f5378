#pragma once

#include "engine/files/file_failure.h"
#include "engine/files/folder_walk.h"
#include "engine/files/run_listener.h"
#include "engine/files/run_scope.h"
#include "engine/runs/ordered_pool.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class FileServices;
class HeldDirectory;

// A file of a scope as the walk hands it to a run.
struct WalkedFile
{
    std::string path; // as the run names it: dir + name, or the path picked
    std::string dir;  // ending in the separator; empty for a picked file
    std::string name; // the name in dir; the path itself for a picked file
    // dir held open while its files are read (WalkRules::holdDirectories);
    // released as the last of its files is done with.
    std::shared_ptr<const HeldDirectory> held;
};

// What a run keeps of its walks from call to call: its listener, the stop,
// and the last directory named as not listed.
class WalkState
{
public:
    // stoppedNote is where the run's report says it was stopped; set at
    // every ask.
    WalkState(RunListener *listener, bool &stoppedNote)
        : m_listener(listener)
        , m_stop(listener)
        , m_stoppedNote(stoppedNote)
    {
    }

    RunListener *listener() const { return m_listener; }
    // Asks the listener, unless it asked already; the answer stays.
    bool stopped()
    {
        m_stoppedNote = m_stop();
        return m_stoppedNote;
    }
    // Whether a stop was asked, without asking again.
    bool stoppedAlready() const { return m_stop.stopped(); }

private:
    friend class ScopeWalkBase;
    RunListener *m_listener;
    StopLatch m_stop;
    bool &m_stoppedNote;
    // A tree's directory that cannot be listed fails for its files and again
    // for its subdirectories: it is named once.
    std::string m_lastUnlisted;
};

// How a run walks: the contracts in which the runs differ.
struct WalkRules
{
    // FileServices::workers() of the run's services, or 1.
    unsigned workers = 1;
    // Files in flight per worker (OrderedPool).
    std::size_t slotsPerWorker = 4;
    // An empty pattern (isEmptyPattern) takes nothing and is told to the
    // listener's patternMissing, once per directory; false: it takes every
    // file, as matchesPattern does.
    bool askPattern = true;
    // fileReached after the run's delivery of a file instead of before it.
    bool reachedAfter = false;
    // Each directory is held open (FileServices::holdDirectory) while its
    // files are read.
    bool holdDirectories = false;
    // The listings, for a run that has its own (the link check's index);
    // FileServices::listFiles and listSubdirectories when empty.
    std::function<bool(const std::string &dir, const std::string &pattern,
                       std::vector<std::string> &names, std::string &error)>
        listFiles;
    ListSubdirectories listSubdirectories;
};

// The listing half of the walk, on the calling thread: which files, in which
// order, what is said about directories, and where a stop ends it.
class ScopeWalkBase
{
public:
    ScopeWalkBase(const ScopeWalkBase &) = delete;
    ScopeWalkBase &operator=(const ScopeWalkBase &) = delete;

    // Each path in order, each as often as it is given.
    void picked(std::span<const std::string> paths);
    // The files of dir (ending in the separator) that match pattern, in
    // listing order, from one listing taken first. top: dir is the scope's
    // own directory; a subdirectory that is gone when it cannot be listed
    // was removed or renamed during the run, and is named so.
    void directory(const std::string &dir, const std::string &pattern, bool top = true);
    // directory() on every directory below dir, in the folder walk's
    // pre-order, but not on dir itself. A directory whose subdirectories
    // cannot be listed is named as well.
    void tree(const std::string &dir, const std::string &pattern);
    // picked(), or directory() then, for a tree, tree().
    void scope(const RunScope &scope);

protected:
    enum class Kind { File, PatternMissing, Unlisted, DirectoryDone };

    ScopeWalkBase(FileServices &files, WalkState &state, WalkRules rules);
    ~ScopeWalkBase() = default;

    // A file (dir empty for a picked one, whose name is its path), or a
    // note about a directory (its path in file.path), in its place among the
    // files around it.
    virtual void submit(Kind kind, const std::string &dir, const std::string &name,
                        const std::shared_ptr<const HeldDirectory> &held,
                        const std::string &error) = 0;
    // Whether an entry is taken in its turn, on the calling thread: a stop
    // asked while a file is told of ends the run after that file; a note
    // asks nothing, since a note after the last file is no file: a stop then
    // left nothing.
    bool takenInTurn(Kind kind);
    // Tells fileReached, when the listener is there.
    void reached(const std::string &path);

    FileServices &m_files;
    WalkState &m_state;
    const WalkRules m_rules;
    // Whether the run tells directoryDone (for submit to know).
    bool m_tellsDone = false;

private:
    void unlisted(const std::string &dir, const std::string &error);

    std::vector<std::string> m_names;
    std::string m_error;
};

// The walk of a scope in listing order over the file services' workers.
// work runs on the workers (or at once on the calling thread with one) and
// may touch only its slot and what does not change during a run; deliver,
// directoryFailed and directoryDone run on the calling thread, strictly in
// listing order, so the run tells its listener exactly what a run on one
// thread would. A file read ahead of a stop is dropped (drop, when given),
// neither reached nor delivered.
template <class Slot> class ScopeWalk : public ScopeWalkBase
{
public:
    struct Steps
    {
        std::function<void(const WalkedFile &, Slot &)> work;
        std::function<void(const WalkedFile &, Slot &)> deliver;
        // A directory that could not be listed, in its place.
        std::function<void(const FileFailure &)> directoryFailed;
        // Optional: after the last file of each directory listed or not
        // (none after a stop within it, nor after a missing pattern).
        std::function<void(const std::string &dir)> directoryDone = {};
        // Optional: a file read ahead of a stop, dropped.
        std::function<void(Slot &)> drop = {};
    };

    ScopeWalk(FileServices &files, WalkState &state, WalkRules rules, Steps steps)
        : ScopeWalkBase(files, state, std::move(rules))
        , m_steps(std::move(steps))
        , m_single(m_rules.workers <= 1)
        , m_pool(
              m_rules.workers, m_rules.slotsPerWorker, [this](Entry &entry) { work(entry); },
              [this](Entry &entry) { announce(entry); }, [this](Entry &entry) { deliver(entry); })
    {
        m_tellsDone = static_cast<bool>(m_steps.directoryDone);
    }

    // Whether files are worked on several threads: with one, work runs on
    // the calling thread right before deliver.
    bool parallel() const { return !m_single; }

    // Delivers every entry still outstanding; the walk may go on after.
    void finish() { m_pool.finish(); }

private:
    struct Entry
    {
        Kind kind = Kind::File;
        WalkedFile file;
        std::string error;
        bool taken = true;
        Slot slot{};
    };

    void submit(Kind kind, const std::string &dir, const std::string &name,
                const std::shared_ptr<const HeldDirectory> &held, const std::string &error) override
    {
        // Assigned, not moved: the strings keep their capacity from file to file.
        Entry &entry = m_pool.next();
        entry.kind = kind;
        entry.file.path.assign(dir).append(name);
        entry.file.dir.assign(dir);
        entry.file.name.assign(name);
        entry.file.held = held;
        entry.error.assign(error);
        entry.taken = true;
        m_pool.submit(kind == Kind::File);
    }

    void work(Entry &entry)
    {
        // With one worker the turn came first: a file after a stop is not read.
        if (m_single && !entry.taken)
            return;
        m_steps.work(entry.file, entry.slot);
    }

    void announce(Entry &entry)
    {
        entry.taken = takenInTurn(entry.kind);
        if (entry.kind == Kind::File && entry.taken && !m_rules.reachedAfter)
            reached(entry.file.path);
    }

    void deliver(Entry &entry)
    {
        if (!entry.taken) {
            if (entry.kind == Kind::File && m_steps.drop)
                m_steps.drop(entry.slot);
            entry.file.held.reset();
            return;
        }
        switch (entry.kind) {
        case Kind::File:
            m_steps.deliver(entry.file, entry.slot);
            if (m_rules.reachedAfter)
                reached(entry.file.path);
            return;
        case Kind::PatternMissing:
            if (m_state.listener())
                m_state.listener()->patternMissing(entry.file.path);
            return;
        case Kind::Unlisted:
            m_steps.directoryFailed(FileFailure{entry.file.path, entry.error});
            return;
        case Kind::DirectoryDone:
            m_steps.directoryDone(entry.file.path);
            return;
        }
    }

    Steps m_steps;
    const bool m_single;
    // Last: its workers use the members above until it is destroyed.
    OrderedPool<Entry> m_pool;
};

} // namespace engine
