// The replace route of the run button.
#include "engine/jobs/replace_job.h"
#include "engine/text/block.h"
#include "main/form1.h"
#include "main/form1_progress.h"
#include "main/replace_summary.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <optional>

std::vector<std::string> Form1::selectedFiles() const
{
    // Slots 1..SelectedCount; slot 0 is never used.
    const std::vector<std::string> &selection = m_state.SelectedFiles;
    // The count is clamped to the slots that exist. For example, a SelectedCount of 3 with a
    // vector of size 3 (slots 0 to 2) gives only 2 files.
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(m_state.SelectedCount),
                                             selection.empty() ? 0 : selection.size() - 1);
    if (count == 0)
        return {};
    return std::vector<std::string>(selection.begin() + 1,
                                    selection.begin() + 1 + static_cast<std::ptrdiff_t>(count));
}

bool Form1::replaceRequest(engine::jobs::ReplaceRequest &request, std::string &recentDirectory)
{
    // The texts come from txtOld and txtNew. The scope is built only after they pass, so
    // recentDirectory is set only for a request that can run.
    if (!replaceTexts(request, platform::toBytes(txtOld->text()), platform::toBytes(txtNew->text()),
                      matchOptions()))
        return false;
    request.scope = replaceScope(recentDirectory);
    return true;
}

engine::RunScope Form1::replaceScope(std::string &recentDirectory) const
{
    const std::string directory = runDirectory();
    const std::string pattern = platform::toBytes(txtExt->text());
    recentDirectory.clear();
    // Batch with Directory or Tree gives a directory scope, and Tree adds the whole tree;
    // recentDirectory then stays empty. Otherwise, including Batch with neither option checked,
    // the selection is replaced and its directory is kept for the recent menu.
    if (Check1->isChecked() && optDir->isChecked())
        return engine::RunScope::ofDirectory(directory, pattern);
    if (Check1->isChecked() && optTree->isChecked())
        return engine::RunScope::ofDirectory(directory, pattern, true);
    recentDirectory = directory;
    return engine::RunScope::ofFiles(selectedFiles());
}

bool Form1::replaceTexts(engine::jobs::ReplaceRequest &request, const std::string &oldText,
                         const std::string &newText, const engine::MatchOptions &options,
                         QWidget *asker)
{
    // Messages go to the asking window when there is one, so that they appear over it.
    QWidget *const parent = asker ? asker : this;
    if (oldText.empty()) {
        m_dialogs.message(parent, tr("What do you want to replace ?"),
                          platform::Dialogs::Exclamation, tr("Orvane"));
        return false;
    }
    // Under a pattern or Keep Case the same text may still change what it
    // matches; a block whose indentation is ignored takes the page's.
    const bool reindents = options.ignoreIndent && engine::isBlock(oldText);
    if (!options.regex && !options.keepCase && !reindents && newText == oldText) {
        m_dialogs.message(parent, tr("The new text is the old one: nothing would change."),
                          platform::Dialogs::Exclamation, tr("Orvane"));
        return false;
    }
    if (!textsCanRun(oldText, newText, options, true, false, asker))
        return false;
    request.oldText = oldText;
    request.newText = newText;
    request.options = options;
    return true;
}

bool Form1::replaceRoute(const engine::jobs::ReplaceRequest &request,
                         const std::string &recentDirectory, QWidget *asker)
{
    // This is emptied before prepare can refuse, because the list window's route copies the report
    // even when false is returned.
    m_lastReplaceOutcome = {};
    engine::jobs::ReplaceJob job(m_files, request);
    // The callback asks whether to replace without undo; declining returns false and nothing is
    // written.
    if (!job.prepare(
            [this, asker](const auto &refusal) { return goOnWithoutUndo(refusal, asker); }))
        return false;
    {
        // The scope ends before any dialog, so busy cursors are restored and the title is reset
        // before the summary shows.
        RunProgress progress(*this, asker);
        const platform::BusyCursor busy(this);
        // The asking window takes the stop too, and is not closed under its
        // own run.
        std::optional<platform::BusyCursor> askerBusy;
        if (asker)
            askerBusy.emplace(asker);
        m_lastReplaceOutcome = job.run(&progress);
        setWindowTitle(tr("Orvane Multi-Replacement Utility"));
    }
    const engine::ReplaceReport &report = m_lastReplaceOutcome.report;
    updateUndoItem();
    tellSettled(report.recovered, asker);
    // The counts add to what the state already holds; both routes shown zero them before calling.
    m_state.HitCount += report.hits;
    m_state.FilesDone += report.filesDone;
    if (!recentDirectory.empty())
        AddRecentDir(recentDirectory);
    // A directory scope passes -1, because its file count is not known beforehand; a selection of
    // 4 files passes 4.
    ShowReplaceSummary(m_dialogs, asker ? asker : this, m_state.HitCount, m_state.FilesDone, report,
                       request.scope.kind == engine::RunScope::Kind::Files
                           ? static_cast<std::int64_t>(request.scope.files.size())
                           : -1);
    // A run that was stopped still returns true; false means only that preparation was refused.
    return true;
}
