#pragma once

#include "cli/print/output.h"
#include "engine/jobs/check_job.h"
#include "engine/jobs/replace_job.h"
#include "engine/jobs/review_job.h"
#include "engine/jobs/scan_jobs.h"
#include "engine/jobs/undo_job.h"
#include "engine/text/line_changes.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// What each command prints for a script: one JSON object on out at its end,
// holding what the text form lists as it goes. Every name and text goes in
// through bytesJson, so that a script gets back the very bytes.
namespace cli::json {

using Json = nlohmann::json;

// The lines as text: lines in another encoding than UTF-8 are decoded from
// it (encoding, as changedLinesInFile gives it).
Json changedLines(const std::vector<engine::ChangedLine> &lines,
                  const engine::TextEncoding &encoding);
// lines: each file's changedLines, in the order of the dry run's
// wouldRewrite.
void printReplace(const Output &output, const engine::jobs::ReplaceOutcome &outcome, bool dryRun,
                  std::vector<Json> lines, Json pairs = nullptr);

void printSearch(const Output &output, const engine::SearchReport &report,
                 const std::vector<std::string> &taken);

Json mapEntry(std::string_view path, std::string_view link);
// entries: the map's, when it went to no file (outFile empty).
void printMap(const Output &output, const engine::MapReport &report, Json entries,
              const std::string &outFile);

// With the web part as "web" when the web was asked.
void printCheck(const Output &output, const engine::CheckReport &report,
                const engine::CheckOptions &asked, const engine::jobs::WebReport &web);

void printPage(const Output &output, const engine::LinkPageReport &report);

void printUndo(const Output &output, const engine::jobs::UndoOutcome &outcome, bool dryRun);

Json reviewFile(const engine::jobs::ReviewFile &file, Json lines);
void printReview(const Output &output, const engine::jobs::ReviewOutcome &outcome, Json files);

// An undo store that could not be read at where, for command.
void printStoreError(const Output &output, const char *command, const std::string &where,
                     const std::string &error);

} // namespace cli::json
