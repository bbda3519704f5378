#pragma once

#include "app/app_state.h"
#include "platform/chooser_chain.h"
#include "platform/window_fwd.h"
#include "tools/map_document.h"

#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>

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

    // Controls, named as the design names them, declared a type at a time.
    QLineEdit *txtExtension{};
    platform::FileList *filMap{};
    QGroupBox *Frame1{};
    QPushButton *cmdCancel{}, *cmdMap{};
    QRadioButton *optTree{}, *optDirectory{};
    QLabel *Label2{}, *Label1{}, *Label6{}, *lblFileCounter{}, *lblFileWithFound{}, *Label4{},
        *Label5{}, *lblLinkCounter{}, *Label3{};
    QPlainTextEdit *txtMap{};
    platform::DriveList *drvMap{};
    platform::DirectoryList *dirMap{};

    // Menus, and each menu's items.
    QMenu *mnuFile{}, *mnuSearch{};
    QAction *mnuSaveAs{}, *mnuExit{};
    QAction *mnuFind{}, *mnuAgain{};
    QAction *mnuManual{}, *mnAbout{}; // on the menu bar

public slots:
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

    // The end of the constructor: the window's first state.
    void Form_Load();
    void clearMap();
    // Puts the map's pending lines into the box.
    void showNewMapLines();
    void txtMap_Change();

    AppState &m_state;
    platform::Dialogs &m_dialogs;
    engine::FileServices &m_files;
    std::string m_startDirectory;
    MapDocument m_map;
    platform::ChooserChain m_choosers;
    // Find and Find Again in the map.
    std::unique_ptr<platform::FindCommands> m_find;
    // True while the window itself changes the box, which is no edit.
    bool m_ownInsert = false;
};
