// The map run of cmdMap: every link tag of the pages of the directory or the
// tree the controls show, a line of the map box each, counted as it goes.
#include "engine/files/wildcard.h"
#include "engine/jobs/scan_jobs.h"
#include "engine/links/link_extraction.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/credits.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/failure_list.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/run_progress.h"
#include "tools/frm_tracewise.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>

// Keeps the window in step with a run: counters, caption and map show at most
// every ~50 ms, so that a run of many small files stays near the engine's
// speed while the user watches it grow.
class frmTracewise::MapProgress : public platform::RunProgress<engine::MapListener>
{
public:
    explicit MapProgress(frmTracewise &window)
        : RunProgress(&window)
        , m_window(window)
    {
    }

    // Repaints wait for the file's count: a title ahead of its count would
    // read as one file too few.
    void fileReached(const std::string &fullPath) override { noteFile(fullPath); }
    void filesSearchedChanged(std::int64_t count) override
    {
        m_searched = count;
        m_searchedChanged = true;
        pace();
    }
    void linksFoundChanged(std::int64_t count) override
    {
        m_links = count;
        m_linksChanged = true;
    }
    // The box shows each link text in its page's own encoding.
    bool wantsEncodings() const override { return true; }
    void fileEncoding(const engine::TextEncoding &encoding) override
    {
        m_window.m_map.setEncoding(encoding);
    }
    void mapLineAppended(std::string_view fullPath, std::string_view linkText) override
    {
        m_window.m_map.addLine(fullPath, linkText);
        pace();
    }
    void filesWithLinksChanged(std::int64_t count) override
    {
        m_withLinks = count;
        m_withLinksChanged = true;
    }
    void directoryDone(const std::string &) override
    {
        if (m_window.m_map.lineCount() > 0)
            m_window.mnuSearch->setEnabled(true);
    }

protected:
    // A label changes only when its counter did: until then it keeps what the
    // last run or directory change left.
    void repaint() override
    {
        if (m_searchedChanged)
            m_window.lblFileCounter->setText(QString::number(m_searched));
        if (m_linksChanged)
            m_window.lblLinkCounter->setText(QString::number(m_links));
        if (m_withLinksChanged)
            m_window.lblFileWithFound->setText(QString::number(m_withLinks));
        m_searchedChanged = m_linksChanged = m_withLinksChanged = false;
        m_window.showNewMapLines();
    }

private:
    frmTracewise &m_window;
    std::int64_t m_searched = 0;
    std::int64_t m_links = 0;
    std::int64_t m_withLinks = 0;
    bool m_searchedChanged = false;
    bool m_linksChanged = false;
    bool m_withLinksChanged = false;
};

void frmTracewise::cmdMap_Click()
{
    engine::RunScope scope;
    if (!mapRequest(scope))
        return;
    const engine::jobs::MapOutcome outcome = mapJob(scope);
    tellMapOutcome(outcome);
}

bool frmTracewise::mapRequest(engine::RunScope &scope)
{
    // Asked for, a map starts the counts afresh, even when it is refused.
    m_state.MapFilesSearched = 0;
    m_state.MapFilesWithLinks = 0;
    m_state.MapLinksFound = 0;
    if (engine::isEmptyPattern(platform::toBytes(txtExtension->text()))) {
        m_dialogs.message(this, tr("What file types do you want to map ?"),
                          platform::Dialogs::Plain, QString());
        return false;
    }
    scope = engine::RunScope::ofDirectory(
        filMap->runDirectory(), platform::toBytes(txtExtension->text()), optTree->isChecked());
    return true;
}

engine::jobs::MapOutcome frmTracewise::mapJob(const engine::RunScope &scope)
{
    clearMap();
    showCheckLabels(false);
    engine::jobs::MapOutcome outcome;
    {
        const platform::BusyCursor busy(this);
        m_mapping = true;
        mnuCheck->setEnabled(false);
        MapProgress progress(*this);
        outcome = engine::jobs::runMap(m_files, scope, progress);
        const engine::MapReport &report = outcome.report;
        progress.show();
        m_mapping = false;
        mnuCheck->setEnabled(true);
        m_state.MapFilesSearched = report.filesSearched;
        m_state.MapFilesWithLinks = report.filesWithLinks;
        m_state.MapLinksFound = report.linksFound;
    }
    setWindowTitle(caption);
    return outcome;
}

void frmTracewise::tellMapOutcome(const engine::jobs::MapOutcome &outcome)
{
    const engine::MapReport &report = outcome.report;
    platform::FailureList notRead;
    notRead.addGroup(tr("These could not be read and were not mapped:"), report.failed);
    // A stopped map shows and counts what it mapped.
    const QString stopped =
        report.stopped ? platform::stoppedAfter(m_state.MapFilesSearched) + lineBreak : QString();
    m_dialogs.message(this,
                      stopped + QString::number(m_state.MapLinksFound) +
                          tr(" links were found in ") + QString::number(m_state.MapFilesWithLinks) +
                          tr(" files.") + lineBreak + QString::number(m_state.MapFilesSearched) +
                          tr(" files searched") + lineBreak + lineBreak + tr("Tracewise by ") +
                          QString::fromUtf8(platform::credits::authorName) + lineBreak +
                          QString::fromUtf8(platform::credits::authorEmail) + lineBreak +
                          QString::fromUtf8(platform::credits::webAddress),
                      platform::Dialogs::Information, caption, notRead.text());
}
