#include "engine/jobs/check_job.h"

#include <chrono>
#include <utility>

namespace engine::jobs {

CheckJob::CheckJob(FileServices &files, CheckRequest request)
    : m_files(files)
    , m_request(std::move(request))
{
}

CheckOutcome CheckJob::run(CheckListener *listener)
{
    CheckListener silent;
    CheckOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    LinkChecker checker(m_files, listener ? *listener : silent);
    checker.check(m_request.scope, m_request.options);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.report = checker.takeReport();
    return outcome;
}

} // namespace engine::jobs
