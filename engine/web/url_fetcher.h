#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::web {

// One request of a web check: what to ask of one address.
struct FetchRequest
{
    std::uint64_t id = 0; // given back with the answer
    std::string url;      // absolute http: or https:, ASCII only
    // HEAD, else GET; a GET ends as soon as the headers are in, since only
    // the status matters.
    bool head = true;
    std::chrono::milliseconds timeout{10000}; // for the whole request
};

// How a request ended when no HTTP status came back.
enum class FetchError {
    None,
    TimedOut,
    NoSuchHost,
    ConnectionRefused,
    Tls,   // the secure connection failed: message says why
    Other, // anything else (an empty or garbled answer, a reset): message says what
};

struct FetchAnswer
{
    std::uint64_t id = 0;
    FetchError error = FetchError::None;
    std::string message; // with an error: the transport's own words
    int status = 0;      // without an error: the HTTP status
    // A redirect's target, absolute (resolved against the address asked);
    // empty when the answer names none.
    std::string location;
    // The Retry-After header as sent, blanks trimmed; empty when absent.
    std::string retryAfter;
};

// What the engine needs of the web, as FileServices is what it needs of the
// disk: requests started without waiting, answers collected later, so that a
// check keeps many hosts busy at once from one thread. Redirects are not
// followed and no request is retried: the web check decides both, so that
// its limits per host hold for every request. Proxies, TLS and the user
// agent are the implementation's business.
class UrlFetcher
{
public:
    virtual ~UrlFetcher() = default;

    // Starts request; it runs while the caller waits in wait(). Never blocks
    // on the network. A request that cannot even start answers with an
    // error at the next wait().
    virtual void start(const FetchRequest &request) = 0;

    // Waits until at least one started request has its answer, or atMost
    // has passed (the whole of it when nothing runs: a check waiting out a
    // host's pause sleeps here), and appends the answers in hand to answers.
    virtual void wait(std::chrono::milliseconds atMost, std::vector<FetchAnswer> &answers) = 0;

    // Requests started and not yet answered.
    virtual std::size_t running() const = 0;
};

} // namespace engine::web
