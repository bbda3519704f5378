#pragma once

#include "app/app_state.h"
#include "tools/map_document.h"

#include <QMainWindow>
#include <QString>
#include <string>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace engine {
class FileServices;
}
namespace platform {
class Dialogs;
class DirectoryList;
class DriveList;
class FileList;
} // namespace platform

// The link mapper: lists every link tag of the matching files of a directory
// or a tree in its map box, counts files and links, finds text in the map and
// saves it. Cancel only hides it; its close box deletes it
// (WA_DeleteOnClose), so the next showing builds it afresh from
// startDirectory. The counters and the Find text live in AppState and outlast
// the window.
class frmTracewise : public QMainWindow
{
    Q_OBJECT

public:
    frmTracewise(AppState &state, platform::Dialogs &dialogs, engine::FileServices &files,
                 const std::string &startDirectory, QWidget *parent = nullptr);
    ~frmTracewise() override;

    // Controls, named as the design names them.
    QLineEdit *txtExtension = nullptr;
    platform::FileList *filMap = nullptr;
    QGroupBox *Frame1 = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdMap = nullptr;
    QRadioButton *optTree = nullptr;
    QRadioButton *optDirectory = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label1 = nullptr;
    QPlainTextEdit *txtMap = nullptr;
    platform::DriveList *drvMap = nullptr;
    platform::DirectoryList *dirMap = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *lblFileCounter = nullptr;
    QLabel *lblFileWithFound = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *lblLinkCounter = nullptr;
    QLabel *Label3 = nullptr;

    QMenu *mnuFile = nullptr;
    QAction *mnuSaveAs = nullptr;
    QAction *mnuExit = nullptr;
    QMenu *mnuSearch = nullptr;
    QAction *mnuFind = nullptr;
    QAction *mnuAgain = nullptr;
    QAction *mnuManual = nullptr;
    QAction *mnAbout = nullptr;

public slots:
    void Form_Load();
    void drvMap_Change();
    void dirMap_Change();
    void txtExtension_Change();
    void cmdMap_Click();
    void cmdCancel_Click();
    void mnuSaveAs_Click();
    void mnuExit_Click();
    void mnuFind_Click();
    void mnuAgain_Click();
    void mnuManual_Click();
    void mnAbout_Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    class MapProgress;

    void clearMap();
    // Puts the map's pending lines into the box.
    void showNewMapLines();
    void txtMap_Change();

    AppState &m_state;
    platform::Dialogs &m_dialogs;
    engine::FileServices &m_files;
    std::string m_startDirectory;
    MapDocument m_map;
    // True while the window itself changes the box, which is no edit.
    bool m_ownInsert = false;
};
