#pragma once

#include "engine/files/run_scope.h"
#include "engine/links/link_check.h"
#include "engine/web/web_check.h"

#include <string>
#include <utility>
#include <vector>

namespace engine {

class FileServices;

namespace web {
class UrlFetcher;
}

namespace jobs {

// The web part of a check: whether to ask the pages' web links (http:,
// https:, //host) through the fetcher the job is given, within which limits,
// and where the cache of the addresses that answered is; without, nothing
// is asked of the web.
struct WebRequest
{
    bool check = false;
    web::WebCheckOptions limits;
    std::string cacheFile; // empty: no cache is read or written
};

// One link check as the user asked for it: where, and what to list besides
// the broken references.
struct CheckRequest
{
    RunScope scope;
    CheckOptions options;
    WebRequest web;
};

// A web link of a page whose address did not simply answer: broken, or
// moved permanently.
struct WebLink
{
    LinkReference where;
    std::string url; // the address asked
    web::WebResult result;
};

// What the web part of a check found.
struct WebReport
{
    bool checked = false;       // the web was asked
    std::int64_t links = 0;     // web references of the pages
    std::int64_t addresses = 0; // distinct addresses among them
    std::int64_t requests = 0;  // requests made, redirects and tries included
    std::int64_t cached = 0;    // addresses the cache answered
    std::int64_t broken = 0;    // references to a broken address
    std::int64_t moved = 0;     // references to a moved one
    // In page order, each page's in line order; a page's line names an
    // address once however often it stands there.
    std::vector<WebLink> problems;
    // Each moved address with where it moved, in the order first found.
    std::vector<std::pair<std::string, std::string>> redirects;
    bool stopped = false;   // some addresses were not asked
    std::string cacheError; // the cache could not be written: why
};

// What a link check found.
struct CheckOutcome
{
    CheckReport report;
    WebReport web;
    double seconds = 0; // the check itself, from the first listing to the last reference
};

// Checks the local references of every page of a scope (LinkChecker), then,
// when asked, its web links (web::WebCheck).
class CheckJob
{
public:
    // fetcher: what asks the web, needed only for a request with checkWeb.
    CheckJob(FileServices &files, CheckRequest request, web::UrlFetcher *fetcher = nullptr);

    // listener hears the check as LinkChecker tells it, and is asked
    // whether to stop during the web part too; webListener hears each
    // address as it is answered. Either may be null.
    CheckOutcome run(CheckListener *listener, web::WebListener *webListener = nullptr);

    const CheckRequest &request() const { return m_request; }

private:
    void checkWeb(CheckListener *listener, web::WebListener *webListener,
                  std::vector<WebLink> links, WebReport &report);

    FileServices &m_files;
    CheckRequest m_request;
    web::UrlFetcher *m_fetcher;
};

} // namespace jobs
} // namespace engine
