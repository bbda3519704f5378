/*
 * Turns a check's local broken links and web problems into one list of findings, and names every
 * kind a finding can have. The kinds list is built once, from localKinds and then webKinds. A
 * kind's index is therefore its position in localKinds, or the number of local kinds plus its
 * position in webKinds. findingsOf computes kinds from those same positions. Findings are gathered
 * from both reports, then stable-sorted by the position of their page in pages and by line.
 */
#include "cli/print/findings.h"

#include "cli/print/markup.h"
#include "engine/links/url_text.h"

#include <algorithm>
#include <unordered_map>

namespace cli {

namespace {

// The local kinds in the order they take in findingKinds(); a local finding's kind is its position
// here.
constexpr engine::LinkProblem localKinds[] = {
    engine::LinkProblem::NoSuchFile, engine::LinkProblem::NoSuchAnchor,
    engine::LinkProblem::LetterCase, engine::LinkProblem::OutsideRoot,
    engine::LinkProblem::NoIndexPage};

// The web kinds, placed after the local ones; kindOf counts their indexes from the end of
// localKinds.
constexpr engine::web::WebProblem webKinds[] = {
    engine::web::WebProblem::HttpStatus,  engine::web::WebProblem::TimedOut,
    engine::web::WebProblem::NoSuchHost,  engine::web::WebProblem::ConnectionRefused,
    engine::web::WebProblem::Tls,         engine::web::WebProblem::TooManyRedirects,
    engine::web::WebProblem::RateLimited, engine::web::WebProblem::NotAnAddress,
    engine::web::WebProblem::Failed,      engine::web::WebProblem::Moved};

// The return after the switch covers a value outside the listed enumerators.
std::string_view localId(engine::LinkProblem problem)
{
    switch (problem) {
    case engine::LinkProblem::NoSuchFile:
        return "no-such-file";
    case engine::LinkProblem::NoSuchAnchor:
        return "no-such-anchor";
    case engine::LinkProblem::LetterCase:
        return "letter-case";
    case engine::LinkProblem::OutsideRoot:
        return "outside-root";
    case engine::LinkProblem::NoIndexPage:
        return "no-index-page";
    }
    return "no-such-file";
}

// Empty for a value outside the listed enumerators.
std::string_view localDescription(engine::LinkProblem problem)
{
    switch (problem) {
    case engine::LinkProblem::NoSuchFile:
        return "The link names a file that does not exist.";
    case engine::LinkProblem::NoSuchAnchor:
        return "The page exists, but no id or name in it matches the fragment.";
    case engine::LinkProblem::LetterCase:
        return "The file exists under a name that differs in letter case only.";
    case engine::LinkProblem::OutsideRoot:
        return "The path leaves the site's root directory.";
    case engine::LinkProblem::NoIndexPage:
        return "The link names a directory that holds no index page.";
    }
    return "";
}

// Example: TimedOut is second in webKinds, so with five local kinds it gives 5 + 1 = 6.
std::size_t kindOf(engine::web::WebProblem problem)
{
    const auto *found = std::find(std::begin(webKinds), std::end(webKinds), problem);
    return std::size(localKinds) + static_cast<std::size_t>(found - std::begin(webKinds));
}

} // namespace

const std::vector<FindingKind> &findingKinds()
{
    // Built on the first call and kept for later ones. Every kind counts as broken except Moved,
    // the only warning.
    static const std::vector<FindingKind> kinds = [] {
        std::vector<FindingKind> list;
        for (const engine::LinkProblem problem : localKinds)
            list.push_back({localId(problem), localDescription(problem), true});
        for (const engine::web::WebProblem problem : webKinds)
            list.push_back({engine::web::problemId(problem),
                            engine::web::problemDescription(problem),
                            problem != engine::web::WebProblem::Moved});
        return list;
    }();
    return kinds;
}

std::vector<Finding> findingsOf(const engine::CheckReport &report,
                                const engine::jobs::WebReport &web,
                                const std::vector<std::string> &pages)
{
    std::vector<Finding> findings;
    // Numbers each page by its place in pages; emplace keeps the first number of a page listed
    // twice.
    std::unordered_map<std::string, std::size_t> pageOrder;
    for (const std::string &page : pages)
        pageOrder.emplace(page, pageOrder.size());
    // Gives a page its number, adding one after all the others for a page missing from pages, so
    // the sort's at() lookups find every finding's page.
    const auto order = [&pageOrder](const std::string &page) {
        return pageOrder.emplace(page, pageOrder.size()).first->second;
    };
    std::string characters;
    for (const engine::BrokenLink &broken : report.broken) {
        // Called only to number a page that pages did not list.
        order(broken.where.page);
        // The link's bytes are read as characters in the page's encoding, with characters reused
        // as storage across iterations; lossyUtf8 then gives the UTF-8 kept.
        const std::string_view link =
            engine::links::asCharacters(broken.where.link, broken.encoding, characters);
        // A local finding has no address, and its kind is the problem's position in localKinds.
        findings.push_back(
            {broken.where.page, broken.where.line, lossyUtf8(link), std::string(),
             std::string(engine::problemText(broken.problem)),
             static_cast<std::size_t>(
                 std::find(std::begin(localKinds), std::end(localKinds), broken.problem) -
                 std::begin(localKinds))});
    }
    // A web finding keeps the address it was checked at, and kindOf gives its kind.
    for (const engine::jobs::WebLink &link : web.problems) {
        order(link.where.page);
        findings.push_back({link.where.page, link.where.line, lossyUtf8(link.where.link), link.url,
                            engine::web::reasonText(link.result), kindOf(link.result.problem)});
    }
    // Local and web findings come from two lists, each in the order of
    // pages: merged in that order.
    std::stable_sort(findings.begin(), findings.end(),
                     [&pageOrder](const Finding &a, const Finding &b) {
                         const std::size_t pageA = pageOrder.at(a.page);
                         const std::size_t pageB = pageOrder.at(b.page);
                         // Findings with the same page and line keep the order they were gathered
                         // in, so a local one stays before a web one.
                         return pageA != pageB ? pageA < pageB : a.line < b.line;
                     });
    return findings;
}

// Strips directory only when path is longer and starts with it: /site/a.html under /site/ gives
// a.html. An equal path or an empty directory returns path unchanged.
std::string_view relativeTo(std::string_view path, std::string_view directory)
{
    if (!directory.empty() && path.size() > directory.size() && path.starts_with(directory))
        return path.substr(directory.size());
    return path;
}

} // namespace cli
