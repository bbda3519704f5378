#pragma once

#include <QString>

#include <vector>

namespace engine {
struct FileRecovery;
struct UndoReport;
} // namespace engine

// The message after an undo: how many files came back, then the files left
// as they were because they changed since the replacement, and those that
// could not be restored, the first few named. Lines end in CR LF.
QString undoSummaryText(const engine::UndoReport &report);

// Its details part: every file left alone or not restored, one a line
// (with the reason for the latter); "" when there are none.
QString undoSummaryDetails(const engine::UndoReport &report);

// The message about files a run cut short had left half rewritten: how many
// and the first few named; its details tell what became of each.
QString settledSummaryText(const std::vector<engine::FileRecovery> &settled);
QString settledSummaryDetails(const std::vector<engine::FileRecovery> &settled);
