/*
 * Hands rewrites to worker threads that destroy them, so closing happens off the caller's thread.
 * take queues rewrites under m_mutex once fewer than m_limit wait, then wakes the workers through
 * m_wake. Each worker in closeWaiting pops one, destroys it unlocked and signals m_closed so that
 * take can go on. finish sets m_stopping, joins the workers once the queue is empty, and the
 * destructor calls it.
 */
#include "platform/fs/posix_closers.h"

#include "platform/fs/posix_rewrite.h"

#include <system_error>

namespace platform {

PosixClosers::PosixClosers(std::size_t limit)
    : m_limit(limit)
{
}

PosixClosers::~PosixClosers()
{
    finish();
}

bool PosixClosers::start()
{
    try {
        for (int i = 0; i < threadCount; ++i)
            m_threads.emplace_back([this] { closeWaiting(); });
    } catch (const std::system_error &) {
        // fewer threads, or none and the caller closes them itself
    }
    return !m_threads.empty();
}

void PosixClosers::take(std::vector<std::unique_ptr<PosixRewrite>> rewrites)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_closed.wait(lock, [this] { return m_waiting.size() < m_limit; });
        for (std::unique_ptr<PosixRewrite> &rewrite : rewrites)
            m_waiting.push_back(std::move(rewrite));
    }
    m_wake.notify_all();
}

void PosixClosers::finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
    // With no threads, whatever still waits is destroyed here, on the calling thread.
    m_waiting.clear();
}

void PosixClosers::closeWaiting()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_waiting.empty() || m_stopping; });
        // Reached empty only when stopping, so a worker ends only after the queue is drained.
        if (m_waiting.empty())
            return;
        std::unique_ptr<PosixRewrite> rewrite = std::move(m_waiting.back());
        m_waiting.pop_back();
        lock.unlock();
        // Destroyed without the lock, so take and the other workers go on while this close waits
        // for the disk.
        rewrite.reset();
        lock.lock();
        m_closed.notify_all();
    }
}

} // namespace platform
