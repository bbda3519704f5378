#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::web {

class LinkCache;
class UrlFetcher;

// What became of one address.
enum class WebProblem {
    None,  // it answered
    Moved, // it answered, through permanent redirects (301, 308) at its start
    HttpStatus,
    TimedOut,
    NoSuchHost,
    ConnectionRefused,
    Tls,
    TooManyRedirects,
    RateLimited, // 429 on every try, or a wait longer than the check takes
    NotAnAddress,
    Failed,     // the connection failed otherwise
    NotChecked, // the check was stopped before its answer
};

struct WebResult
{
    WebProblem problem = WebProblem::None;
    int status = 0; // the last HTTP status, when one came
    int tries = 0;  // RateLimited: how many times the address was asked
    // Moved: the address the permanent redirects lead to; Tls and Failed:
    // the transport's words.
    std::string detail;
    bool cached = false; // taken from the cache, not asked

    // Whether a link to the address is broken: a move is not, nor an
    // address the check never reached.
    bool broken() const
    {
        return problem != WebProblem::None && problem != WebProblem::Moved &&
               problem != WebProblem::NotChecked;
    }
};

// The reason as the reports print it: "HTTP 404", "timed out", "no such
// host", "connection refused", "TLS: <the transport's words>", "too many
// redirects", "rate limited (429) after 3 tries", "moved permanently to
// URL", "not a web address", "connection failed: <words>", "not checked";
// empty for None.
std::string reasonText(const WebResult &result);

// A short name of each kind of problem that does not change with the
// details ("http-status", "timed-out", "moved-permanently", ...), for the
// rules of machine-readable reports.
std::string_view problemId(WebProblem problem);

// A one-line description of each kind, for the same reports.
std::string_view problemDescription(WebProblem problem);

struct WebCheckOptions
{
    // Requests one host has open at once, and the pause between two of its
    // request starts: a check of a large site must not look like an attack.
    unsigned hostLimit = 2;
    std::chrono::milliseconds hostDelay{100};
    std::chrono::milliseconds timeout{10000}; // of each request
    int maxRedirects = 10;
    // An address answered 429 or 503 is asked at most this many times,
    // after the wait its Retry-After asks for (else 1 s, then twice as long
    // each time); a wait longer than longestWait ends its tries at once.
    int maxTries = 3;
    std::chrono::seconds longestWait{60};
    // How old an answer of the cache may be to be taken.
    std::chrono::seconds cacheAge{24 * 3600};
};

// What a web check tells as it goes, on the caller's thread.
class WebListener
{
public:
    virtual ~WebListener() = default;
    // Once an address has its result, cached ones first; done of total.
    virtual void addressChecked(const std::string &url, const WebResult &result, std::int64_t done,
                                std::int64_t total)
    {
        (void)url;
        (void)result;
        (void)done;
        (void)total;
    }
    // Asked between answers: true ends the check; the addresses without an
    // answer are NotChecked.
    virtual bool stopAsked() { return false; }
};

// Asks each of a list of addresses, through a fetcher, whether it answers:
// HEAD first, GET when HEAD is refused (405, 501) or answered with an error
// other than 404 and 410, or with no proper answer at all; redirects
// followed up to a limit, each step a request of its own under the limits
// of its host; 429 and 503 asked again after the wait Retry-After asks for.
// Many hosts are asked at once, each within its own limits. Successes go to
// the cache, failures never.
class WebCheck
{
public:
    // listener and cache may be null.
    WebCheck(UrlFetcher &fetcher, WebCheckOptions options, WebListener *listener, LinkCache *cache);
    ~WebCheck();

    // The result of each of urls (absolute, distinct), in their order.
    std::vector<WebResult> check(const std::vector<std::string> &urls);

    bool stopped() const { return m_stopped; }
    std::int64_t requests() const { return m_requests; } // asked of the fetcher
    std::int64_t cached() const { return m_cached; }     // taken from the cache

private:
    struct Task;
    struct Host;
    struct Run;

    UrlFetcher &m_fetcher;
    WebCheckOptions m_options;
    WebListener *m_listener;
    LinkCache *m_cache;
    bool m_stopped = false;
    std::int64_t m_requests = 0;
    std::int64_t m_cached = 0;
};

} // namespace engine::web
