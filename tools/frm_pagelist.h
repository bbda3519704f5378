#pragma once

#include "platform/chooser_chain.h"
#include "platform/window_fwd.h"

#include <QMainWindow>
#include <QString>
#include <string>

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

    // Controls, named as the design names them, declared a type at a time.
    QLineEdit *txtSaveAs{}, *txtTitle{}, *txtExt{};
    QPushButton *cmdExit{}, *cmdLink{};
    platform::FileList *filList{};
    platform::DriveList *drvList{};
    platform::DirectoryList *dirList{};
    QLabel *Label3{}, *Label2{}, *Label1{};

    QMenu *mnuFile{};
    QAction *mnuExit{};
    QAction *mnuManual{}, *mnuAbout{}; // on the menu bar

public slots:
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
    // The end of the constructor: the window's first state.
    void Form_Load();

    platform::Dialogs &m_dialogs;
    engine::FileServices &m_files;
    std::string m_startDirectory;
    platform::ChooserChain m_choosers;
};
