#pragma once

#include "platform/ui/file_choosers.h"

#include <QLineEdit>
#include <QObject>
#include <QString>
#include <string>

class QWidget;

namespace platform {

class Dialogs;

// A window's browser: the drive chooser leads the directory list, which leads
// the file list, which the pattern box filters. The links are the same in
// every window; what a window adds to them stays in its own handlers.
struct ChooserChain
{
    DriveList *drives = nullptr;
    DirectoryList *directories = nullptr;
    FileList *files = nullptr;
    QLineEdit *pattern = nullptr;

    // Connects each link's change to the window's handler for it, named as
    // the design names it, names the lists for assistive technology, and
    // lets a folder dropped on them open.
    template <class Window>
    void connect(Window *window, void (Window::*driveChange)(), void (Window::*directoryChange)(),
                 void (Window::*patternChange)()) const
    {
        nameLists();
        takeFolderDrops();
        QObject::connect(drives, &DriveList::changed, window, driveChange);
        QObject::connect(directories, &DirectoryList::changed, window, directoryChange);
        QObject::connect(pattern, &QLineEdit::textChanged, window, patternChange);
    }

    // The names a screen reader gives the three lists, the same in every window.
    void nameLists() const;
    // A folder dropped on any of the three lists opens in the directory list,
    // its drive chosen, as if the user had walked there; anything else
    // dropped is refused.
    void takeFolderDrops() const;
    // Opens directory as a dropped folder opens; false, and nothing changes,
    // when it is not a directory.
    bool openFolder(const std::string &directory) const;
    // Takes the directory list to the chosen drive's root. A drive that
    // cannot be read is named in a box titled caption, and the drive chooser
    // goes back to the directory list's drive.
    void followDrive(Dialogs &dialogs, QWidget *window, const QString &caption) const;
    // The file list follows the directory list, and the pattern box.
    void showDirectory() const { files->setPath(directories->path()); }
    void showPattern() const { files->setPattern(pattern->text()); }
    // Opens directory, or the drive's root when it is gone (as a start
    // directory removed meanwhile is).
    void openOrRoot(const std::string &directory) const;
};

} // namespace platform
