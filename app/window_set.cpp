#include "app/window_set.h"

#include "main/form1.h"
#include "platform/dialogs.h"

namespace {

// A shut-down step that fails must not keep the process from ending.
template <typename Step> void skipOnFailure(Step step)
{
    try {
        step();
    } catch (...) {
    }
}

} // namespace

WindowSet::WindowSet(AppState &state, platform::Dialogs &dialogs, engine::FileServices &files,
                     platform::RecentDirsStore &recentStore)
    : m_state(state)
    , m_dialogs(dialogs)
    , m_files(files)
    , m_recentStore(recentStore)
    , m_form1(std::make_unique<Form1>(state, dialogs, files, recentStore, *this))
{
}

WindowSet::~WindowSet() = default;

void WindowSet::showPagelist() {}

void WindowSet::showTracewise() {}

void WindowSet::showAbout() {}

void WindowSet::showManual() {}

void WindowSet::saveAndQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    skipOnFailure([this] { m_form1->SaveRecentDirs(); });
    skipOnFailure([this] { m_form1->removeRecentItems(); });
    skipOnFailure([this] { m_form1->close(); });
    m_dialogs.endProcess();
}
