#include "platform/ui/dialogs.h"

#include "platform/ui/codec.h"

namespace platform {

std::string Dialogs::savePath(QWidget *parent, const std::string &directory, const QString &filters)
{
    // The dialog carries paths as text that keeps their bytes (pathText).
    const QString fileName = saveFileName(parent, pathText(directory), filters, 0);
    return fileName.isEmpty() ? std::string() : pathFromText(fileName);
}

std::string Dialogs::openPath(QWidget *parent, const std::string &directory, const QString &filters)
{
    const QString fileName = openFileName(parent, pathText(directory), filters);
    return fileName.isEmpty() ? std::string() : pathFromText(fileName);
}

} // namespace platform
