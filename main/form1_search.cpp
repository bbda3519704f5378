// The search routes of the run button: a directory or a whole tree searched
// for the text of txtOld, the files taken appended to the selection.
#include "engine/search.h"
#include "main/form1.h"
#include "main/form1_progress.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/failure_list.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// A failure list longer than this would not fit on the screen.
constexpr std::size_t listedFailures = 20;

} // namespace

void Form1::searchRoute(const std::string &directory, bool tree)
{
    const bool containing = optCont->isChecked();
    engine::SearchReport report;
    {
        const platform::BusyCursor busy(this);
        RunProgress progress(*this);
        engine::SearchRun run(m_files,
                              {platform::toBytes(txtExt->text()), platform::toBytes(txtOld->text()),
                               chkCase->isChecked(), containing},
                              progress);
        run.Search(engine::RunScope::ofDirectory(directory, std::string(), tree));
        report = run.report();
        // Between files and after the last one the title names the file last
        // added by hand; a run that opened no file leaves the Search caption.
        if (progress.anyFile())
            setWindowTitle(platform::showName(m_state.CurrentFile));
    }
    m_state.FilesDone += report.filesDone;
    m_state.HitCount += report.hitCount;

    const QString result = containing ? tr("%1 files searched. %2 files contain text.")
                                      : tr("%1 files searched. %2 files do not contain text.");
    m_dialogs.message(this, result.arg(m_state.FilesDone).arg(m_state.HitCount),
                      platform::Dialogs::Information, tr("Orvane Search Result"));

    if (!report.failed.empty()) {
        const QString heading = tr("These could not be read and were not searched:");
        platform::FailureList details;
        details.addGroup(heading, report.failed);
        m_dialogs.message(
            this,
            heading + QLatin1Char('\n') + platform::failureLines(report.failed, listedFailures),
            platform::Dialogs::Exclamation, tr("Orvane Search Result"), details.text());
    }

    restoreAfterSearch();
}
