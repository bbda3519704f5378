/*
 * Builds the frame both tool windows share: the constructor names and titles the window, marks it
 * for deletion on close and gives it a central client area in the design's font for the tool to
 * fill. The tool then adds Exit and Manual through addExitItem and addManualItem, and hands over
 * its browser with setChoosers, which points the drive chooser at the start directory.
 */
#include "tools/tool_window.h"

#include "platform/ui/busy.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/layout.h"
#include "tools/icons.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>

ToolWindow::ToolWindow(const Design &design, platform::Dialogs &dialogs,
                       engine::FileServices &files, const std::string &startDirectory,
                       QWidget *parent)
    : QMainWindow(parent)
    , m_dialogs(dialogs)
    , m_files(files)
    , m_startDirectory(startDirectory)
    , m_design(design)
{
    setObjectName(QLatin1String(design.name));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(design.caption);
    registerIcons();
    setWindowIcon(QIcon(design.icon));

    auto *area = new QWidget(this);
    setCentralWidget(area);
    // The design's boxes are sized for a narrow 8-point sans-serif; the
    // toolkit's wider default would clip captions such as "Link these files:"
    // or "files searched".
    platform::useDesignFont(area);
}

void ToolWindow::addExitItem(QMenu *file)
{
    mnuExit = platform::addItem(file, tr("E&xit"), "mnuExit", this, &ToolWindow::mnuExit_Click);
}

void ToolWindow::addManualItem()
{
    mnuManual = platform::addItem(menuBar(), tr("&Manual"), "mnuManual", this,
                                  &ToolWindow::mnuManual_Click);
}

void ToolWindow::setChoosers(const platform::ChooserChain &choosers)
{
    m_choosers = choosers;
    m_choosers.drives->setDrive(m_startDirectory);
}

void ToolWindow::mnuExit_Click()
{
    close();
    m_dialogs.endProcess();
}

void ToolWindow::mnuManual_Click()
{
    m_dialogs.message(this, m_design.manualText(), platform::Dialogs::Information,
                      m_design.caption);
}

void ToolWindow::closeEvent(QCloseEvent *event)
{
    // The base handler, which accepts the close and so, with WA_DeleteOnClose, deletes the window,
    // runs only when BusyCursor did not refuse it.
    if (!platform::BusyCursor::refuseClose(this, event))
        QMainWindow::closeEvent(event);
}
