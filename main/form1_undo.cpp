// Taking back the last replacement, and keeping what that needs.
#include "main/form1.h"

#include "engine/files/file_services.h"
#include "engine/jobs/replace_job.h"
#include "engine/jobs/undo_job.h"
#include "engine/text/pair_list.h"
#include "engine/undo/undo_run.h"
#include "main/undo_summary.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/run_progress.h"

#include <QAction>

#include <QLineEdit>
#include <algorithm>

namespace {

// A trailing slash is dropped unless the name is the root: "/home/a/" becomes "/home/a", while "/"
// stays.
QString shownDirectory(const std::string &directory)
{
    QString shown = platform::showName(directory);
    if (shown.size() > 1 && shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    return shown;
}

QString megabytes(std::uint64_t bytes)
{
    // Rounds up to whole mebibytes: 0 gives 0, 1 byte gives 1, 1048576 gives 1, and 1048577 gives
    // 2.
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

bool Form1::goOnWithoutUndo(const engine::jobs::UndoRefusal &refusal, QWidget *asker)
{
    // The reason is either the size of the kept copies against the budget or the error that
    // stopped them from being kept.
    const QString reason =
        refusal.overBudget()
            ? tr("Keeping the original files would take %1 MB, more than the %2 MB set aside "
                 "for undoing a replacement.")
                  .arg(megabytes(refusal.copyBytes), megabytes(refusal.budget))
            : tr("The original files cannot be kept: %1.").arg(platform::fromBytes(refusal.error));
    const bool goOn =
        m_dialogs.question(asker ? asker : this,
                           reason + QStringLiteral("\r\n\r\n") +
                               tr("This replacement cannot be undone. Replace anyway?"),
                           tr("Orvane"), tr("&Replace"), tr("Cancel"));
    if (goOn)
        updateUndoItem(); // the job drops the kept last run before it replaces
    return goOn;
}

void Form1::updateUndoItem()
{
    engine::UndoRunInfo run;
    std::int64_t files = 0;
    std::string error;
    // A store that cannot be read may hold a replacement: Undo then says why
    // it cannot take it back.
    const bool pending = engine::jobs::UndoJob(m_files).pending(run, files, error);
    // Review follows Undo: both are on while a replacement is kept, or while the store cannot be
    // read.
    mnuUndo->setEnabled(pending || !error.empty());
    mnuReview->setEnabled(pending || !error.empty());
}

void Form1::tellUnreadableStore(const std::string &error)
{
    m_dialogs.message(this,
                      tr("The replacement kept for undo cannot be read: %1.\r\nNothing was "
                         "restored.")
                          .arg(platform::fromBytes(error)),
                      platform::Dialogs::Exclamation, tr("Orvane"));
}

void Form1::settleCutShort()
{
    // Pages that a run cut short are recovered, and any outcome is reported over the main window.
    tellSettled(m_files.recoverCutShort());
}

void Form1::tellSettled(const std::vector<engine::FileRecovery> &settled, QWidget *asker)
{
    // Nothing is said when nothing was settled. Any single failure raises the message from
    // Information to Exclamation.
    if (settled.empty())
        return;
    const bool failed = std::any_of(settled.begin(), settled.end(),
                                    [](const engine::FileRecovery &file) { return file.failed; });
    m_dialogs.message(asker ? asker : this, settledSummaryText(settled),
                      failed ? platform::Dialogs::Exclamation : platform::Dialogs::Information,
                      tr("Orvane"), settledSummaryDetails(settled));
}

void Form1::mnuUndo_Click()
{
    engine::jobs::UndoJob job(m_files);
    engine::UndoRunInfo run;
    std::int64_t files = 0;
    std::string error;
    // With nothing pending, the menu items are still refreshed, since they may be stale. A read
    // error is reported, but a store that is simply empty is not.
    if (!job.pending(run, files, error)) {
        if (!error.empty())
            tellUnreadableStore(error);
        updateUndoItem();
        return;
    }
    // A list's old text is the whole list: it is named by its size.
    const QString question =
        run.options.pairs
            ? QStringLiteral("Restore %1 files changed by the replacement of %2 in %3?")
                  .arg(QString::number(files), platform::fromBytes(engine::listNamed(run.oldText)),
                       shownDirectory(run.directory))
            : QStringLiteral("Restore %1 files changed by the replacement of %2 with %3 in %4?")
                  .arg(QString::number(files), platform::fromBytes(run.oldText),
                       platform::fromBytes(run.newText), shownDirectory(run.directory));
    if (!m_dialogs.question(this, question, tr("Orvane"), tr("&Restore"), tr("Cancel")))
        return;
    engine::jobs::UndoOutcome outcome;
    {
        // The busy scope ends before any message is shown.
        const platform::BusyCursor busy(this);
        platform::RunProgress<> progress(this);
        outcome = job.run(false, &progress);
        setWindowTitle(tr("Orvane Multi-Replacement Utility"));
    }
    updateUndoItem();
    // A page a run cut short left half written came back whole first.
    tellSettled(outcome.settled);
    // A store error ends here, so no restore summary is shown for a run that could not be read.
    if (!outcome.storeError.empty()) {
        tellUnreadableStore(outcome.storeError);
        return;
    }
    m_dialogs.message(this, undoSummaryText(outcome.report), platform::Dialogs::Information,
                      tr("Orvane"), undoSummaryDetails(outcome.report));
}
