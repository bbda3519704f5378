#pragma once

#include "engine/jobs/check_job.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A check's findings, local and web alike, for the reports that list them
// by page (JUnit, SARIF).
namespace cli {

// A kind of finding, one for each reason a link can fail for.
struct FindingKind
{
    std::string_view id; // stable: "no-such-file", "http-status", ...
    std::string_view description;
    bool broken = true; // else a warning: the link still leads somewhere
};

// Every kind, local ones first; a finding's kind indexes this list.
const std::vector<FindingKind> &findingKinds();

struct Finding
{
    std::string page; // as the check names it
    std::int64_t line = 0;
    std::string link;    // as written, in UTF-8
    std::string address; // a web link's address; empty for a local one
    std::string reason;
    std::size_t kind = 0; // in findingKinds()
};

// The broken references of report (kept with keepBroken) and the web links
// of web that did not simply answer, grouped by page in the order of pages
// (every page the check reached, in its order), each page's by line.
std::vector<Finding> findingsOf(const engine::CheckReport &report,
                                const engine::jobs::WebReport &web,
                                const std::vector<std::string> &pages);

// path below directory as a relative path; path itself when it is not.
std::string_view relativeTo(std::string_view path, std::string_view directory);

} // namespace cli
