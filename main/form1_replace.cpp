// The replace routes of the run button.
#include "main/form1.h"

#include "engine/replace.h"
#include "main/replace_summary.h"
#include "platform/busy.h"
#include "platform/codec.h"
#include "platform/dialogs.h"

#include <QDir>
#include <QLineEdit>

#include <algorithm>
#include <span>

namespace {

// The run's progress in the window's title. Paced: a title per file would
// cost more than rewriting a small file.
class TitleProgress : public engine::ReplaceListener
{
public:
    TitleProgress(QWidget *window, platform::Dialogs &dialogs)
        : m_window(window)
        , m_dialogs(dialogs)
    {
    }

    void fileReached(const std::string &path) override
    {
        if (!m_pacer.due())
            return;
        m_window->setWindowTitle(platform::showName(path));
        platform::ProgressPacer::let();
    }

    void patternMissing(const std::string &) override
    {
        m_dialogs.message(m_window, Form1::tr("What file types do you want to work with ?"),
                          platform::Dialogs::Plain, QString());
    }

private:
    QWidget *m_window;
    platform::Dialogs &m_dialogs;
    platform::ProgressPacer m_pacer;
};

} // namespace

void Form1::replaceInDirectoryRoute(const std::string &directory, bool tree)
{
    TitleProgress progress(this, m_dialogs);
    engine::ReplaceRun run(m_files, platform::toBytes(txtOld->text()),
                           platform::toBytes(txtNew->text()), &progress);
    {
        const platform::BusyCursor busy(this);
        const std::string pattern = platform::toBytes(txtExt->text());
        run.ReplaceInDirectory(directory, pattern);
        if (tree)
            run.ReplaceTree(directory, pattern);
    }
    setWindowTitle(tr("Orvane Multi-Replacement Utility"));
    m_state.HitCount += run.report().hits;
    m_state.FilesDone += run.report().filesDone;
    ShowReplaceSummary(m_dialogs, this, m_state.HitCount, m_state.FilesDone, run.report());
}

void Form1::replaceSelectedRoute(const std::string &directory)
{
    TitleProgress progress(this, m_dialogs);
    engine::ReplaceRun run(m_files, platform::toBytes(txtOld->text()),
                           platform::toBytes(txtNew->text()), &progress);
    {
        const platform::BusyCursor busy(this);
        // Slots 1..SelectedCount; slot 0 is never used.
        const std::span<const std::string> selection(m_state.SelectedFiles);
        const auto count = std::min<std::size_t>(static_cast<std::size_t>(m_state.SelectedCount),
                                                 selection.empty() ? 0 : selection.size() - 1);
        if (count > 0)
            run.ReplaceSelected(selection.subspan(1, count));
        setWindowTitle(tr("Orvane Multi-Replacement Utility"));
    }
    m_state.HitCount += run.report().hits;
    m_state.FilesDone += run.report().filesDone;
    AddRecentDir(directory);
    ShowReplaceSummary(m_dialogs, this, m_state.HitCount, m_state.FilesDone, run.report());
}
