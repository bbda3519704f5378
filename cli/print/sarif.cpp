/*
 * Builds a SARIF log for a check as one JSON value and writes it to out, indented. The rules array
 * follows the order of findingKinds, so each result's ruleIndex, which is its kind, points at its
 * rule. Results come from findingsOf, and failed paths become the invocation's notifications. The
 * run counts as successful only when neither the check nor the web part stopped.
 */
#include "cli/print/sarif.h"

#include "cli/print/findings.h"
#include "cli/print/markup.h"
#include "engine/links/link_check.h"

#include <nlohmann/json.hpp>

namespace cli::sarif {

namespace {

using Json = nlohmann::json;

// The name results' locations are relative to; the run maps it to the
// directory checked.
constexpr std::string_view siteRoot = "SITEROOT";

} // namespace

void printCheck(const Output &output, const engine::CheckReport &report,
                const engine::jobs::WebReport &web, const std::string &directory,
                const std::vector<std::string> &pages, std::string_view version)
{
    const std::vector<FindingKind> &kinds = findingKinds();
    Json rules = Json::array();
    for (const FindingKind &kind : kinds)
        rules.push_back({{"id", kind.id},
                         {"shortDescription", {{"text", kind.description}}},
                         {"defaultConfiguration", {{"level", kind.broken ? "error" : "warning"}}}});

    Json results = Json::array();
    for (const Finding &finding : findingsOf(report, web, pages)) {
        Json properties = {{"link", finding.link}};
        // An empty address is left out rather than written as an empty string.
        if (!finding.address.empty())
            properties["address"] = lossyUtf8(finding.address);
        Json region = Json::object();
        // A line of 0 or less gives no region, so physical then holds only the artifact location.
        if (finding.line > 0)
            region["startLine"] = finding.line;
        Json physical = {
            {"artifactLocation",
             {{"uri", uriPath(relativeTo(finding.page, directory))}, {"uriBaseId", siteRoot}}}};
        if (!region.empty())
            physical["region"] = std::move(region);
        results.push_back({{"ruleId", kinds[finding.kind].id},
                           {"ruleIndex", finding.kind},
                           {"level", kinds[finding.kind].broken ? "error" : "warning"},
                           {"message", {{"text", lossyUtf8(finding.reason)}}},
                           {"locations", Json::array({{{"physicalLocation", physical}}})},
                           {"properties", std::move(properties)}});
    }

    Json notifications = Json::array();
    for (const engine::FileFailure &failure : report.failed)
        notifications.push_back(
            {{"level", "error"},
             {"message", {{"text", lossyUtf8(failure.path + ": " + failure.reason)}}}});

    // The base must end in '/', or a relative uri resolved against it would lose the base's last
    // segment; e.g. "/srv/site" becomes "/srv/site/", and an empty result becomes "/".
    std::string absolute = engine::absolutePath(directory);
    if (absolute.empty() || absolute.back() != '/')
        absolute.push_back('/');
    Json log = {
        {"$schema", "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
                    "sarif-schema-2.1.0.json"},
        {"version", "2.1.0"},
        {"runs",
         Json::array({{{"tool",
                        {{"driver",
                          {{"name", "orvane"},
                           {"version", std::string(version)},
                           {"rules", std::move(rules)}}}}},
                       {"originalUriBaseIds",
                        {{std::string(siteRoot), {{"uri", "file://" + uriPath(absolute)}}}}},
                       {"invocations",
                        Json::array({{{"executionSuccessful", !report.stopped && !web.stopped},
                                      {"toolExecutionNotifications", std::move(notifications)}}})},
                       {"results", std::move(results)}}})}};
    // The dump has no final newline, so one is written after it.
    write(output.out, log.dump(2));
    write(output.out, "\n");
}

} // namespace cli::sarif
