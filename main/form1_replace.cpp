// The replace route of the run button.
#include "engine/jobs/replace_job.h"
#include "main/form1.h"
#include "main/form1_progress.h"
#include "main/replace_summary.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

std::vector<std::string> Form1::selectedFiles() const
{
    // Slots 1..SelectedCount; slot 0 is never used.
    const std::vector<std::string> &selection = m_state.SelectedFiles;
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(m_state.SelectedCount),
                                             selection.empty() ? 0 : selection.size() - 1);
    if (count == 0)
        return {};
    return std::vector<std::string>(selection.begin() + 1,
                                    selection.begin() + 1 + static_cast<std::ptrdiff_t>(count));
}

bool Form1::replaceRequest(engine::jobs::ReplaceRequest &request, std::string &recentDirectory)
{
    if (txtOld->text().isEmpty()) {
        m_dialogs.message(this, tr("What do you want to replace ?"), platform::Dialogs::Exclamation,
                          tr("Orvane"));
        return false;
    }
    const engine::MatchOptions options = matchOptions();
    // Under a pattern or Keep Case the same text may still change what it
    // matches.
    if (!options.regex && !options.keepCase && txtNew->text() == txtOld->text()) {
        m_dialogs.message(this, tr("The new text is the old one: nothing would change."),
                          platform::Dialogs::Exclamation, tr("Orvane"));
        return false;
    }
    const std::string oldText = platform::toBytes(txtOld->text());
    const std::string newText = platform::toBytes(txtNew->text());
    if (!textsCanRun(oldText, newText, options, true, false))
        return false;
    const std::string directory = runDirectory();
    const std::string pattern = platform::toBytes(txtExt->text());
    recentDirectory.clear();
    if (Check1->isChecked() && optDir->isChecked()) {
        request.scope = engine::RunScope::ofDirectory(directory, pattern);
    } else if (Check1->isChecked() && optTree->isChecked()) {
        request.scope = engine::RunScope::ofDirectory(directory, pattern, true);
    } else {
        request.scope = engine::RunScope::ofFiles(selectedFiles());
        recentDirectory = directory;
    }
    request.oldText = oldText;
    request.newText = newText;
    request.options = options;
    return true;
}

bool Form1::replaceRoute(const engine::jobs::ReplaceRequest &request,
                         const std::string &recentDirectory)
{
    m_lastReplaceOutcome = {};
    engine::jobs::ReplaceJob job(m_files, request);
    if (!job.prepare([this](const auto &refusal) { return goOnWithoutUndo(refusal); }))
        return false;
    {
        RunProgress progress(*this);
        const platform::BusyCursor busy(this);
        m_lastReplaceOutcome = job.run(&progress);
        setWindowTitle(tr("Orvane Multi-Replacement Utility"));
    }
    const engine::ReplaceReport &report = m_lastReplaceOutcome.report;
    updateUndoItem();
    tellSettled(report.recovered);
    m_state.HitCount += report.hits;
    m_state.FilesDone += report.filesDone;
    if (!recentDirectory.empty())
        AddRecentDir(recentDirectory);
    ShowReplaceSummary(m_dialogs, this, m_state.HitCount, m_state.FilesDone, report,
                       request.scope.kind == engine::RunScope::Kind::Files
                           ? static_cast<std::int64_t>(request.scope.files.size())
                           : -1);
    return true;
}
