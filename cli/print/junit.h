#pragma once

#include "cli/print/output.h"
#include "engine/jobs/check_job.h"

#include <string>
#include <vector>

// A check as JUnit XML for the test reports of build servers: one test
// suite, one test case for each page, a failure for each broken link with
// its reason, an error for each page that could not be read. A moved link
// is no failure; it is told in its page's system-out.
namespace cli::junit {

// pages: every page the check reached, in its order; directory: the
// directory checked, which page names are given relative to.
void printCheck(const Output &output, const engine::CheckReport &report,
                const engine::jobs::WebReport &web, const std::string &directory,
                const std::vector<std::string> &pages, double seconds);

} // namespace cli::junit
