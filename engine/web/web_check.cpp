/*
 * Checks a list of web addresses. Each address is rejected, taken from the cache, or made a Task
 * queued on its host. A loop starts requests on each host within hostLimit and hostDelay, then
 * waits on the fetcher. Each answer either finishes its task, moves it to the queue of a
 * redirect's host, or puts it back at the front of its own queue: a HEAD retried as GET, or a 429
 * or 503 waiting out a pause. Run holds the state of one call to check, while m_requests, m_cached
 * and m_stopped live on the WebCheck. The three free functions turn a WebProblem into report text.
 */
#include "engine/web/web_check.h"

#include "engine/web/link_cache.h"
#include "engine/web/retry_after.h"
#include "engine/web/url_fetcher.h"
#include "engine/web/web_address.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

namespace engine::web {

// Status is read for HttpStatus and RateLimited, detail for Moved, Tls and Failed. RateLimited
// with status 429 and tries 3 gives "rate limited (429) after 3 tries".
std::string reasonText(const WebResult &result)
{
    switch (result.problem) {
    case WebProblem::None:
        return std::string();
    case WebProblem::Moved:
        return "moved permanently to " + result.detail;
    case WebProblem::HttpStatus:
        return "HTTP " + std::to_string(result.status);
    case WebProblem::TimedOut:
        return "timed out";
    case WebProblem::NoSuchHost:
        return "no such host";
    case WebProblem::ConnectionRefused:
        return "connection refused";
    case WebProblem::Tls:
        return "TLS: " + result.detail;
    case WebProblem::TooManyRedirects:
        return "too many redirects";
    case WebProblem::RateLimited:
        return "rate limited (" + std::to_string(result.status) + ") after " +
               std::to_string(result.tries) + (result.tries == 1 ? " try" : " tries");
    case WebProblem::NotAnAddress:
        return "not a web address";
    case WebProblem::Failed:
        return "connection failed: " + result.detail;
    case WebProblem::NotChecked:
        return "not checked";
    }
    // Reached only by a value outside the enum.
    return std::string();
}

// Fixed names for machine-readable reports; unlike reasonText they never hold a status or detail.
std::string_view problemId(WebProblem problem)
{
    switch (problem) {
    case WebProblem::None:
        return "ok";
    case WebProblem::Moved:
        return "moved-permanently";
    case WebProblem::HttpStatus:
        return "http-status";
    case WebProblem::TimedOut:
        return "timed-out";
    case WebProblem::NoSuchHost:
        return "no-such-host";
    case WebProblem::ConnectionRefused:
        return "connection-refused";
    case WebProblem::Tls:
        return "tls";
    case WebProblem::TooManyRedirects:
        return "too-many-redirects";
    case WebProblem::RateLimited:
        return "rate-limited";
    case WebProblem::NotAnAddress:
        return "not-an-address";
    case WebProblem::Failed:
        return "connection-failed";
    case WebProblem::NotChecked:
        return "not-checked";
    }
    return "ok";
}

std::string_view problemDescription(WebProblem problem)
{
    switch (problem) {
    case WebProblem::None:
        return "The address answered.";
    case WebProblem::Moved:
        return "The address redirects permanently (301 or 308) to another one.";
    case WebProblem::HttpStatus:
        return "The server answered with an error status.";
    case WebProblem::TimedOut:
        return "The server did not answer in time.";
    case WebProblem::NoSuchHost:
        return "The host name does not resolve.";
    case WebProblem::ConnectionRefused:
        return "The host refused the connection.";
    case WebProblem::Tls:
        return "The secure connection could not be made.";
    case WebProblem::TooManyRedirects:
        return "The redirects go on past the limit, or round in a loop.";
    case WebProblem::RateLimited:
        return "The server kept answering that it was asked too often.";
    case WebProblem::NotAnAddress:
        return "The link is not a web address that can be asked.";
    case WebProblem::Failed:
        return "The connection failed.";
    case WebProblem::NotChecked:
        return "The check was stopped before the address answered.";
    }
    return "";
}

namespace {

using Clock = std::chrono::steady_clock;

// A wait long enough for a host's pause, short enough that a stop is heard.
constexpr std::chrono::milliseconds longestNap{200};

// Other falls to Failed. None is listed only to cover the enum, since the caller maps only answers
// with an error.
WebProblem problemOf(FetchError error)
{
    switch (error) {
    case FetchError::TimedOut:
        return WebProblem::TimedOut;
    case FetchError::NoSuchHost:
        return WebProblem::NoSuchHost;
    case FetchError::ConnectionRefused:
        return WebProblem::ConnectionRefused;
    case FetchError::Tls:
        return WebProblem::Tls;
    case FetchError::None:
    case FetchError::Other:
        break;
    }
    return WebProblem::Failed;
}

bool isWebScheme(std::string_view url)
{
    // The prefixes are matched in lower case only, as fetchableUrl writes them.
    return url.starts_with("http://") || url.starts_with("https://");
}

} // namespace

// One address on its way: the request in hand, the redirects behind it.
struct WebCheck::Task
{
    // Index into both urls and Run::results.
    std::size_t index = 0; // in the list checked
    std::string url;       // the address asked now
    // Whether the next request is a HEAD; it turns false on the fallback to GET.
    bool head = true;
    int redirects = 0;
    // Counts 429 and 503 answers across the redirects of one task.
    int tries = 0; // answered 429 or 503
    // The redirects so far were all permanent; movedTo is where they led.
    bool permanentSoFar = true;
    std::string movedTo;
    // Set by finish; after a stop, tasks still false are marked NotChecked.
    bool finished = false;
};

// A host's share of the check: its queue, its open requests, the earliest
// time it may be asked again.
struct WebCheck::Host
{
    // Indices into Run::tasks; the front is started next.
    std::deque<std::size_t> queue; // tasks
    // Open requests of this host, compared with hostLimit.
    unsigned running = 0;
    // Default-constructed, so a new host may be asked at once.
    Clock::time_point nextStart;
};

struct WebCheck::Run
{
    // Filled before the loop and never grown in it, so references and indices into it stay valid.
    std::vector<Task> tasks;
    std::unordered_map<std::string, Host> hosts;
    // An answer whose id is not here is ignored.
    std::unordered_map<std::uint64_t, std::size_t> running; // request id to task
    std::uint64_t nextId = 1;
    std::vector<WebResult> results;
    std::int64_t done = 0;
};

WebCheck::WebCheck(UrlFetcher &fetcher, WebCheckOptions options, WebListener *listener,
                   LinkCache *cache)
    : m_fetcher(fetcher)
    , m_options(options)
    , m_listener(listener)
    , m_cache(cache)
{
    // A hostLimit of 0 would never start a request, and maxTries below 1 would end before the
    // first try, so both are raised to 1.
    m_options.hostLimit = std::max(1u, m_options.hostLimit);
    m_options.maxTries = std::max(1, m_options.maxTries);
}

WebCheck::~WebCheck() = default;

std::vector<WebResult> WebCheck::check(const std::vector<std::string> &urls)
{
    Run run;
    run.results.resize(urls.size());
    const auto total = static_cast<std::int64_t>(urls.size());
    // Wall-clock seconds date and age cache entries. Pacing uses the steady clock, so a clock
    // change does not stretch or cut pauses.
    const std::int64_t wallNow = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
    // Rejected and cached addresses are told in this first loop, before any request is made.
    const auto tell = [&](std::size_t index) {
        ++run.done;
        if (m_listener)
            m_listener->addressChecked(urls[index], run.results[index], run.done, total);
    };

    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        WebResult &result = run.results[i];
        if (!isWebScheme(urls[i]) || hostOf(urls[i]).empty()) {
            result.problem = WebProblem::NotAnAddress;
            tell(i);
            continue;
        }
        const CachedAnswer *known =
            m_cache ? m_cache->fresh(urls[i], wallNow, m_options.cacheAge.count()) : nullptr;
        if (!known) {
            asked.push_back(i);
            continue;
        }
        // A cached move keeps its target as detail, as a fresh one would.
        result.problem = known->movedTo.empty() ? WebProblem::None : WebProblem::Moved;
        result.detail = known->movedTo;
        result.cached = true;
        ++m_cached;
        tell(i);
    }
    for (const std::size_t i : asked) {
        Task &task = run.tasks.emplace_back();
        task.index = i;
        task.url = urls[i];
        // One task per asked address, queued on its host in list order.
        run.hosts[hostOf(urls[i])].queue.push_back(run.tasks.size() - 1);
    }

    const auto finish = [&](Task &task, WebResult result) {
        // Only None and Moved are kept, dated wallNow, with detail as the move's target. The key
        // is the first address, not the redirect's.
        if (m_cache && (result.problem == WebProblem::None || result.problem == WebProblem::Moved))
            m_cache->remember(urls[task.index], {wallNow, result.detail});
        run.results[task.index] = std::move(result);
        task.finished = true;
        tell(task.index);
    };
    // Back to the front of its host's queue, so that an address asked again
    // does not wait behind the whole host.
    const auto again = [&](std::size_t taskIndex) {
        // Keyed by task.url as it is now, so a task that was redirected returns to the new host's
        // queue.
        run.hosts[hostOf(run.tasks[taskIndex].url)].queue.push_front(taskIndex);
    };

    std::vector<FetchAnswer> answers;
    // Counts down once at each finish; the loop ends when it reaches zero or on a stop.
    std::size_t waiting = asked.size(); // tasks without their result
    while (waiting > 0) {
        // Looked at once per round, before any new request starts.
        if (m_listener && m_listener->stopAsked()) {
            m_stopped = true;
            break;
        }
        Clock::time_point now = Clock::now();
        Clock::time_point wake = now + longestNap;
        for (auto &[name, host] : run.hosts) {
            // After a start, nextStart is now plus hostDelay. With any hostDelay above zero, the
            // test now >= nextStart then fails, so one request starts per host per round. With a
            // zero delay, the host fills up to hostLimit at once.
            while (!host.queue.empty() && host.running < m_options.hostLimit &&
                   now >= host.nextStart) {
                const std::size_t taskIndex = host.queue.front();
                host.queue.pop_front();
                const Task &task = run.tasks[taskIndex];
                const std::uint64_t id = run.nextId++;
                run.running.emplace(id, taskIndex);
                ++host.running;
                ++m_requests;
                host.nextStart = now + m_options.hostDelay;
                m_fetcher.start(
                    {.id = id, .url = task.url, .head = task.head, .timeout = m_options.timeout});
            }
            // A host with work and room wakes the loop at its nextStart. A full host waits for an
            // answer instead, and wait returns for that.
            if (!host.queue.empty() && host.running < m_options.hostLimit)
                wake = std::min(wake, host.nextStart);
        }

        answers.clear();
        const auto nap = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        // Clamped to zero, in case the wake time has already passed.
        m_fetcher.wait(std::max(nap, std::chrono::milliseconds(0)), answers);
        // Read again so that a pause is counted from the time the answer came.
        now = Clock::now();
        for (const FetchAnswer &answer : answers) {
            const auto found = run.running.find(answer.id);
            if (found == run.running.end())
                continue;
            const std::size_t taskIndex = found->second;
            run.running.erase(found);
            Task &task = run.tasks[taskIndex];
            // task.url is still the address this request asked, since it changes only after the
            // answer.
            Host &host = run.hosts[hostOf(task.url)];
            --host.running;

            WebResult result;
            result.status = answer.status;
            if (answer.error != FetchError::None) {
                // The fallback happens once, since head turns false. It counts neither as a
                // redirect nor as a try.
                if (answer.error == FetchError::Other && task.head) {
                    // Some servers drop a HEAD they do not serve.
                    task.head = false;
                    again(taskIndex);
                    continue;
                }
                result.problem = problemOf(answer.error);
                result.detail = answer.message;
                finish(task, std::move(result));
                --waiting;
                continue;
            }

            const int status = answer.status;
            // A 3xx without a Location falls through to the success branch below, so a 304 with
            // none ends as None.
            if (status >= 300 && status < 400 && !answer.location.empty()) {
                // With maxRedirects 10, ten redirects are followed and the eleventh ends the task.
                // A loop such as A to B to A ends here too.
                if (task.redirects >= m_options.maxRedirects) {
                    result.problem = WebProblem::TooManyRedirects;
                    finish(task, std::move(result));
                    --waiting;
                    continue;
                }
                ++task.redirects;
                // movedTo follows only an unbroken run of 301 and 308. After a 301 to B and a 302
                // to C, movedTo stays B, so a 200 from C gives Moved to B.
                if (task.permanentSoFar && (status == 301 || status == 308))
                    task.movedTo = answer.location;
                else
                    task.permanentSoFar = false;
                if (!isWebScheme(answer.location) || hostOf(answer.location).empty()) {
                    // Somewhere this check cannot follow (a mail address, a
                    // file): the address answered, as far as the web goes.
                    result.problem = task.movedTo.empty() ? WebProblem::None : WebProblem::Moved;
                    result.detail = task.movedTo;
                    finish(task, std::move(result));
                    --waiting;
                    continue;
                }
                // A redirect goes to the back of its host's queue, not the front, and starts again
                // with HEAD.
                task.url = answer.location;
                task.head = true;
                run.hosts[hostOf(task.url)].queue.push_back(taskIndex);
                continue;
            }
            if (status == 429 || status == 503) {
                ++task.tries;
                // With no usable Retry-After the pause doubles: 1 s on the first try, 2 s on the
                // second, up to 1024 s from the eleventh.
                std::chrono::seconds pause =
                    std::chrono::seconds(1) * (1 << std::min(task.tries - 1, 10));
                // A value retryAfterWait cannot read keeps the doubled pause.
                if (!answer.retryAfter.empty())
                    if (const auto wanted =
                            retryAfterWait(answer.retryAfter, std::chrono::system_clock::now()))
                        pause = *wanted;
                // With maxTries 3, the third 429 ends the task with tries 3. A Retry-After of 120
                // s over a longestWait of 60 s ends it at the first. A 503 ends as HttpStatus with
                // status 503.
                if (task.tries >= m_options.maxTries || pause > m_options.longestWait) {
                    result.problem =
                        status == 429 ? WebProblem::RateLimited : WebProblem::HttpStatus;
                    result.tries = task.tries;
                    finish(task, std::move(result));
                    --waiting;
                    continue;
                }
                // The whole host waits: it said it is asked too often.
                host.nextStart = std::max(host.nextStart, now + pause);
                again(taskIndex);
                continue;
            }
            // 404 and 410 are taken as they are; any other error status of a HEAD is asked once
            // more by GET.
            if (status >= 400 && task.head && status != 404 && status != 410) {
                task.head = false;
                again(taskIndex);
                continue;
            }
            // A status below 100 with no error is an error too. 2xx and a 3xx without a Location
            // end as None, or as Moved when movedTo is set.
            if (status >= 400 || status < 100) {
                result.problem = WebProblem::HttpStatus;
            } else if (!task.movedTo.empty()) {
                result.problem = WebProblem::Moved;
                result.detail = task.movedTo;
            }
            finish(task, std::move(result));
            --waiting;
        }
    }

    // Unfinished tasks are marked only here, after the loop, and the listener is not told of them.
    if (m_stopped)
        for (const Task &task : run.tasks)
            if (!task.finished)
                run.results[task.index].problem = WebProblem::NotChecked;
    return run.results;
}

} // namespace engine::web
