/*
 * Builds one JUnit XML document for a check and writes it to out in a single write. Findings from
 * findingsOf are grouped by page, and findingKinds says which kinds count as broken. The test
 * cases are the pages the check reached, followed by each failed path that is not among them. The
 * same counts string is put on both the testsuites and the testsuite element.
 */
#include "cli/print/junit.h"

#include "cli/print/findings.h"
#include "cli/print/markup.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace cli::junit {

void printCheck(const Output &output, const engine::CheckReport &report,
                const engine::jobs::WebReport &web, const std::string &directory,
                const std::vector<std::string> &pages, double seconds)
{
    const std::vector<Finding> findings = findingsOf(report, web, pages);
    const std::vector<FindingKind> &kinds = findingKinds();
    std::unordered_map<std::string, std::vector<const Finding *>> byPage;
    // Only findings of a broken kind add to failures; moved ones add to no count.
    std::size_t failures = 0;
    for (const Finding &finding : findings) {
        byPage[finding.page].push_back(&finding);
        if (kinds[finding.kind].broken)
            ++failures;
    }
    // unread keeps the first reason for each failed path. A repeated path adds no second case, so
    // errors counts distinct paths.
    std::unordered_map<std::string, std::string> unread;
    std::vector<std::string> cases = pages;
    for (const engine::FileFailure &failure : report.failed) {
        // A directory that could not be listed is no page the check
        // reached: a case of its own, in error.
        if (unread.emplace(failure.path, failure.reason).second &&
            std::find(pages.begin(), pages.end(), failure.path) == pages.end())
            cases.push_back(failure.path);
    }

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // snprintf cuts the text at the buffer's size rather than write past it.
    char numbers[160];
    std::snprintf(numbers, sizeof numbers,
                  " tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" skipped=\"0\" time=\"%.3f\"",
                  cases.size(), failures, unread.size(), seconds);
    xml.append("<testsuites name=\"orvane check\"").append(numbers).append(">\n");
    xml.append("  <testsuite name=\"")
        .append(xmlText(directory))
        .append("\"")
        .append(numbers)
        .append(">\n");
    for (const std::string &page : cases) {
        const std::string name = xmlText(relativeTo(page, directory));
        xml.append("    <testcase classname=\"links\" name=\"").append(name).append("\"");
        const auto found = byPage.find(page);
        const auto failed = unread.find(page);
        // A page with neither a finding nor a read error is an empty test case, which counts as
        // passed.
        if (found == byPage.end() && failed == unread.end()) {
            xml.append("/>\n");
            continue;
        }
        xml.append(">\n");
        if (failed != unread.end())
            xml.append("      <error type=\"unreadable\" message=\"")
                .append(xmlText(failed->second))
                .append("\"/>\n");
        // Findings that are not broken are gathered as plain lines for system-out instead of
        // becoming failures.
        std::string moved;
        if (found != byPage.end()) {
            for (const Finding *finding : found->second) {
                const std::string where = std::to_string(finding->line) + ": " + finding->link;
                const std::string told = page + ":" + where + ": " + finding->reason;
                if (!kinds[finding->kind].broken) {
                    moved.append(told).append("\n");
                    continue;
                }
                // The message attribute begins with "line " and the place. The element's text
                // repeats the finding with its page.
                xml.append("      <failure type=\"")
                    .append(kinds[finding->kind].id)
                    .append("\" message=\"")
                    .append(xmlText("line " + where + ": " + finding->reason))
                    .append("\">")
                    .append(xmlText(told))
                    .append("</failure>\n");
            }
        }
        if (!moved.empty())
            xml.append("      <system-out>").append(xmlText(moved)).append("</system-out>\n");
        xml.append("    </testcase>\n");
    }
    xml.append("  </testsuite>\n</testsuites>\n");
    write(output.out, xml);
}

} // namespace cli::junit
