/*
 * Runs the three read-only jobs: a search, a link map and a link page. Each one builds its engine
 * object, or calls its function, with the caller's listener, which hears the run and can stop it
 * from inside. It then pairs the report with the seconds elapsed on the steady clock.
 */
#include "engine/jobs/scan_jobs.h"

#include <chrono>

namespace engine::jobs {

namespace {

// The steady clock cannot jump with the system time, so the result never goes negative.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

SearchOutcome runSearch(FileServices &files, const SearchJobRequest &request,
                        SearchListener &listener)
{
    const auto start = std::chrono::steady_clock::now();
    // The scope's pattern goes in the run's settings, while the scope itself goes to search below.
    SearchRun run(files,
                  {request.scope.pattern, request.text, request.caseSensitive, request.containing,
                   request.options, request.assumedEncoding},
                  listener);
    run.search(request.scope);
    // The braced list is evaluated left to right, so the seconds include building the report.
    return {run.report(), secondsSince(start)};
}

MapOutcome runMap(FileServices &files, const RunScope &scope, MapListener &listener)
{
    const auto start = std::chrono::steady_clock::now();
    LinkMapper mapper(files, listener);
    mapper.map(scope);
    return {mapper.report(), secondsSince(start)};
}

PageOutcome runPage(FileServices &files, const PageRequest &request, RunListener &listener)
{
    const auto start = std::chrono::steady_clock::now();
    LinkPageReport report = WriteLinkPage(files, request.directory, request.pattern,
                                          request.fileName, request.title, listener);
    return {std::move(report), secondsSince(start)};
}

} // namespace engine::jobs
