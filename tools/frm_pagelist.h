#pragma once

#include "tools/tool_window.h"

#include <string>

// The link page tool: writes into the chosen directory an HTML page that
// links every file matching a pattern.
class frmPagelist : public ToolWindow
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
    QAction *mnuAbout{}; // on the menu bar, after mnuManual

public slots:
    void drvList_Change();
    void dirList_Change();
    void txtExt_Change();
    void cmdLink_Click();
    void cmdExit_Click();
    void mnuAbout_Click();

private:
    // The end of the constructor: the window's first state.
    void Form_Load();
};
