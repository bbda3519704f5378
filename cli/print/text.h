#pragma once

#include "cli/print/output.h"
#include "engine/jobs/check_job.h"
#include "engine/jobs/replace_job.h"
#include "engine/jobs/review_job.h"
#include "engine/jobs/scan_jobs.h"
#include "engine/jobs/undo_job.h"

#include <string>
#include <string_view>

// What each command prints for a person: its results on out as they come,
// then its summary, which quiet leaves out.
namespace cli::text {

// The first line of a stopped run's summary, as the window gives it.
void printStopped(const Output &output, std::FILE *stream, long long files);

// A diff of what a file would become, or became, on out.
void printDiff(const Output &output, std::string_view diff);
void printReplace(const Output &output, const engine::jobs::ReplaceOutcome &outcome, bool dryRun,
                  bool diff);

// A file a search took, ended by separator, as it is taken.
void printTaken(const Output &output, std::string_view dir, std::string_view name, char separator);
void printSearch(const Output &output, const engine::SearchReport &report, bool containing);

// One line of the map as Save As writes it, as it is found; printMapEnd
// after the last.
void printMapLine(const Output &output, std::string_view path, std::string_view link);
void printMapEnd(const Output &output);
// The summary, on stdout only when the map is not there.
void printMap(const Output &output, const engine::MapReport &report, bool toStdout);

// One broken link as it is found, assembled in line so that a site with
// hundreds of thousands costs one write each.
void printBroken(const Output &output, const engine::BrokenLink &broken, std::string &line);
// The web links that did not simply answer, as PAGE:LINE: LINK: REASON.
void printWebLinks(const Output &output, const engine::jobs::WebReport &web);
void printCheck(const Output &output, const engine::CheckReport &report,
                const engine::CheckOptions &asked, const engine::jobs::WebReport &web);

void printPage(const Output &output, const engine::LinkPageReport &report);

// The files an undo left or could not restore, on err in either form.
void reportUndo(const Output &output, const engine::jobs::UndoOutcome &outcome, bool dryRun);
void printUndo(const Output &output, const engine::jobs::UndoOutcome &outcome, bool dryRun);

void printReviewFile(const Output &output, const engine::jobs::ReviewFile &file);
void printReview(const Output &output, const engine::jobs::ReviewOutcome &outcome, bool diff);

} // namespace cli::text
