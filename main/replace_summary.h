#pragma once

#include <QString>
#include <cstdint>

class QWidget;
namespace engine {
struct ReplaceReport;
}
namespace platform {
class Dialogs;
}

// The message that ends every replacement run: the counts, then one line for
// the files that failed and one for the files skipped when there were any,
// then the credit block after an empty line. Lines end in CR LF. A stopped
// run says so first: how many files it took, of planned when that is known
// (picked files; -1 when not).
QString replaceSummaryText(std::int64_t hitCount, std::int64_t filesDone,
                           const engine::ReplaceReport &report, std::int64_t planned = -1);

// The summary's details part: every file that could not be rewritten, with
// its reason, and every file skipped; "" when there were none.
QString replaceSummaryDetails(const engine::ReplaceReport &report);

// Shows that text, with the details part when there is one, with the
// information icon and the title "Orvane"; returns
// when the user has closed it.
void ShowReplaceSummary(platform::Dialogs &dialogs, QWidget *parent, std::int64_t hitCount,
                        std::int64_t filesDone, const engine::ReplaceReport &report,
                        std::int64_t planned = -1);

// The message a directory or tree run gives, once per directory, when the
// file pattern is empty.
void tellPatternMissing(platform::Dialogs &dialogs, QWidget *parent);
