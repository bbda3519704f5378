// The search routes of the run button: a directory or a whole tree searched
// for the text of txtOld, or for a block's, the files taken appended to the
// selection.
#include "engine/jobs/scan_jobs.h"
#include "main/form1.h"
#include "main/form1_progress.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/failure_list.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <optional>

namespace {

// A failure list longer than this would not fit on the screen.
constexpr std::size_t listedFailures = 20;

} // namespace

void Form1::searchRoute(const std::string &directory, bool tree, const std::string &text,
                        const engine::MatchOptions &options, bool caseSensitive, bool containing,
                        QWidget *asker)
{
    QWidget *const parent = asker ? asker : this;
    engine::jobs::SearchJobRequest request{
        engine::RunScope::ofDirectory(directory, platform::toBytes(txtExt->text()), tree), text,
        caseSensitive, containing, options};
    // The search stays in Search mode when its text cannot run, to be mended.
    if (!textsCanRun(request.text, {}, request.options, request.caseSensitive, true, asker))
        return;
    engine::SearchReport report;
    {
        const platform::BusyCursor busy(this);
        std::optional<platform::BusyCursor> askerBusy;
        if (asker)
            askerBusy.emplace(asker);
        RunProgress progress(*this, asker);
        report = engine::jobs::runSearch(m_files, request, progress).report;
        // Between files and after the last one the title names the file last
        // added by hand; a run that opened no file leaves the Search caption.
        if (progress.anyFile())
            setWindowTitle(platform::showName(m_state.CurrentFile));
    }
    m_state.FilesDone += report.filesDone;
    m_state.HitCount += report.hitCount;

    const QString result = containing ? tr("%1 files searched. %2 files contain text.")
                                      : tr("%1 files searched. %2 files do not contain text.");
    // A stopped search keeps what it took so far, in the selection.
    const QString stopped =
        report.stopped ? platform::stoppedAfter(report.filesDone) + QLatin1Char('\n') : QString();
    m_dialogs.message(parent, stopped + result.arg(m_state.FilesDone).arg(m_state.HitCount),
                      platform::Dialogs::Information, tr("Orvane Search Result"));

    if (!report.failed.empty()) {
        const QString heading = tr("These could not be read and were not searched:");
        platform::FailureList details;
        details.addGroup(heading, report.failed);
        m_dialogs.message(
            parent,
            heading + QLatin1Char('\n') + platform::failureLines(report.failed, listedFailures),
            platform::Dialogs::Exclamation, tr("Orvane Search Result"), details.text());
    }

    restoreAfterSearch();
}
