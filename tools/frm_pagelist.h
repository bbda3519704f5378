#pragma once

#include <QMainWindow>
#include <QString>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace engine {
class FileServices;
}
namespace platform {
class Dialogs;
class DirectoryList;
class DriveList;
class FileList;
} // namespace platform

// The link page tool: writes into the chosen directory an HTML page that
// links every file matching a pattern. Cancel only hides it; its close box
// deletes it (WA_DeleteOnClose), so the next showing builds it afresh from
// startDirectory.
class frmPagelist : public QMainWindow
{
    Q_OBJECT

public:
    frmPagelist(platform::Dialogs &dialogs, engine::FileServices &files,
                const std::string &startDirectory, QWidget *parent = nullptr);

    // Controls, named as the design names them.
    QLineEdit *txtSaveAs = nullptr;
    QPushButton *cmdExit = nullptr;
    QLineEdit *txtTitle = nullptr;
    QLineEdit *txtExt = nullptr;
    QPushButton *cmdLink = nullptr;
    platform::FileList *filList = nullptr;
    platform::DriveList *drvList = nullptr;
    platform::DirectoryList *dirList = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label1 = nullptr;

    QMenu *mnuFile = nullptr;
    QAction *mnuExit = nullptr;
    QAction *mnuManual = nullptr;
    QAction *mnuAbout = nullptr;

public slots:
    void Form_Load();
    void drvList_Change();
    void dirList_Change();
    void txtExt_Change();
    void cmdLink_Click();
    void cmdExit_Click();
    void mnuExit_Click();
    void mnuManual_Click();
    void mnuAbout_Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    platform::Dialogs &m_dialogs;
    engine::FileServices &m_files;
    std::string m_startDirectory;
};
