#pragma once

#include "engine/files/file_failure.h"

#include <cstdio>
#include <string_view>

namespace cli {

// Where a run reports. Results (a file list, a map, a JSON object) go to out,
// failures and the progress line to err; the summary goes to out unless out
// carries results, then to err.
struct Output
{
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    bool json = false;
    // No summary and no progress; failures are still reported.
    bool quiet = false;
    // The file being worked on, overwritten in place on err. Only for a
    // terminal: in a log it would be noise.
    bool progress = false;
};

void write(std::FILE *stream, std::string_view bytes);

// A problem with one path on err, as other tools of the system put it; in
// either form, since a JSON object on out says nothing to a person.
void reportProblem(const Output &output, std::string_view path, std::string_view reason);

template <typename Problems> void reportProblems(const Output &output, const Problems &problems)
{
    for (const auto &problem : problems)
        reportProblem(output, problem.path, problem.reason);
}

// Tells what became of a file a run cut short had left half rewritten.
void reportRecovery(const Output &output, const engine::FileRecovery &recovery);

} // namespace cli
