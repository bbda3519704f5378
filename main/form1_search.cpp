// The search routes of the run button: a directory or a whole tree searched
// for the text of txtOld, the files taken appended to the selection.
#include "main/form1.h"

#include "engine/search.h"
#include "platform/busy.h"
#include "platform/codec.h"
#include "platform/dialogs.h"
#include "platform/failure_list.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

namespace {

// A failure list longer than this would not fit on the screen.
constexpr std::size_t listedFailures = 20;

QString nativePath(const std::string &path)
{
    return platform::showName(path);
}

} // namespace

void Form1::searchRoute(const std::string &directory, bool tree)
{
    const bool containing = optCont->isChecked();
    const engine::SearchRequest request{platform::toBytes(txtExt->text()),
                                        platform::toBytes(txtOld->text()), chkCase->isChecked(),
                                        containing};

    // The window's side of a run: every file taken goes into the selection at
    // once, but the title, the list and the counter are repainted only when
    // the pacer says so, or 6,000 files taken would cost more in painting than
    // in searching.
    class Progress : public engine::SearchListener
    {
    public:
        explicit Progress(Form1 &window)
            : m_window(window)
        {
        }
        bool anyFile = false;

        void searching(const std::string &path) override
        {
            anyFile = true;
            if (m_pacer.due()) {
                m_window.setWindowTitle(nativePath(path));
                platform::ProgressPacer::let();
            }
        }
        void taken(const std::string &dir, const std::string &name) override
        {
            m_window.appendToSelection(name, dir + name);
        }
        void emptyPattern() override
        {
            m_window.m_dialogs.message(&m_window,
                                       Form1::tr("What file types do you want to work with ?"),
                                       platform::Dialogs::Plain, QString());
        }

    private:
        Form1 &m_window;
        platform::ProgressPacer m_pacer;
    };

    engine::SearchTally tally;
    {
        platform::BusyCursor busy(this);
        Progress progress(*this);
        engine::SearchInDirectory(m_files, directory, request, progress, tally);
        if (tree)
            engine::SearchTree(m_files, directory, request, progress, tally);
        // Between files and after the last one the title names the file last
        // added by hand; a run that opened no file leaves the Search caption.
        if (progress.anyFile)
            setWindowTitle(platform::showName(m_state.CurrentFile));
    }
    m_state.FilesDone += tally.filesDone;
    m_state.HitCount += tally.hitCount;

    const QString result = containing ? tr("%1 files searched. %2 files contain text.")
                                      : tr("%1 files searched. %2 files do not contain text.");
    m_dialogs.message(this, result.arg(m_state.FilesDone).arg(m_state.HitCount),
                      platform::Dialogs::Information, tr("Orvane Search Result"));

    if (!tally.failures.empty()) {
        QString text = tr("These could not be read and were not searched:");
        text += QLatin1Char('\n');
        const std::size_t shown = std::min(tally.failures.size(), listedFailures);
        for (std::size_t i = 0; i < shown; ++i) {
            const engine::SearchFailure &failure = tally.failures[i];
            text += QLatin1Char('\n') + nativePath(failure.path) + QLatin1String(": ") +
                    platform::fromBytes(failure.reason);
        }
        if (tally.failures.size() > shown)
            text += QLatin1Char('\n') + tr("... and %1 more.").arg(tally.failures.size() - shown);
        platform::FailureList details;
        details.group(tr("These could not be read and were not searched:"));
        for (const engine::SearchFailure &failure : tally.failures)
            details.add(failure.path, failure.reason);
        m_dialogs.message(this, text, platform::Dialogs::Exclamation, tr("Orvane Search Result"),
                          details.text());
    }

    restoreAfterSearch();
}
