#pragma once

#include "engine/files/file_failure.h"

#include <string>

namespace engine {

// What a run tells the window that started it, called on the caller's thread.
// Every run takes this base; a run with more to say (the files a search takes,
// the map's lines) extends it. The defaults ignore the call.
class RunListener
{
public:
    virtual ~RunListener() = default;
    // Once per file, as the run reaches it: when its path is first known to
    // the caller's thread (before its result, never after the next file's).
    virtual void fileReached(const std::string &path) { (void)path; }
    // The run was given an empty file pattern, so nothing of directory is
    // taken; once per directory the run visits.
    virtual void patternMissing(const std::string &directory) { (void)directory; }
    // A file or directory the run could not take, as its report records it
    // (searches, maps and link pages tell it as they go; a replacement's
    // failures are in its report only).
    virtual void fileFailed(const FileFailure &failure) { (void)failure; }
    // Asked between files: true stops the run after the file in hand. What
    // was done stays done and counted; no later file is taken.
    virtual bool stopAsked() { return false; }
};

// A run's memory of a stop: once its listener asks, the run stays stopped,
// so that every later check agrees with the first.
class StopLatch
{
public:
    explicit StopLatch(RunListener *listener)
        : m_listener(listener)
    {
    }
    bool operator()()
    {
        if (!m_stopped && m_listener && m_listener->stopAsked())
            m_stopped = true;
        return m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    RunListener *m_listener;
    bool m_stopped = false;
};

} // namespace engine
