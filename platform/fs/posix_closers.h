#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class PosixRewrite;

// Closes replaced originals on threads of their own. Closing a replaced
// original frees its space, which may wait for the disk (a discard), and the
// run need not wait for that. The threads wait on the device, not the
// processor, so there are more of them than cores: a disk takes many
// discards at once.
class PosixClosers
{
public:
    // limit: how many may wait to be closed before take waits.
    explicit PosixClosers(std::size_t limit);
    ~PosixClosers();
    PosixClosers(const PosixClosers &) = delete;
    PosixClosers &operator=(const PosixClosers &) = delete;

    // Starts the threads; false when not one could be had, and the caller
    // closes its files itself.
    bool start();
    // Takes rewrites to close once fewer than the limit wait, so that the
    // descriptors held stay bounded.
    void take(std::vector<std::unique_ptr<PosixRewrite>> rewrites);
    // Closes whatever waits, then ends the threads.
    void finish();

private:
    void closeWaiting();

    static constexpr int threadCount = 16;
    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_closed;
    std::vector<std::unique_ptr<PosixRewrite>> m_waiting;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

} // namespace platform
