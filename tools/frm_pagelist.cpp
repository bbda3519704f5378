/*
 * The link page tool window. The constructor lays out the drive, directory, file and pattern
 * choosers plus the name and title boxes and the buttons, all in twips. It ties the choosers
 * together through m_choosers and routes their changes to the slots here; Form_Load then opens the
 * start directory. Link checks the pattern and the page name and runs engine::jobs::runPage under
 * a busy cursor and a progress object. It reports a stop, the written page or the first failure,
 * then refreshes the file list. Cancel only hides the window.
 */
#include "tools/frm_pagelist.h"

#include "engine/files/wildcard.h"
#include "engine/jobs/scan_jobs.h"
#include "engine/links/link_page.h"
#include "platform/ui/busy.h"
#include "platform/ui/chooser_chain.h"
#include "platform/ui/codec.h"
#include "platform/ui/credits.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/layout.h"
#include "platform/ui/run_progress.h"
#include "tools/about_windows.h"
#include "tools/manual_texts.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

using platform::makeLabel;
using platform::place;
using platform::twips;

namespace {

// The window title, and the caption of every message box in this file.
const QString caption = QStringLiteral("Pagelist");
const QString lineBreak = QStringLiteral("\r\n");

} // namespace

frmPagelist::frmPagelist(platform::Dialogs &dialogs, engine::FileServices &files,
                         const std::string &startDirectory, QWidget *parent)
    : ToolWindow(
          {"frmPagelist", caption, QStringLiteral(":/icons/pagelist.png"), pagelistManualText},
          dialogs, files, startDirectory, parent)
{
    QWidget *const client = clientArea();
    // Created in the design's order, which is also the tab order.
    txtSaveAs = place(new QLineEdit(QStringLiteral("Pagelist.htm"), client), "txtSaveAs", 3240,
                      2880, 1335, 285);
    cmdExit = place(new QPushButton(tr("&Cancel"), client), "cmdExit", 3360, 3600, 1215, 255);
    txtTitle = place(new QLineEdit(QStringLiteral("Current Files"), client), "txtTitle", 960, 3240,
                     3615, 285);
    txtExt = place(new QLineEdit(QStringLiteral("*.htm"), client), "txtExt", 1200, 2880, 1215, 285);
    cmdLink = place(new QPushButton(tr("&Link"), client), "cmdLink", 2040, 3600, 1215, 255);
    filList = place(new platform::FileList(files, client), "filList", 2520, 0, 2055, 2790);
    drvList = place(new platform::DriveList(client), "drvList", 0, 2520, 2415, 315);
    dirList = place(new platform::DirectoryList(files, client), "dirList", 0, 0, 2415, 2505);
    Label3 = makeLabel(client, tr("Save As"), "Label3", 2520, 2880, 735, 255);
    Label2 = makeLabel(client, tr("Page Title"), "Label2", 120, 3240, 855, 255);
    // Up to the pattern box, a little wider than designed: the colon needs it.
    Label1 = makeLabel(client, tr("Link these files:"), "Label1", 0, 2880, 1185, 255);

    // What the captions do not say, for a pointer resting on the control.
    txtExt->setToolTip(tr("The files the page links to: a pattern such as *.htm, or several "
                          "separated by ;"));
    txtSaveAs->setToolTip(tr("The name of the page written in this directory"));
    txtTitle->setToolTip(tr("The title the page shows"));
    // Each box takes its label's text as its accessible name, so a translated caption carries
    // over.
    txtExt->setAccessibleName(Label1->text());
    txtSaveAs->setAccessibleName(Label3->text());
    txtTitle->setAccessibleName(Label2->text());

    mnuFile = platform::addMenu(menuBar(), tr("&File"), "mnuFile");
    addExitItem(mnuFile);
    addManualItem();
    mnuAbout =
        platform::addItem(menuBar(), tr("&About"), "mnuAbout", this, &frmPagelist::mnuAbout_Click);

    platform::placeWindow(this, 2250, 2070, 4695, 3945);

    // The chain gets its four controls; the connect call sends drive, directory and pattern
    // changes to the three change slots.
    setChoosers({drvList, dirList, filList, txtExt});
    m_choosers.connect(this, &frmPagelist::drvList_Change, &frmPagelist::dirList_Change,
                       &frmPagelist::txtExt_Change);
    connect(cmdLink, &QPushButton::clicked, this, &frmPagelist::cmdLink_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmPagelist::cmdExit_Click);

    platform::useDesignKeyboard(this);

    // Runs last, once the choosers are set and connected, since it works through m_choosers.
    Form_Load();
}

void frmPagelist::Form_Load()
{
    // Start directory first, then the pattern, the reverse of the order in frmTracewise's
    // Form_Load.
    m_choosers.openOrRoot(m_startDirectory);
    m_choosers.showPattern();
}

void frmPagelist::drvList_Change()
{
    m_choosers.followDrive(m_dialogs, this, caption);
}

void frmPagelist::dirList_Change()
{
    m_choosers.showDirectory();
}

void frmPagelist::txtExt_Change()
{
    m_choosers.showPattern();
}

void frmPagelist::cmdLink_Click()
{
    // Read once; both the job and the success message use it.
    const std::string directory = filList->runDirectory();

    // The pattern is checked before the page name, so when both are empty only the pattern
    // question is asked.
    if (engine::isEmptyPattern(platform::toBytes(txtExt->text()))) {
        m_dialogs.message(this, tr("What type of files do you want to work with ?"),
                          platform::Dialogs::Stop, caption);
        return;
    }
    if (txtSaveAs->text().isEmpty()) {
        m_dialogs.message(this, tr("What do you want to call the links file ?"),
                          platform::Dialogs::Stop, caption);
        return;
    }

    engine::LinkPageReport report;
    {
        // The cursor and the progress object live only in this block, so both are gone before any
        // message box appears.
        const platform::BusyCursor busy(this);
        platform::RunProgress<> progress(this);
        report = engine::jobs::runPage(m_files,
                                       {directory, platform::toBytes(txtExt->text()),
                                        platform::pathFromText(txtSaveAs->text()),
                                        platform::toBytes(txtTitle->text())},
                                       progress)
                     .report;
    }
    // Puts the plain caption back after the run, before any outcome is reported.
    setWindowTitle(caption);
    // A stop is reported before the ok test and returns without refreshing the file list.
    if (report.stopped) {
        m_dialogs.message(this, tr("Stopped: no linkfile was written."),
                          platform::Dialogs::Information, caption);
        return;
    }

    if (report.ok()) {
        m_dialogs.message(
            this,
            tr("A linkfile was created as: ") +
                platform::showName(directory + platform::pathFromText(txtSaveAs->text())) +
                lineBreak + lineBreak + tr("Pagelist by ") +
                QString::fromUtf8(platform::credits::authorName) + lineBreak +
                QString::fromUtf8(platform::credits::authorEmail) + lineBreak + lineBreak +
                QString::fromUtf8(platform::credits::webAddress),
            platform::Dialogs::Information, caption);
    } else {
        // This branch relies on report.failed holding at least one entry. Only the first entry is
        // shown, worded by whether the page itself could not be written.
        const QString failed = report.pageUnwritten() ? tr("Cannot write the linkfile %1:")
                                                      : tr("Cannot list the files of %1:");
        m_dialogs.message(this,
                          failed.arg(platform::showName(report.failed.front().path)) + lineBreak +
                              platform::fromBytes(report.failed.front().reason),
                          platform::Dialogs::Stop, caption);
    }
    // The new page matches the pattern more often than not.
    filList->refresh();
}

void frmPagelist::cmdExit_Click()
{
    // Hides without closing, so the window object and what its boxes hold remain.
    hide();
}

void frmPagelist::mnuAbout_Click()
{
    // Shows the single About window, created anew if it was closed.
    showAboutPagelist();
}
