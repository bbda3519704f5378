#pragma once

#include "engine/files/run_scope.h"
#include "engine/links/link_check.h"

namespace engine {

class FileServices;

namespace jobs {

// One link check as the user asked for it: where, and what to list besides
// the broken references.
struct CheckRequest
{
    RunScope scope;
    CheckOptions options;
};

// What a link check found.
struct CheckOutcome
{
    CheckReport report;
    double seconds = 0; // the check itself, from the first listing to the last reference
};

// Checks the local references of every page of a scope (LinkChecker).
class CheckJob
{
public:
    CheckJob(FileServices &files, CheckRequest request);

    // listener hears the check as LinkChecker tells it; may be null.
    CheckOutcome run(CheckListener *listener);

    const CheckRequest &request() const { return m_request; }

private:
    FileServices &m_files;
    CheckRequest m_request;
};

} // namespace jobs
} // namespace engine
