#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace engine {

// Runs jobs on a few worker threads and hands their results back on the
// calling thread, strictly in the order the jobs were submitted, so a run
// tells its listener exactly what a run on one thread would. A job lives in a
// Slot: the caller fills it, a worker calls work(slot), then the caller calls
// announce(slot) and deliver(slot). Slots are reused, so a buffer in a slot
// keeps its capacity from job to job. At most slotsPerWorker jobs per worker
// are in flight: when all slots are taken, submitting waits for the oldest
// result and delivers it first, which bounds the memory whatever the tree's
// size. The calling thread counts as one of the workers and runs jobs while
// it waits, so a run on two processors starts one thread.
//
// With one worker nothing is started: each job runs at once on the calling
// thread, announce before work, exactly as a plain loop would. work runs on
// several threads at once, so it may only read what the jobs share.
template <class Slot> class OrderedPool
{
public:
    using Step = std::function<void(Slot &)>;

    OrderedPool(unsigned workers, std::size_t slotsPerWorker, Step work, Step announce,
                Step deliver)
        : m_work(std::move(work))
        , m_announce(std::move(announce))
        , m_deliver(std::move(deliver))
        , m_slots(workers > 1 ? workers * slotsPerWorker : 1)
        , m_wakeBatch(slotsPerWorker > 2 ? slotsPerWorker / 2 : 1)
    {
        // The calling thread is one of the workers: whenever it would wait
        // for a result it runs a job instead.
        if (workers > 1) {
            m_threads.reserve(workers - 1);
            for (unsigned i = 1; i < workers; ++i)
                m_threads.emplace_back([this] { workerLoop(); });
        }
    }

    // Undelivered results are dropped: only an exception on the calling
    // thread leaves any.
    ~OrderedPool()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_workAvailable.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }

    OrderedPool(const OrderedPool &) = delete;
    OrderedPool &operator=(const OrderedPool &) = delete;

    // The slot to fill for the next job; may first deliver older results.
    // Must be followed by submit() before the next call.
    Slot &next()
    {
        if (m_threads.empty())
            return m_slots.front().value;
        if (m_submitted - m_delivered == m_slots.size())
            deliverOldest();
        Entry &entry = m_slots[m_submitted % m_slots.size()];
        entry.done = false;
        entry.skip = false;
        return entry.value;
    }

    // Hands the slot from next() over. A job submitted with run false does
    // no work, only announce and deliver in its turn: how a run keeps a
    // note about a directory in order with the files around it.
    void submit(bool run = true)
    {
        if (m_threads.empty()) {
            Slot &slot = m_slots.front().value;
            m_announce(slot);
            if (run)
                m_work(slot);
            m_deliver(slot);
            return;
        }
        m_slots[m_submitted % m_slots.size()].skip = !run;
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_submitted;
            // A sleeping worker is woken for a handful of jobs, not for each:
            // a wake-up costs more than searching a small file.
            wake = m_idle > 0 && m_submitted - m_taken >= m_wakeBatch;
        }
        if (wake)
            m_workAvailable.notify_one();
    }

    // Delivers every result still outstanding.
    void finish()
    {
        while (m_delivered < m_submitted)
            deliverOldest();
    }

private:
    struct Entry
    {
        Slot value{};
        bool done = false; // guarded by m_mutex
        bool skip = false; // set before submission, read by the worker after
    };

    void deliverOldest()
    {
        Entry &entry = m_slots[m_delivered % m_slots.size()];
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!entry.done && m_idle > 0 && m_taken < m_submitted)
                m_workAvailable.notify_all();
            while (!entry.done) {
                if (m_taken < m_submitted) {
                    runOne(lock);
                    continue;
                }
                m_callerWaiting = true;
                m_resultReady.wait(lock);
                m_callerWaiting = false;
            }
        }
        m_announce(entry.value);
        m_deliver(entry.value);
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_delivered;
    }

    void workerLoop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            while (m_taken == m_submitted && !m_stopping) {
                ++m_idle;
                m_workAvailable.wait(lock);
                --m_idle;
            }
            if (m_stopping)
                return;
            runOne(lock);
        }
    }

    // Runs the oldest job not yet taken; called and returns with the lock held.
    void runOne(std::unique_lock<std::mutex> &lock)
    {
        const std::size_t index = m_taken++;
        Entry &entry = m_slots[index % m_slots.size()];
        lock.unlock();
        if (!entry.skip)
            m_work(entry.value);
        lock.lock();
        entry.done = true;
        if (m_callerWaiting && index == m_delivered)
            m_resultReady.notify_one();
    }

    Step m_work;
    Step m_announce;
    Step m_deliver;
    std::vector<Entry> m_slots;
    std::size_t m_wakeBatch;
    std::vector<std::thread> m_threads;

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_resultReady;
    // Counters of jobs since the start; job i lives in slot i % size.
    std::size_t m_submitted = 0; // written by the caller under the mutex
    std::size_t m_taken = 0;     // guarded by the mutex
    std::size_t m_delivered = 0; // written by the caller under the mutex
    unsigned m_idle = 0;
    bool m_callerWaiting = false;
    bool m_stopping = false;
};

} // namespace engine
