#include "app/app_state.h"
#include "app/window_set.h"
#include "main/form1.h"
#include "platform/posix_file_services.h"
#include "platform/qt_dialogs.h"
#include "platform/recent_dirs_store.h"
#include "tools/icons.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Orvane"));
    registerIcons();
    const QString icon = QStringLiteral(":/icons/orvane.png");
    if (QFile::exists(icon))
        QApplication::setWindowIcon(QIcon(icon));

    AppState state;
    platform::QtDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore recentStore;
    WindowSet windows(state, dialogs, files, recentStore);
    windows.form1().show();
    return QApplication::exec();
}
