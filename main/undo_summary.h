#pragma once

#include <QString>

namespace engine {
struct UndoReport;
}

// The message after an undo: how many files came back, then the files left
// as they were because they changed since the replacement, and those that
// could not be restored, the first few named. Lines end in CR LF.
QString undoSummaryText(const engine::UndoReport &report);

// Its details part: every file left alone or not restored, one a line
// (with the reason for the latter); "" when there are none.
QString undoSummaryDetails(const engine::UndoReport &report);
