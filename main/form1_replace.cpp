// The replace routes of the run button.
#include "engine/file_services.h"
#include "engine/replace.h"
#include "engine/undo_run.h"
#include "main/form1.h"
#include "main/form1_progress.h"
#include "main/replace_summary.h"
#include "platform/busy.h"
#include "platform/codec.h"

#include <QLineEdit>

#include <algorithm>
#include <span>

engine::ReplaceReport Form1::runReplacement(engine::UndoJournal *journal,
                                            const std::function<void(engine::ReplaceRun &)> &work)
{
    RunProgress progress(*this);
    engine::ReplaceRun run(m_files, platform::toBytes(txtOld->text()),
                           platform::toBytes(txtNew->text()), &progress);
    if (journal)
        run.keepOriginals(*journal);
    {
        const platform::BusyCursor busy(this);
        work(run);
        setWindowTitle(tr("Orvane Multi-Replacement Utility"));
    }
    updateUndoItem();
    tellSettled(run.report().recovered);
    m_state.HitCount += run.report().hits;
    m_state.FilesDone += run.report().filesDone;
    return run.report();
}

void Form1::replaceInDirectoryRoute(const std::string &directory, bool tree)
{
    std::unique_ptr<engine::UndoJournal> journal;
    if (!keepForUndo(directory, undoCopyEstimate(directory, tree), journal))
        return;
    const std::string pattern = platform::toBytes(txtExt->text());
    const engine::ReplaceReport report =
        runReplacement(journal.get(), [&](engine::ReplaceRun &run) {
            run.ReplaceInDirectory(directory, pattern);
            if (tree)
                run.ReplaceTree(directory, pattern);
        });
    ShowReplaceSummary(m_dialogs, this, m_state.HitCount, m_state.FilesDone, report);
}

void Form1::replaceSelectedRoute(const std::string &directory)
{
    // Slots 1..SelectedCount; slot 0 is never used.
    const std::span<const std::string> selection(m_state.SelectedFiles);
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(m_state.SelectedCount),
                                             selection.empty() ? 0 : selection.size() - 1);
    const std::span<const std::string> paths =
        count > 0 ? selection.subspan(1, count) : std::span<const std::string>();
    std::unique_ptr<engine::UndoJournal> journal;
    engine::UndoStore *store = m_files.undoStore();
    // The undo names where the files are, which need not be where the
    // window is browsing: they may have been picked, or found, elsewhere.
    if (!paths.empty() &&
        !keepForUndo(engine::UndoDirectoryOfFiles(paths),
                     store ? engine::UndoCopyEstimate(m_files, *store, paths) : 0, journal))
        return;
    const engine::ReplaceReport report =
        runReplacement(journal.get(), [&paths](engine::ReplaceRun &run) {
            if (!paths.empty())
                run.ReplaceSelected(paths);
        });
    AddRecentDir(directory);
    ShowReplaceSummary(m_dialogs, this, m_state.HitCount, m_state.FilesDone, report);
}
