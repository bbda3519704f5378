#pragma once

#include "main/shell.h"

#include <QPointer>
#include <memory>

struct AppState;
class Form1;
class frmPagelist;
class frmTracewise;
namespace engine {
class FileServices;
}
namespace platform {
class Dialogs;
class RecentDirsStore;
} // namespace platform

// The process's windows: the main window from the start, the others as the
// main window's menus ask for them. A tool window is created at its first
// showing and after its close box destroyed it; until then showing it again
// finds it as it was left.
class WindowSet : public Shell
{
public:
    WindowSet(AppState &state, platform::Dialogs &dialogs, engine::FileServices &files,
              platform::RecentDirsStore &recentStore);
    ~WindowSet() override;
    WindowSet(const WindowSet &) = delete;
    WindowSet &operator=(const WindowSet &) = delete;

    Form1 &form1() { return *m_form1; }
    // The tool windows while they are loaded, else null.
    frmPagelist *pagelist() const;
    frmTracewise *tracewise() const;

    void showPagelist() override;
    void showTracewise() override;
    void showAbout() override;
    void showManual() override;
    // Every step runs even when one before it failed; the process ends in
    // every case. Calls made while it runs (the main window's close) return
    // at once.
    void saveAndQuit() override;

private:
    AppState &m_state;
    platform::Dialogs &m_dialogs;
    engine::FileServices &m_files;
    platform::RecentDirsStore &m_recentStore;
    std::unique_ptr<Form1> m_form1;
    QPointer<frmPagelist> m_pagelist;
    QPointer<frmTracewise> m_tracewise;
    bool m_quitting = false;
};
