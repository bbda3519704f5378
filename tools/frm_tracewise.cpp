// The window: its controls and menus, the browser that picks what a map or a
// check reads, and the map box with Find, Find Again and Save As.
#include "tools/frm_tracewise.h"

#include "engine/files/file_services.h"
#include "platform/ui/busy.h"
#include "platform/ui/chooser_chain.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/layout.h"
#include "platform/ui/readable_colour.h"
#include "platform/ui/text_finder.h"
#include "tools/about_windows.h"
#include "tools/manual_texts.h"
#include "tools/map_document.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using platform::makeLabel;
using platform::place;
using platform::twips;

namespace {

// Pairs of description and pattern separated by |, used as the filters of the Save As chooser.
const QString mapFilters =
    QStringLiteral("Text File (*.txt)|*.txt|Data File (*.dat)|*.dat|All Files (*.*)|*.*");

// The design's red or green, kept readable on the window's background in a
// light or a dark palette.
void setTextColour(QLabel *label, const QColor &colour)
{
    // Within this file this shadows about::setTextColour: the colour is weighed against the Window
    // role by setReadableTextColour instead of being set as given.
    platform::setReadableTextColour(label, QPalette::WindowText, QPalette::Window, colour);
}

} // namespace

// m_state is held by reference and must outlive the window.
frmTracewise::frmTracewise(AppState &state, platform::Dialogs &dialogs, engine::FileServices &files,
                           const std::string &startDirectory, QWidget *parent)
    : ToolWindow(
          {"frmTracewise", caption, QStringLiteral(":/icons/tracewise.png"), tracewiseManualText},
          dialogs, files, startDirectory, parent)
    , m_state(state)
{
    QWidget *const client = clientArea();
    // Created in the design's order, which is also the tab order.
    txtExtension =
        place(new QLineEdit(QStringLiteral("*.htm"), client), "txtExtension", 120, 4320, 1935, 285);
    filMap = place(new platform::FileList(files, client), "filMap", 2160, 3360, 2295, 1230);
    Frame1 = place(new QGroupBox(client), "Frame1", 4680, 3840, 2655, 855);
    // The buttons and options are placed in twips relative to Frame1, not to the client area.
    cmdCancel = place(new QPushButton(tr("&Cancel"), Frame1), "cmdCancel", 1575, 495, 975, 255);
    cmdMap = place(new QPushButton(tr("&Map"), Frame1), "cmdMap", 1560, 195, 975, 255);
    // So narrow that only the button shows; the label beside it names it.
    optTree =
        place(new QRadioButton(QStringLiteral("Option2"), Frame1), "optTree", 120, 480, 255, 255);
    optDirectory = place(new QRadioButton(QStringLiteral("Option1"), Frame1), "optDirectory", 120,
                         240, 255, 255);
    Label2 = makeLabel(Frame1, tr("Tree"), "Label2", 360, 480, 495, 255);
    Label1 = makeLabel(Frame1, tr("Directory"), "Label1", 360, 240, 735, 255);
    txtMap = place(new QPlainTextEdit(client), "txtMap", 2040, 0, 5655, 3255);
    // A view lying over txtMap's place that shows the map's held lines without putting them in the
    // box. It stays hidden until showNewMapLines has lines to show, and takeMapIntoBox hides it
    // again once those lines are in the box.
    m_heldView = new HeldMapView(m_map, txtMap, client);
    m_heldView->setGeometry(txtMap->geometry());
    m_heldView->hide();
    drvMap = place(new platform::DriveList(client), "drvMap", 0, 3720, 2055, 315);
    dirMap = place(new platform::DirectoryList(files, client), "dirMap", 0, 0, 1935, 3630);
    Label6 = makeLabel(client, tr("files searched"), "Label6", 6360, 3600, 1095, 255);
    lblFileCounter = makeLabel(client, QStringLiteral("0"), "lblFileCounter", 5640, 3600, 615, 255);
    lblFileWithFound =
        makeLabel(client, QStringLiteral("0"), "lblFileWithFound", 4560, 3600, 615, 255);
    Label4 = makeLabel(client, tr("files."), "Label4", 5160, 3600, 375, 255);
    Label5 = makeLabel(client, tr("Links found in"), "Label5", 5160, 3360, 1335, 255);
    lblLinkCounter = makeLabel(client, QStringLiteral("0"), "lblLinkCounter", 4560, 3360, 615, 255);
    Label3 = makeLabel(client, tr("Map file pattern"), "Label3", 240, 4080, 1215, 255);

    // Directory is the option chosen at start.
    optDirectory->setChecked(true);
    // What the captions do not say, for a pointer resting on the control.
    txtExtension->setToolTip(
        tr("The pages to map: a pattern such as *.htm, or several separated by ;"));
    optDirectory->setToolTip(tr("Map the pages of this directory only"));
    optTree->setToolTip(tr("Map the pages of this directory and of every directory below it"));
    txtMap->setToolTip(tr("The map: each page with the links it holds, or what a check found"));
    setTextColour(lblFileCounter, QColor(0, 128, 0));
    setTextColour(lblFileWithFound, QColor(255, 0, 0));
    setTextColour(lblLinkCounter, QColor(255, 0, 0));
    // Long map lines scroll sideways rather than wrap; wrapping would lay out
    // the whole map to place the scroll bar.
    txtMap->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Find and Find Again on the map box; the search text and position are kept in m_state, not in
    // this window.
    m_find = std::make_unique<platform::FindCommands>(
        m_dialogs, this, txtMap, tr("Tracewise - Search"), m_state.FindText, m_state.MapFindPos);

    optDirectory->setAccessibleName(Label1->text());
    optTree->setAccessibleName(Label2->text());
    txtExtension->setAccessibleName(Label3->text());
    lblLinkCounter->setAccessibleName(tr("Links found"));
    lblFileWithFound->setAccessibleName(tr("Files with links"));
    lblFileCounter->setAccessibleName(tr("Files searched"));
    txtMap->setAccessibleName(tr("Link map"));
    // The box and the view over it carry one name, whichever of the two is showing.
    m_heldView->setAccessibleName(txtMap->accessibleName());

    mnuFile = platform::addMenu(menuBar(), tr("&File"), "mnuFile");
    mnuSaveAs = platform::addItem(mnuFile, tr("S&ave As"), "mnuSaveAs", this,
                                  &frmTracewise::mnuSaveAs_Click);
    addExitItem(mnuFile);
    mnuSearch = platform::addMenu(menuBar(), tr("&Search"), "mnuSearch");
    mnuFind =
        platform::addItem(mnuSearch, tr("&Find"), "mnuFind", this, &frmTracewise::mnuFind_Click);
    mnuAgain = platform::addItem(mnuSearch, tr("Find &Again"), "mnuAgain", this,
                                 &frmTracewise::mnuAgain_Click);
    mnuAgain->setShortcut(QKeySequence(Qt::Key_F3));
    mnuCheck = platform::addMenu(menuBar(), tr("&Check"), "mnuCheck");
    mnuBrokenLinks = platform::addItem(mnuCheck, tr("&Broken Links"), "mnuBrokenLinks", this,
                                       &frmTracewise::mnuBrokenLinks_Click);
    mnuOrphanPages = platform::addItem(mnuCheck, tr("&Orphan Pages"), "mnuOrphanPages", this,
                                       &frmTracewise::mnuOrphanPages_Click);
    mnuLinksHere = platform::addItem(mnuCheck, tr("&Links to This Page..."), "mnuLinksHere", this,
                                     &frmTracewise::mnuLinksHere_Click);
    mnuExternalLinks = platform::addItem(mnuCheck, tr("Check &External Links"), "mnuExternalLinks",
                                         this, &frmTracewise::mnuExternalLinks_Click);
    addManualItem();
    mnAbout =
        platform::addItem(menuBar(), tr("&About"), "mnAbout", this, &frmTracewise::mnAbout_Click);

    platform::placeWindow(this, 945, 1500, 7800, 4725);

    setChoosers({drvMap, dirMap, filMap, txtExtension});
    m_choosers.connect(this, &frmTracewise::drvMap_Change, &frmTracewise::dirMap_Change,
                       &frmTracewise::txtExtension_Change);
    // Every change to the box calls txtMap_Change, which tells a user edit from the code's own
    // inserts through m_ownInsert.
    connect(txtMap, &QPlainTextEdit::textChanged, this, &frmTracewise::txtMap_Change);
    connect(m_heldView, &HeldMapView::pressed, this, &frmTracewise::heldView_Pressed);
    connect(m_heldView, &HeldMapView::menuAsked, this, &frmTracewise::heldView_MenuAsked);
    // Focus, key presses, input and context menus on the box first take the held lines into it.
    txtMap->installEventFilter(this);
    connect(cmdMap, &QPushButton::clicked, this, &frmTracewise::cmdMap_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmTracewise::cmdCancel_Click);

    platform::useDesignKeyboard(this);
    // "&Map" and the menu title "&Manual" share M. The key runs the map, the
    // window's work; the manual is one click, or Alt and the arrows, away.
    platform::giveAccessKeyTo(this, cmdMap, QKeySequence(Qt::ALT | Qt::Key_M));
    // "&Cancel" and "&Check" share C: the button keeps the design's key.
    platform::giveAccessKeyTo(this, cmdCancel, QKeySequence(Qt::ALT | Qt::Key_C));

    // Runs last, once the choosers, the find commands and all connections exist.
    Form_Load();
}

frmTracewise::~frmTracewise() = default;

void frmTracewise::Form_Load()
{
    // Pattern first, then the start directory; the Search menu starts disabled.
    m_choosers.showPattern();
    m_choosers.openOrRoot(m_startDirectory);
    mnuSearch->setEnabled(false);
}

void frmTracewise::drvMap_Change()
{
    m_choosers.followDrive(m_dialogs, this, caption);
}

void frmTracewise::dirMap_Change()
{
    // A new directory voids the old counts: the mapping wording returns, all three counters read 0
    // and the caption is plain again.
    m_choosers.showDirectory();
    showCheckLabels(false);
    lblFileCounter->setText(QStringLiteral("0"));
    lblFileWithFound->setText(QStringLiteral("0"));
    lblLinkCounter->setText(QStringLiteral("0"));
    setWindowTitle(caption);
}

void frmTracewise::txtExtension_Change()
{
    m_choosers.showPattern();
}

void frmTracewise::cmdCancel_Click()
{
    hide();
}

void frmTracewise::mnuSaveAs_Click()
{
    // There is nothing to save only when the box is empty and the map holds no lines either.
    if (txtMap->document()->isEmpty() && !m_map.held()) {
        m_dialogs.message(this, tr("Map a web-site first, then you can save the results !"),
                          platform::Dialogs::Exclamation, caption);
        return;
    }
    const std::string target = m_dialogs.savePath(this, dirMap->path(), mapFilters);
    // An empty path ends the command without a message.
    if (target.empty())
        return;

    std::string error;
    bool written = false;
    {
        // The busy cursor covers only the write and is gone before any error message.
        const platform::BusyCursor busy(this);
        written =
            m_files.writeFile(target, m_map.saveBytes(txtMap->document()->toRawText()), error);
    }
    if (!written)
        m_dialogs.message(this,
                          tr("Cannot write file %1:").arg(platform::showName(target)) + lineBreak +
                              platform::fromBytes(error),
                          platform::Dialogs::Stop, caption);
}

void frmTracewise::mnuFind_Click()
{
    // The same test as Save As, but the message box is captioned Error rather than with the tool's
    // name.
    if (txtMap->document()->isEmpty() && !m_map.held()) {
        m_dialogs.message(this, tr("Map a site first ! Nothing to search !"),
                          platform::Dialogs::Exclamation, tr("Error"));
        return;
    }
    // Held lines go into the box first, so the search covers the whole map.
    takeMapIntoBox();
    m_find->find();
}

void frmTracewise::mnuAgain_Click()
{
    // Unlike Find, there is no emptiness test here; held lines still go into the box first.
    takeMapIntoBox();
    m_find->findAgain();
}

// true switches the three captions and the counters' accessible names to the checking wording;
// false switches them back to the mapping wording.
void frmTracewise::showCheckLabels(bool check)
{
    Label5->setText(check ? tr("links checked,") : tr("Links found in"));
    Label4->setText(check ? tr("bad.") : tr("files."));
    Label6->setText(check ? tr("files checked") : tr("files searched"));
    lblLinkCounter->setAccessibleName(check ? tr("Links checked") : tr("Links found"));
    lblFileWithFound->setAccessibleName(check ? tr("Broken links") : tr("Files with links"));
    lblFileCounter->setAccessibleName(check ? tr("Pages checked") : tr("Files searched"));
}

void frmTracewise::mnAbout_Click()
{
    showAboutTracewise();
}

void frmTracewise::takeMapIntoBox()
{
    // Does nothing when no lines are held, or while a map is running (m_mapping).
    if (!m_map.held() || m_mapping)
        return;
    // The view's top line and sideways scroll are read before the insert, so the box can show the
    // same place afterwards.
    const std::int64_t top = m_heldView->topLine();
    const int across = m_heldView->horizontalScrollBar()->value();
    {
        const platform::BusyCursor busy(this);
        // Set so that txtMap_Change does not mark the map edited for these inserts.
        m_ownInsert = true;
        // The map's own lines need no undo; a long map would only fill the
        // undo stack.
        txtMap->setUndoRedoEnabled(false);
        // Inserts at the end, after whatever the box already holds.
        QTextCursor end(txtMap->document());
        end.movePosition(QTextCursor::End);
        // Each piece that takeText passes is inserted where the last one ended, because the cursor
        // advances with each insert.
        m_map.takeText([&end](const QString &piece) { end.insertText(piece); });
        txtMap->setUndoRedoEnabled(true);
        m_ownInsert = false;
    }
    // Only now does the line exist in the document for showLineAtTop to find.
    showLineAtTop(top);
    txtMap->horizontalScrollBar()->setValue(across);
    // The box, now holding everything, takes the view's place.
    m_heldView->hide();
}

bool frmTracewise::eventFilter(QObject *watched, QEvent *event)
{
    // Only events for txtMap, and of those only the four kinds below, trigger the take. The filter
    // never consumes an event and always passes on to ToolWindow.
    if (watched == txtMap) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
            takeMapIntoBox();
            break;
        default:
            break;
        }
    }
    return ToolWindow::eventFilter(watched, event);
}

void frmTracewise::clearMap()
{
    // Clearing is the code's own change, not a user edit.
    m_ownInsert = true;
    txtMap->clear();
    m_ownInsert = false;
    m_map.clear();
    m_heldView->hide();
    // The view is told its lines changed even though it is now hidden.
    m_heldView->linesChanged();
}

void frmTracewise::showNewMapLines()
{
    // Without held lines the view stays as it is.
    if (!m_map.held())
        return;
    if (m_heldView->isHidden()) {
        m_heldView->show();
        // Raised above txtMap, which shares its place.
        m_heldView->raise();
    }
    // Called for each batch of new lines, whether or not the view was just shown.
    m_heldView->linesChanged();
}

void frmTracewise::heldView_Pressed()
{
    takeMapIntoBox();
    // MouseFocusReason, as if the box itself had been clicked.
    txtMap->setFocus(Qt::MouseFocusReason);
}

// The box's own context menu, where the user asked for it.
void frmTracewise::heldView_MenuAsked(QPoint pos)
{
    takeMapIntoBox();
    // pos is used as given for txtMap's viewport, and the global position is mapped from that
    // viewport. sendEvent delivers the event at once, after the take has hidden the view.
    QContextMenuEvent asked(QContextMenuEvent::Mouse, pos, txtMap->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(txtMap->viewport(), &asked);
}

// Puts the box's cursor at the start of the map's line and scrolls the box so
// that the line is its first line in sight, as it was in the view: the box
// shows a line at the top when it scrolls up to it.
void frmTracewise::showLineAtTop(std::int64_t line)
{
    const QTextBlock block =
        txtMap->document()->findBlockByNumber(static_cast<int>(line / MapDocument::linesPerBlock));
    const QString text = block.text();
    qsizetype at = 0;
    // Stops early when the block has fewer separators than asked for; at becomes -1 and the cursor
    // goes to the block's start.
    for (std::int64_t skip = line % MapDocument::linesPerBlock; skip > 0 && at >= 0; --skip) {
        at = text.indexOf(QChar::LineSeparator, at);
        if (at >= 0)
            ++at;
    }
    if (line > 0)
        txtMap->moveCursor(QTextCursor::End);
    QTextCursor cursor(txtMap->document());
    // Document positions are int, hence the cast.
    cursor.setPosition(block.position() + static_cast<int>(std::max<qsizetype>(at, 0)));
    txtMap->setTextCursor(cursor);
}

void frmTracewise::txtMap_Change()
{
    // Only user edits mark the map; the code's own inserts and clears run with m_ownInsert set.
    if (!m_ownInsert)
        m_map.markEdited();
}
