#include "tools/about_windows.h"

#include "tools/form2.h"
#include "tools/frm_about_pagelist.h"
#include "tools/frm_about_tracewise.h"

#include <QPointer>

namespace {

QPointer<Form2> form2;
QPointer<frmAboutPagelist> aboutPagelist;
QPointer<frmAboutTracewise> aboutTracewise;

template <typename Window> void showOnce(QPointer<Window> &window)
{
    // A closed window is deleted only once control is back in the event loop;
    // until then it is hidden, and a new one takes its place.
    if (!window || !window->isVisible())
        window = new Window;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void showForm2()
{
    showOnce(form2);
}

void showAboutPagelist()
{
    showOnce(aboutPagelist);
}

void showAboutTracewise()
{
    showOnce(aboutTracewise);
}

void unloadAboutWindows()
{
    delete aboutPagelist;
    delete aboutTracewise;
    delete form2;
}
