// The web check's parts that need no network: the address a link asks
// for, Retry-After, the cache's file, and the check's decisions over a
// fetcher that answers from a script.
#include "engine/web/link_cache.h"
#include "engine/web/retry_after.h"
#include "engine/web/url_fetcher.h"
#include "engine/web/web_address.h"
#include "engine/web/web_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

namespace {

using namespace engine::web;
using namespace std::chrono_literals;

// Each case pairs a link as written with the URL fetchableUrl must give. The cases show scheme and
// host lowercased, outer blanks and the fragment dropped, a port dropped only when it is its
// scheme's default (80 for http, 443 for https), a scheme-relative link taken as https, and &amp;
// read as &.
TEST(WebAddress, EverySpellingOfAnAddressComesToOneForm)
{
    const struct
    {
        std::string written;
        std::string url; // empty: not asked
    } cases[] = {
        {"http://example.test/a", "http://example.test/a"},
        {"  HTTP://Example.TEST/a#part \n", "http://example.test/a"},
        {"http://example.test", "http://example.test/"},
        {"http://example.test?q=1", "http://example.test/?q=1"},
        {"http://example.test:80/a", "http://example.test/a"},
        {"https://example.test:443/a", "https://example.test/a"},
        {"https://example.test:8443/a", "https://example.test:8443/a"},
        {"http://example.test:443/a", "http://example.test:443/a"},
        {"//example.test/a", "https://example.test/a"},
        {"http://example.test/a?x=1&amp;y=2", "http://example.test/a?x=1&y=2"},
        // The path keeps its case and escapes; what a request line cannot
        // carry is escaped.
        {"http://example.test/A%20b c\"<>", "http://example.test/A%20b%20c%22%3C%3E"},
        {"http://example.test/caf\xC3\xA9", "http://example.test/caf%C3%A9"},
        {"http://user:pw@Example.test/a", "http://user:pw@example.test/a"},
        {"http:/example.test/a", ""},
        {"http:", ""},
        {"http:///a", ""},
        {"mailto:a@example.test", ""},
        {"ftp://example.test/a", ""},
        {"page.htm", ""},
    };
    // With a default TextEncoding the bytes C3 A9 pass through as they are and are escaped to
    // %C3%A9, the same result the windows-1252 page reaches from its single byte E9.
    const engine::TextEncoding utf8;
    for (const auto &c : cases)
        EXPECT_EQ(fetchableUrl(c.written, utf8), c.url) << c.written;

    // A page in windows-1252 means its byte E9 as U+00E9.
    engine::TextEncoding latin;
    // encodingForLabel fills latin and reports whether it knew the label; ASSERT ends the test
    // here, since the next check means nothing with an unknown encoding.
    ASSERT_TRUE(engine::encodingForLabel("windows-1252", latin));
    EXPECT_EQ(fetchableUrl("http://example.test/caf\xE9", latin), "http://example.test/caf%C3%A9");

    // hostOf lowercases the host, drops the user part, path and query, and keeps a port that is
    // not the default, as in example.test:8080.
    EXPECT_EQ(hostOf("http://user@Example.test:8080/a?b"), "example.test:8080");
    EXPECT_EQ(hostOf("https://example.test"), "example.test");
    // Without a scheme there is no host, so the result is empty.
    EXPECT_EQ(hostOf("example.test/a"), "");
}

// now is 08:49:07, so each date form of 08:49:37 is 30 s ahead, and the next day at 08:49:07 is
// 86400 s ahead. A date already past waits 0 s rather than a negative time; a negative number, a
// word, 31 February, hour 25 and an empty value give no wait at all.
TEST(RetryAfter, SecondsAndEachDateFormAreTheirWait)
{
    // Sun, 06 Nov 1994 08:49:37 GMT, the example of HTTP's standard.
    const auto now = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) + 8h + 49min + 7s;
    const struct
    {
        std::string value;
        std::optional<std::chrono::seconds> wait;
    } cases[] = {
        {"120", 120s},
        {" 0 ", 0s},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 30s},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 30s},
        {"Sun Nov  6 08:49:37 1994", 30s},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0s}, // past
        {"Mon, 07 Nov 1994 08:49:07 GMT", 86400s},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:00:00 GMT", std::nullopt},
        {"", std::nullopt},
    };
    // The value is streamed into the message so that a failure names its case.
    for (const auto &c : cases)
        EXPECT_EQ(retryAfterWait(c.value, now), c.wait) << c.value;
}

TEST(LinkCacheFile, KeepsFreshAnswersAndPassesOverDamage)
{
    // remember takes a URL and a pair of the answer's time and the address it moved to, where
    // empty means it did not move.
    LinkCache cache;
    cache.remember("http://a.test/", {1000, ""});
    cache.remember("http://b.test/", {1000, "http://c.test/"});
    cache.remember("http://b.test/", {900, ""}); // older: not kept over the newer
    cache.remember("http://d.test/x\ty", {1000, ""});
    // At time 1500 with a maximum age of 600 both entries are 500 old and are kept. The d.test
    // entry is absent because its URL holds a tab, the character that separates the fields of each
    // line.
    const std::string text = cache.text(1500, 600);
    EXPECT_EQ(text, "orvane web cache 1\n1000\thttp://a.test/\t\n"
                    "1000\thttp://b.test/\thttp://c.test/\n");
    ASSERT_NE(cache.fresh("http://b.test/", 1600, 600), nullptr);
    EXPECT_EQ(cache.fresh("http://b.test/", 1600, 600)->movedTo, "http://c.test/");
    // 1601 - 1000 = 601 is past the age of 600; at 1600 the age is exactly 600 and still counts as
    // fresh.
    EXPECT_EQ(cache.fresh("http://b.test/", 1601, 600), nullptr); // too old
    // An answer dated after now is never treated as fresh.
    EXPECT_EQ(cache.fresh("http://b.test/", 999, 600), nullptr);  // dated ahead
    EXPECT_EQ(cache.text(1601, 600), "orvane web cache 1\n");

    // Reading the written text back and writing it again must give the same bytes.
    LinkCache read;
    EXPECT_TRUE(read.parse(text));
    EXPECT_EQ(read.text(1500, 600), text);

    // whole tells whether parse accepted all of the text, and kept tells how many entries it
    // keeps. Empty text is whole and holds nothing. A wrong first line rejects everything, while a
    // bad line after a good one keeps the good one. A date that is not a number, an empty URL, an
    // extra field and a last line with no newline each drop their line.
    const struct
    {
        std::string text;
        bool whole;
        std::size_t kept;
    } damaged[] = {
        {"", true, 0},
        {"something else\n1000\thttp://a.test/\t\n", false, 0},
        {"orvane web cache 1\n1000\thttp://a.test/\t\nbroken line\n", false, 1},
        {"orvane web cache 1\nx1000\thttp://a.test/\t\n", false, 0},
        {"orvane web cache 1\n1000\t\t\n", false, 0},
        {"orvane web cache 1\n1000\thttp://a.test/\ta\tb\n", false, 0},
        {"orvane web cache 1\n1000\thttp://a.test/\t", false, 0}, // cut off
    };
    // A new cache for each case, so that the counts do not carry over from one case to the next.
    for (const auto &c : damaged) {
        LinkCache cacheOf;
        EXPECT_EQ(cacheOf.parse(c.text), c.whole) << c.text;
        EXPECT_EQ(cacheOf.size(), c.kept) << c.text;
    }
}

// Answers each request from a script: the script gets the address and the
// method and gives the answer. Every request is answered at the next wait,
// except those the script holds for a number of waits.
class ScriptedFetcher : public UrlFetcher
{
public:
    using Script = std::function<FetchAnswer(const std::string &url, bool head)>;
    explicit ScriptedFetcher(Script script)
        : m_script(std::move(script))
    {
    }

    // The answer is worked out at once but only queued; wait hands it back later. The open count
    // per host and its peak are updated here and lowered in wait, so mostOpen records how many
    // requests WebCheck let run together against each host.
    void start(const FetchRequest &request) override
    {
        // Recorded as "METHOD url" so that tests can compare the exact sequence of requests.
        asked.push_back((request.head ? "HEAD " : "GET ") + request.url);
        FetchAnswer answer = m_script(request.url, request.head);
        // The script never sees the request id, so it is copied here; WebCheck needs it to match
        // the answer to its request.
        answer.id = request.id;
        m_pending.push_back(answer);
        const std::string host = hostOf(request.url);
        // Pre-increment, then take the peak: a third request to a.test while two are still open
        // makes m_open 3 and mostOpen 3.
        mostOpen[host] = std::max(mostOpen[host], ++m_open[host]);
        // Kept by id so that wait can find which host's count to lower once the answer leaves.
        m_hosts[request.id] = host;
    }

    // With nothing queued it sleeps the whole allowance and returns no answers, as a network would
    // when nothing arrives in time. Otherwise it delivers the oldest answer first.
    void wait(std::chrono::milliseconds atMost, std::vector<FetchAnswer> &answers) override
    {
        if (m_pending.empty()) {
            std::this_thread::sleep_for(atMost);
            return;
        }
        // One answer a wait, so that requests overlap as on a network.
        answers.push_back(m_pending.front());
        // The host count is lowered before the erase, while the front answer is still there to
        // give its id.
        --m_open[m_hosts[m_pending.front().id]];
        m_pending.erase(m_pending.begin());
    }

    // Only answers not yet handed out count as running.
    std::size_t running() const override { return m_pending.size(); }

    // Public so that tests can check, after the run, what was asked and the highest number of
    // requests open per host.
    std::vector<std::string> asked;
    std::map<std::string, int> mostOpen;

private:
    Script m_script;
    std::vector<FetchAnswer> m_pending;
    std::map<std::string, int> m_open;
    // Maps each request id to its host until its answer is delivered.
    std::map<std::uint64_t, std::string> m_hosts;
};

WebCheckOptions limits(unsigned hostLimit)
{
    WebCheckOptions options;
    options.hostLimit = hostLimit;
    // No delay between requests to the same host, so the tests never wait on one.
    options.hostDelay = 0ms;
    return options;
}

FetchAnswer status(int code, std::string location = std::string())
{
    FetchAnswer answer;
    answer.status = code;
    answer.location = std::move(location);
    return answer;
}

// The cases show that Moved is reported only for a run of permanent redirects (301, 308) at the
// start of the chain, with the detail set to where that run ends. A chain that starts with a 302
// is not reported as moved, a failing end reports its status, ten redirects are still followed
// while eleven are too many, and a 304 is taken as the final answer.
TEST(WebCheckRules, RedirectChainsEndInTheirResult)
{
    // Each chain: the statuses of http://x.test/0, /1, /2... in turn, each
    // redirect leading to the next.
    const struct
    {
        std::vector<int> chain;
        WebProblem problem;
        std::string detail;
    } cases[] = {
        {{200}, WebProblem::None, ""},
        {{301, 200}, WebProblem::Moved, "http://x.test/1"},
        {{301, 308, 200}, WebProblem::Moved, "http://x.test/2"},
        {{302, 301, 200}, WebProblem::None, ""},
        {{301, 302, 308, 200}, WebProblem::Moved, "http://x.test/1"},
        {{301, 404}, WebProblem::HttpStatus, ""},
        {{307, 307, 307, 307, 307, 307, 307, 307, 307, 307, 200}, WebProblem::None, ""},
        {{307, 307, 307, 307, 307, 307, 307, 307, 307, 307, 307, 200},
         WebProblem::TooManyRedirects,
         ""},
        {{304}, WebProblem::None, ""}, // a redirect status without a place
    };
    for (const auto &c : cases) {
        ScriptedFetcher fetcher([&c](const std::string &url, bool) {
            // The step is the number after the last slash; at() throws if the check asks for a
            // step past the end of the chain.
            const std::size_t step = std::stoul(url.substr(url.rfind('/') + 1));
            const int code = c.chain.at(step);
            // Every 3xx except 304 carries a Location leading to the next step, so the chain is
            // followed link by link.
            return status(code, code >= 300 && code < 400 && code != 304
                                    ? "http://x.test/" + std::to_string(step + 1)
                                    : "");
        });
        WebCheck check(fetcher, limits(2), nullptr, nullptr);
        const std::vector<WebResult> results = check.check({"http://x.test/0"});
        ASSERT_EQ(results.size(), 1u);
        // The chain's length is enough to tell the cases apart in a failure message.
        EXPECT_EQ(results[0].problem, c.problem) << c.chain.size();
        EXPECT_EQ(results[0].detail, c.detail) << c.chain.size();
    }
}

// A HEAD answered with 405, 501, 403, 500 or an unnamed error is asked again with GET. 404, 410
// and 200 are taken as final, and a timeout or a refused connection is not tried again.
TEST(WebCheckRules, GetIsAskedWhenHeadIsNotAnswered)
{
    const struct
    {
        int headStatus;
        FetchError headError;
        bool getAsked;
    } cases[] = {
        {405, FetchError::None, true},    {501, FetchError::None, true},
        {403, FetchError::None, true},    {500, FetchError::None, true},
        {404, FetchError::None, false},   {410, FetchError::None, false},
        {200, FetchError::None, false},   {0, FetchError::Other, true},
        {0, FetchError::TimedOut, false}, {0, FetchError::ConnectionRefused, false},
    };
    for (const auto &c : cases) {
        ScriptedFetcher fetcher([&c](const std::string &, bool head) {
            FetchAnswer answer = status(head ? c.headStatus : 200);
            if (head)
                answer.error = c.headError;
            return answer;
        });
        WebCheck check(fetcher, limits(2), nullptr, nullptr);
        const WebResult result = check.check({"http://x.test/"}).at(0);
        const std::vector<std::string> asked =
            c.getAsked ? std::vector<std::string>{"HEAD http://x.test/", "GET http://x.test/"}
                       : std::vector<std::string>{"HEAD http://x.test/"};
        EXPECT_EQ(fetcher.asked, asked) << c.headStatus;
        // GET always answers 200 here, so the result is broken only when HEAD was final and not
        // 200; a HEAD error reads as status 0, which counts as not 200.
        EXPECT_EQ(result.broken(), !c.getAsked && c.headStatus != 200) << c.headStatus;
    }
}

TEST(WebCheckRules, HostsKeepTheirLimitAndTheCacheSparesRequests)
{
    std::vector<std::string> urls;
    for (int i = 0; i < 6; ++i) {
        urls.push_back("http://a.test/" + std::to_string(i));
        urls.push_back("http://b.test/" + std::to_string(i));
    }
    urls.push_back("http://a.test/missing");
    const auto script = [](const std::string &url, bool) {
        return status(url.ends_with("missing") ? 404
                      : url.ends_with("/5")    ? 301
                                               : 200,
                      url.ends_with("/5") ? "http://c.test/" : "");
    };
    ScriptedFetcher fetcher(script);
    LinkCache cache;
    WebCheck first(fetcher, limits(3), nullptr, &cache);
    std::vector<WebResult> results = first.check(urls);
    // c.test peaks at 2 because only the two /5 links redirect there.
    EXPECT_EQ(fetcher.mostOpen,
              (std::map<std::string, int>{{"a.test", 3}, {"b.test", 3}, {"c.test", 2}}));
    // 13 HEAD requests for the links, plus 2 to follow the /5 redirects to c.test, make 15; the
    // 404 and the 200 answers need no GET.
    EXPECT_EQ(first.requests(), 15);
    EXPECT_EQ(results.back().problem, WebProblem::HttpStatus);
    EXPECT_EQ(results.back().status, 404);

    // Again over the cache: the failure alone is asked; the moves come back
    // as moves.
    ScriptedFetcher again(script);
    WebCheck second(again, limits(2), nullptr, &cache);
    results = second.check(urls);
    EXPECT_EQ(again.asked, std::vector<std::string>{"HEAD http://a.test/missing"});
    EXPECT_EQ(second.cached(), 12);
    EXPECT_EQ(results[10].problem, WebProblem::Moved);
    EXPECT_EQ(results[10].detail, "http://c.test/");
    EXPECT_TRUE(results[10].cached);
}

// Stops after its first answer.
class StopAfterOne : public WebListener
{
public:
    // done counts the answers reported so far, which is what stopAsked compares.
    void addressChecked(const std::string &, const WebResult &, std::int64_t done,
                        std::int64_t) override
    {
        answered = done;
    }
    bool stopAsked() override { return answered >= 1; }
    std::int64_t answered = 0;
};

// With a host limit of 2, the first two requests are started before any answer arrives. After the
// first answer the stop is honoured: the second request, already asked, is still reported
// NotChecked, and the third is never asked. NotChecked does not count as broken.
TEST(WebCheckRules, AStopLeavesTheRestNotChecked)
{
    ScriptedFetcher fetcher([](const std::string &, bool) { return status(404); });
    StopAfterOne listener;
    WebCheck check(fetcher, limits(2), &listener, nullptr);
    const std::vector<WebResult> results =
        check.check({"http://a.test/1", "http://a.test/2", "http://a.test/3"});
    EXPECT_TRUE(check.stopped());
    EXPECT_EQ(results[0].problem, WebProblem::HttpStatus);
    EXPECT_EQ(results[1].problem, WebProblem::NotChecked);
    EXPECT_EQ(results[2].problem, WebProblem::NotChecked);
    EXPECT_FALSE(results[1].broken());
    EXPECT_EQ(fetcher.asked.size(), 2u); // the second was under way
}

// The cases show that reasonText writes "try" for exactly 1 and "tries" otherwise, takes the
// target of a move and the TLS text from detail, and leaves out the status where the problem alone
// says enough.
TEST(WebCheckRules, ReasonsReadAsReported)
{
    const auto result = [](WebProblem problem, int status, int tries, std::string detail) {
        WebResult made;
        made.problem = problem;
        made.status = status;
        made.tries = tries;
        made.detail = std::move(detail);
        return made;
    };
    const struct
    {
        WebResult result;
        std::string text;
    } cases[] = {
        {result(WebProblem::HttpStatus, 404, 0, ""), "HTTP 404"},
        {result(WebProblem::RateLimited, 429, 3, ""), "rate limited (429) after 3 tries"},
        {result(WebProblem::RateLimited, 429, 1, ""), "rate limited (429) after 1 try"},
        {result(WebProblem::Moved, 200, 0, "http://b.test/"),
         "moved permanently to http://b.test/"},
        {result(WebProblem::Tls, 0, 0, "certificate expired"), "TLS: certificate expired"},
        {result(WebProblem::NoSuchHost, 0, 0, ""), "no such host"},
        {result(WebProblem::ConnectionRefused, 0, 0, ""), "connection refused"},
        {result(WebProblem::TimedOut, 0, 0, ""), "timed out"},
        {result(WebProblem::TooManyRedirects, 301, 0, ""), "too many redirects"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reasonText(c.result), c.text);
}

} // namespace
