#include "app/app_state.h"
#include "app/start_up.h"
#include "app/window_set.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/qt_dialogs.h"
#include "tools/icons.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The application's name titles the message boxes that name no title of
    // their own. Not set as the display name: Qt would append that to every
    // window title.
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    registerIcons();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/orvane.png")));

    AppState state;
    platform::QtDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore recentStore;
    const StartUp startUp(recentStore.fileName());
    WindowSet windows(state, dialogs, files, recentStore);
    windows.form1().show();
    // Once the window shows: what a run cut short left is settled and said.
    QTimer::singleShot(0, &windows.form1(), [&windows] { windows.form1().settleCutShort(); });
    return QApplication::exec();
}
