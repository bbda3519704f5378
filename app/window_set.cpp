/*
 * Keeps the main window for the process's whole life and creates the two tool windows only when
 * first shown. Each tool window is held through a QPointer, so one that its close box destroyed
 * reads as null and is built anew at the next showing. A tool window gets the main window's
 * directory path when it is created, not at later showings. Shutdown goes through saveAndQuit,
 * which refuses to run twice and then ends the process through the dialogs.
 */
#include "app/window_set.h"

#include "main/form1.h"
#include "platform/ui/dialogs.h"
#include "tools/about_windows.h"
#include "tools/frm_pagelist.h"
#include "tools/frm_tracewise.h"
#include "tools/manual_texts.h"

namespace {

// A shut-down step that fails must not keep the process from ending.
template <typename Step> void skipOnFailure(Step step)
{
    // Any exception of any type is swallowed here, so the caller goes on to its next step.
    try {
        step();
    } catch (...) {
    }
}

template <typename Window> void showAgain(Window *window)
{
    window->show();
    window->raise();
    window->activateWindow();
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

WindowSet::~WindowSet()
{
    // Deleting through data() does nothing when the QPointer has gone null, so a window that its
    // own close already destroyed is not deleted twice.
    delete m_tracewise.data();
    delete m_pagelist.data();
    unloadAboutWindows();
}

frmPagelist *WindowSet::pagelist() const
{
    return m_pagelist;
}

frmTracewise *WindowSet::tracewise() const
{
    return m_tracewise;
}

void WindowSet::showPagelist()
{
    if (!m_pagelist)
        m_pagelist = new frmPagelist(m_dialogs, m_files, m_form1->directoryPath());
    showAgain(m_pagelist.data());
}

void WindowSet::showTracewise()
{
    if (!m_tracewise)
        m_tracewise = new frmTracewise(m_state, m_dialogs, m_files, m_form1->directoryPath());
    showAgain(m_tracewise.data());
}

void WindowSet::showAbout()
{
    showForm2();
}

void WindowSet::showManual()
{
    m_dialogs.message(m_form1.get(), mainManualText(), platform::Dialogs::Information,
                      QStringLiteral("Orvane"));
}

void WindowSet::saveAndQuit()
{
    // The flag is set before any step runs because closing the main window below calls back here,
    // and that call must return at once.
    if (m_quitting)
        return;
    m_quitting = true;
    skipOnFailure([this] { m_form1->SaveRecentDirs(); });
    skipOnFailure([this] { m_form1->removeRecentItems(); });
    skipOnFailure([this] { delete m_tracewise.data(); });
    skipOnFailure([this] { delete m_pagelist.data(); });
    skipOnFailure([] { unloadAboutWindows(); });
    skipOnFailure([this] { m_form1->close(); });
    // Reached even when every step above threw.
    m_dialogs.endProcess();
}
