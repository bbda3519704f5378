#pragma once

#include "cli/print/output.h"
#include "engine/jobs/check_job.h"

#include <string>
#include <string_view>
#include <vector>

// A check as a SARIF 2.1.0 log for code-scanning services: one run, its
// tool with a rule for each kind of finding, a result for each broken link
// (level error) and each moved one (warning), located by the page's URI
// relative to the directory checked and its line. Pages that could not be
// read are the invocation's notifications.
namespace cli::sarif {

// pages: every page the check reached, in its order; directory: the
// directory checked.
void printCheck(const Output &output, const engine::CheckReport &report,
                const engine::jobs::WebReport &web, const std::string &directory,
                const std::vector<std::string> &pages, std::string_view version);

} // namespace cli::sarif
