/*
 * Gives every ChooserChain the same accessible names and tooltips, folder drops, and the moves
 * that keep the drive chooser and directory list in step. A FolderDrops object, parented to the
 * directory list, filters drag events on the drive chooser and on both lists' viewports, and a
 * drop goes through openFolder. followDrive and openOrRoot handle a directory that will not open:
 * the first names the unreadable drive and puts the chooser back, the second falls back to the
 * drive's root.
 */
#include "platform/ui/chooser_chain.h"

#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"

#include "platform/ui/dropped_paths.h"

#include <QCoreApplication>
#include <QDropEvent>

namespace platform {

namespace {

// Holds a copy of the chain, which is four pointers, so it does not depend on the caller's
// ChooserChain staying alive.
class FolderDrops : public QObject
{
public:
    FolderDrops(const ChooserChain &choosers)
        : QObject(choosers.directories)
        , m_choosers(choosers)
    {
        // For the two item views the drag events arrive at the viewport, so the viewport is
        // filtered; the drive chooser takes them itself.
        for (QWidget *target : {static_cast<QWidget *>(choosers.drives),
                                choosers.directories->viewport(), choosers.files->viewport()}) {
            target->setAcceptDrops(true);
            target->installEventFilter(this);
        }
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        // Enter and Move both decide, so the cursor shows a refusal for the whole drag unless the
        // data is exactly one openable folder; returning true keeps each list's own drag handling
        // out.
        case QEvent::DragMove: {
            auto *drag = static_cast<QDropEvent *>(event);
            const std::string folder = droppedFolder(drag->mimeData());
            if (folder.empty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // openFolder checks the folder again, since it may have gone between the last move and
            // the drop.
            if (m_choosers.openFolder(droppedFolder(drop->mimeData())))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            return false;
        }
    }

private:
    // The one folder dragged, "" for anything else.
    std::string droppedFolder(const QMimeData *data) const
    {
        const std::vector<std::string> paths = droppedPaths(data);
        // Several paths, no path, or one that is not an absolute existing directory all give "".
        if (paths.size() != 1 || !m_choosers.directories->canOpen(paths.front()))
            return {};
        return paths.front();
    }

    ChooserChain m_choosers;
};

} // namespace

void ChooserChain::nameLists() const
{
    directories->setAccessibleName(QCoreApplication::translate("ChooserChain", "Directory"));
    drives->setAccessibleName(QCoreApplication::translate("ChooserChain", "Drive"));
    files->setAccessibleName(QCoreApplication::translate("ChooserChain", "Files"));
    // The lists have no caption; a pointer resting on one says what it does.
    drives->setToolTip(
        QCoreApplication::translate("ChooserChain", "Drive: choosing one opens its top directory"));
    directories->setToolTip(QCoreApplication::translate(
        "ChooserChain",
        "Directories: double-click one or press Enter to open it; a folder dropped here opens"));
    files->setToolTip(QCoreApplication::translate(
        "ChooserChain", "The files of the directory that match the file type"));
}

void ChooserChain::takeFolderDrops() const
{
    // Not leaked: the directory list is its parent and deletes it.
    new FolderDrops(*this);
}

bool ChooserChain::openFolder(const std::string &directory) const
{
    if (!directories->canOpen(directory))
        return false;
    // The drive is set first, which can emit changed. setPath then runs last, so the directory
    // list ends on the folder whatever the window's drive handler did.
    drives->setDrive(directory);
    return directories->setPath(directory);
}

void ChooserChain::followDrive(Dialogs &dialogs, QWidget *window, const QString &caption) const
{
    std::string unreadable;
    // On failure followDrive fills unreadable with the drive the user picked and quietly sets the
    // chooser back, so the box names the picked drive.
    if (!directories->followDrive(*drives, unreadable))
        dialogs.message(window,
                        QCoreApplication::translate("ChooserChain", "The drive %1 cannot be read.")
                            .arg(showName(unreadable)),
                        Dialogs::Exclamation, caption);
}

void ChooserChain::openOrRoot(const std::string &directory) const
{
    // drives->drive() is the chosen root with a trailing separator. If that fails too, the list
    // stays where it was.
    if (!directories->setPath(directory))
        directories->setPath(drives->drive());
}

} // namespace platform
