/*
 * Runs a link check over a scope and, when web checking is asked for and a fetcher is given,
 * checks the web addresses the pages link to. The caller's listener is then wrapped in a
 * WebLinkCollector, which passes every call on and gathers the web links. Once the local check
 * finishes without being stopped, checkWeb asks WebCheck about each distinct address, reading and
 * saving the optional cache file. It then counts the broken and moved links into the web report.
 */
#include "engine/jobs/check_job.h"

#include "engine/web/link_cache.h"
#include "engine/web/web_address.h"

#include <chrono>
#include <set>
#include <unordered_map>
#include <utility>

namespace engine::jobs {

namespace {

// Passes the check on to the caller's listener and keeps the web links it
// tells of, each page's once per line and address.
class WebLinkCollector final : public CheckListener
{
public:
    WebLinkCollector(CheckListener &listener, std::vector<WebLink> &links)
        : m_listener(listener)
        , m_links(links)
    {
    }

    void fileReached(const std::string &path) override { m_listener.fileReached(path); }
    void patternMissing(const std::string &directory) override
    {
        m_listener.patternMissing(directory);
    }
    void fileFailed(const FileFailure &failure) override { m_listener.fileFailed(failure); }
    bool stopAsked() override { return m_listener.stopAsked(); }
    void pagesCheckedChanged(std::int64_t count) override { m_listener.pagesCheckedChanged(count); }
    void linksCheckedChanged(std::int64_t count) override { m_listener.linksCheckedChanged(count); }
    void brokenLinkFound(const BrokenLink &broken) override { m_listener.brokenLinkFound(broken); }
    void brokenFoundChanged(std::int64_t count) override { m_listener.brokenFoundChanged(count); }

    // m_seen holds only the current page's pairs: it is cleared each time reference.page differs
    // from the last page told.
    void externalLinkFound(const LinkReference &reference, const TextEncoding &encoding) override
    {
        m_listener.externalLinkFound(reference, encoding);
        if (!web::isWebLink(reference.link))
            return;
        // An empty url means the link makes no address; it is still kept, and checkWeb later marks
        // it NotAnAddress.
        std::string url = web::fetchableUrl(reference.link, encoding);
        if (reference.page != m_page) {
            m_page = reference.page;
            m_seen.clear();
        }
        // A link that makes no address is told as it is written.
        if (!m_seen.emplace(reference.line, url.empty() ? reference.link : url).second)
            return;
        // The result stays default here and is filled in by checkWeb.
        m_links.push_back({reference, std::move(url), {}});
    }

private:
    CheckListener &m_listener;
    std::vector<WebLink> &m_links;
    std::string m_page;
    std::set<std::pair<std::int64_t, std::string>> m_seen;
};

// The web check's stop is the check's; its answers go to the caller's
// listener when there is one.
class WebStage final : public web::WebListener
{
public:
    WebStage(CheckListener *listener, web::WebListener *webListener)
        : m_listener(listener)
        , m_webListener(webListener)
    {
    }
    void addressChecked(const std::string &url, const web::WebResult &result, std::int64_t done,
                        std::int64_t total) override
    {
        if (m_webListener)
            m_webListener->addressChecked(url, result, done, total);
    }
    // The web check stops when either the check's listener or the web listener asks.
    bool stopAsked() override
    {
        return (m_listener && m_listener->stopAsked()) ||
               (m_webListener && m_webListener->stopAsked());
    }

private:
    CheckListener *m_listener;
    web::WebListener *m_webListener;
};

} // namespace

CheckJob::CheckJob(FileServices &files, CheckRequest request, web::UrlFetcher *fetcher)
    : m_files(files)
    , m_request(std::move(request))
    , m_fetcher(fetcher)
{
}

CheckOutcome CheckJob::run(CheckListener *listener, web::WebListener *webListener)
{
    // A plain CheckListener ignores every call, so the check runs with no listener given.
    CheckListener silent;
    CheckOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    CheckListener &told = listener ? *listener : silent;
    const bool askWeb = m_request.web.check && m_fetcher;
    std::vector<WebLink> links;
    WebLinkCollector collector(told, links);
    // The collector sits in the path only when web links will be checked; otherwise the check
    // talks to the listener directly.
    LinkChecker checker(m_files, askWeb ? collector : told);
    checker.check(m_request.scope, m_request.options);
    outcome.report = checker.takeReport();
    // A stopped local check skips the web stage, so no request is made.
    if (askWeb && !outcome.report.stopped)
        checkWeb(listener, webListener, std::move(links), outcome.web);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

void CheckJob::checkWeb(CheckListener *listener, web::WebListener *webListener,
                        std::vector<WebLink> links, WebReport &report)
{
    report.checked = true;
    report.links = static_cast<std::int64_t>(links.size());

    std::vector<std::string> urls;
    std::unordered_map<std::string, std::size_t> indexOf;
    // Each distinct non-empty url gets its place in urls in the order first seen: links a, b, a
    // give urls [a, b], with a at 0 and b at 1.
    for (const WebLink &link : links)
        if (!link.url.empty() && indexOf.emplace(link.url, urls.size()).second)
            urls.push_back(link.url);
    report.addresses = static_cast<std::int64_t>(urls.size());

    web::LinkCache cache;
    const std::string &cacheFile = m_request.web.cacheFile;
    const bool cached = !cacheFile.empty();
    if (cached)
        cache.load(m_files, cacheFile);
    WebStage stage(listener, webListener);
    web::WebCheck check(*m_fetcher, m_request.web.limits, &stage, cached ? &cache : nullptr);
    // The results are read back through each url's position in urls, so many links to one address
    // share one answer.
    const std::vector<web::WebResult> results = check.check(urls);
    report.requests = check.requests();
    report.cached = check.cached();
    report.stopped = check.stopped();
    if (cached) {
        // The save time is in whole seconds since the epoch, passed together with the cache age
        // count.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        cache.save(m_files, cacheFile, now, m_request.web.limits.cacheAge.count(),
                   report.cacheError);
    }

    // redirected keeps each moved address to one entry in redirects, however many links lead to
    // it.
    std::set<std::string> redirected;
    for (WebLink &link : links) {
        if (link.url.empty()) {
            link.result.problem = web::WebProblem::NotAnAddress;
        } else {
            link.result = results[indexOf.at(link.url)];
        }
        // Broken and moved links are counted per link, not per address; any other result skips the
        // rest of the loop and stays out of problems.
        if (link.result.broken())
            ++report.broken;
        else if (link.result.problem == web::WebProblem::Moved)
            ++report.moved;
        else
            continue;
        if (link.result.problem == web::WebProblem::Moved && redirected.insert(link.url).second)
            report.redirects.emplace_back(link.url, link.result.detail);
        report.problems.push_back(std::move(link));
    }
}

} // namespace engine::jobs
