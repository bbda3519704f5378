#pragma once

#include <QString>

// What the main window asks of the application around it: the other windows
// live in tools/, which the main window does not know.
class Shell
{
public:
    virtual ~Shell() = default;
    virtual void showPagelist() = 0;
    virtual void showTracewise() = 0;
    virtual void showAbout() = 0;
    virtual void showManual() = 0;
    // Writes the recent directories, unloads every window, ends the process.
    virtual void saveAndQuit() = 0;
};
