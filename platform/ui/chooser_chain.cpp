#include "platform/ui/chooser_chain.h"

#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"

#include <QCoreApplication>

namespace platform {

void ChooserChain::nameLists() const
{
    directories->setAccessibleName(QCoreApplication::translate("ChooserChain", "Directory"));
    drives->setAccessibleName(QCoreApplication::translate("ChooserChain", "Drive"));
    files->setAccessibleName(QCoreApplication::translate("ChooserChain", "Files"));
}

void ChooserChain::followDrive(Dialogs &dialogs, QWidget *window, const QString &caption) const
{
    std::string unreadable;
    if (!directories->followDrive(*drives, unreadable))
        dialogs.message(window,
                        QCoreApplication::translate("ChooserChain", "The drive %1 cannot be read.")
                            .arg(showName(unreadable)),
                        Dialogs::Exclamation, caption);
}

void ChooserChain::openOrRoot(const std::string &directory) const
{
    if (!directories->setPath(directory))
        directories->setPath(drives->drive());
}

} // namespace platform
