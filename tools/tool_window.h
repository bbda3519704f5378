#pragma once

#include "platform/ui/chooser_chain.h"
#include "platform/ui/window_fwd.h"

#include <QMainWindow>
#include <QString>
#include <string>

// What the two tool windows share. Cancel only hides a tool; its close box
// deletes it (WA_DeleteOnClose), so the next showing builds it afresh from
// the start directory. A close is refused while a run is on. File > Exit ends
// the whole program, and Manual shows the tool's manual.
class ToolWindow : public QMainWindow
{
    Q_OBJECT

public:
    // What differs between the tools at this level.
    struct Design
    {
        const char *name;
        QString caption;
        QString icon;
        QString (*manualText)();
    };

    // The items this class adds, named as the design names them.
    QAction *mnuExit{}, *mnuManual{};

    // File > Exit: closes the tool and ends the program.
    void mnuExit_Click();
    // Manual: the tool's manual in a message box.
    void mnuManual_Click();

protected:
    // Sets up the window and its client area, which the tool fills.
    ToolWindow(const Design &design, platform::Dialogs &dialogs, engine::FileServices &files,
               const std::string &startDirectory, QWidget *parent);

    QWidget *clientArea() const { return centralWidget(); }
    // Adds Exit at the end of file, and Manual on the menu bar.
    void addExitItem(QMenu *file);
    void addManualItem();
    // The tool's browser, its drive set to the start directory's (before the
    // window's handlers are connected, so that choice is no change).
    void setChoosers(const platform::ChooserChain &choosers);

    void closeEvent(QCloseEvent *event) override;

    platform::Dialogs &m_dialogs;
    engine::FileServices &m_files;
    const std::string m_startDirectory;
    platform::ChooserChain m_choosers;

private:
    const Design m_design;
};
