/*
 * Builds a non-modal window with two multi-line boxes for an old and a new block of lines, an
 * Ignore Indentation check box and four buttons, and hands every action to the callbacks in
 * Routes. Preview and Replace first pass the boxes' bytes and the options to request, and go on to
 * preview or replace only when it returns true and has filled the request. Find Pages sends the
 * old block alone, with no such check. Every way of closing goes through closeEvent, which a busy
 * run can refuse.
 */
#include "main/block_window.h"

#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/readable_colour.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Each box is a child of parent, so the dialog owns and deletes it; the design colour is handed to
// setReadableTextColour rather than set as the text colour directly.
QPlainTextEdit *makeBlockBox(QWidget *parent, const char *name, const QColor &colour)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(QLatin1String(name));
    // Lines as the page holds them: one to a row, their blanks lined up.
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab leaves the box (Ctrl+Tab types one); a tab pasted stays.
    box->setTabChangesFocus(true);
    platform::setReadableTextColour(box, QPalette::Text, QPalette::Base, colour);
    return box;
}

// The box's characters as typed or pasted: the document's plain text would
// turn each non-breaking space into a space, which a page tells apart.
std::string blockBytes(const QPlainTextEdit *box)
{
    // Raw text keeps U+00A0 as it is and marks each paragraph break as U+2029.
    QString text = box->document()->toRawText();
    // A pasted "a\r\nb" lands as two paragraphs, so it leaves here as "a\nb".
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return platform::toBytes(text);
}

QPushButton *makeButton(QWidget *parent, const QString &caption, const char *name,
                        const QString &accessibleName, const QString &toolTip)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(accessibleName);
    button->setToolTip(toolTip);
    return button;
}

} // namespace

// The routes are moved in and kept for the window's life, so every button calls the same callbacks
// the opener supplied.
BlockWindow::BlockWindow(Routes routes, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , m_routes(std::move(routes))
{
    setObjectName(QStringLiteral("frmBlock"));
    // Once a close is accepted Qt deletes the window, and with it every member pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Replace Block"));
    resize(600, 480);

    // The main window's red and green for the old and the new text.
    txtOldBlock = makeBlockBox(this, "txtOldBlock", QColor(0xff, 0x00, 0x00));
    txtOldBlock->setAccessibleName(tr("Old block"));
    txtOldBlock->setToolTip(tr("The lines to replace, as the pages hold them: each line break "
                               "matches CR LF, LF or CR, the first line may start and the last "
                               "end inside a page's line"));
    txtNewBlock = makeBlockBox(this, "txtNewBlock", QColor(0x00, 0x80, 0x00));
    txtNewBlock->setAccessibleName(tr("New block"));
    txtNewBlock->setToolTip(tr("The lines that take their place, written with the line ends of "
                               "each page where the old text has several lines"));
    lblOld = new QLabel(tr("&Old block:"), this);
    lblOld->setObjectName(QStringLiteral("lblOld"));
    lblOld->setBuddy(txtOldBlock);
    lblNew = new QLabel(tr("&New block:"), this);
    lblNew->setObjectName(QStringLiteral("lblNew"));
    lblNew->setBuddy(txtNewBlock);

    chkIgnoreIndent = new QCheckBox(tr("&Ignore Indentation"), this);
    chkIgnoreIndent->setObjectName(QStringLiteral("chkIgnoreIndent"));
    chkIgnoreIndent->setAccessibleName(tr("Ignore Indentation"));
    chkIgnoreIndent->setToolTip(tr("Blanks at the start and end of each line are not compared, "
                                   "and the new lines take the matched block's indentation"));

    cmdPreview = makeButton(this, tr("&Preview..."), "cmdPreview", tr("Preview"),
                            tr("What the replacement would change, file by file, before "
                               "anything is written"));
    cmdReplace = makeButton(this, tr("&Replace"), "cmdReplace", tr("Replace"),
                            tr("Replace the block in the main window's files: its selection, "
                               "or in Batch its directory or tree"));
    cmdFindPages = makeButton(this, tr("&Find Pages"), "cmdFindPages", tr("Find Pages"),
                              tr("Add the pages that hold the block to the main window's "
                                 "selection: the pages of its directory with its file type, or "
                                 "of its tree in Batch over the tree"));
    cmdClose = makeButton(this, tr("&Close"), "cmdClose", tr("Close"), tr("Close this window"));

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {cmdPreview, cmdReplace, cmdFindPages})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblOld);
    layout->addWidget(txtOldBlock, 1);
    layout->addWidget(lblNew);
    layout->addWidget(txtNewBlock, 1);
    layout->addWidget(chkIgnoreIndent);
    layout->addLayout(buttons);

    // Each step below puts order[i] after order[i-1]: six calls chain the seven widgets from the
    // old box to Close.
    QWidget *const order[] = {txtOldBlock, txtNewBlock,  chkIgnoreIndent, cmdPreview,
                              cmdReplace,  cmdFindPages, cmdClose};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The clicked signal's checked argument is dropped, since the slots take none.
    connect(cmdPreview, &QPushButton::clicked, this, &BlockWindow::cmdPreview_Click);
    connect(cmdReplace, &QPushButton::clicked, this, &BlockWindow::cmdReplace_Click);
    connect(cmdFindPages, &QPushButton::clicked, this, &BlockWindow::cmdFindPages_Click);
    connect(cmdClose, &QPushButton::clicked, this, &BlockWindow::cmdClose_Click);
    // Return presses the focused button; Ctrl+Tab types a tab in a box.
    platform::useDesignKeyboard(this);
    // Return elsewhere (on Ignore Indentation) previews, which writes
    // nothing.
    cmdPreview->setDefault(true);
    // The window opens with the cursor in the old block, the one every action reads.
    txtOldBlock->setFocus();
}

std::string BlockWindow::oldBlock() const
{
    return blockBytes(txtOldBlock);
}

std::string BlockWindow::newBlock() const
{
    return blockBytes(txtNewBlock);
}

engine::MatchOptions BlockWindow::matchOptions() const
{
    engine::MatchOptions options;
    options.ignoreIndent = chkIgnoreIndent->isChecked();
    return options;
}

// Preview goes through the same request check as Replace, so both refuse the same texts before
// anything else happens.
void BlockWindow::cmdPreview_Click()
{
    engine::jobs::ReplaceRequest request;
    std::string recentDirectory;
    // A false return means the route has already shown its message over this window, so nothing
    // further is done.
    if (!m_routes.request(oldBlock(), newBlock(), matchOptions(), request, recentDirectory))
        return;
    m_routes.preview(request, recentDirectory);
}

void BlockWindow::cmdReplace_Click()
{
    engine::jobs::ReplaceRequest request;
    std::string recentDirectory;
    if (!m_routes.request(oldBlock(), newBlock(), matchOptions(), request, recentDirectory))
        return;
    // The route's result, false when the user stopped the run before it touched a file, needs no
    // action here.
    m_routes.replace(request, recentDirectory);
}

void BlockWindow::cmdFindPages_Click()
{
    // Only the old block and the options travel; the new block plays no part in finding pages.
    m_routes.findPages(oldBlock(), matchOptions());
}

void BlockWindow::cmdClose_Click()
{
    close();
}

void BlockWindow::closeEvent(QCloseEvent *event)
{
    // When refuseClose reports true the base handler is skipped, so the window stays open and is
    // not deleted.
    if (platform::BusyCursor::refuseClose(this, event))
        return;
    // Not QDialog's, which would reject and close it a second time.
    QWidget::closeEvent(event); // NOLINT(bugprone-parent-virtual-call)
}

// Only a bare Escape closes; Shift+Escape and the like, like every other key, go to QDialog's
// handler.
void BlockWindow::keyPressEvent(QKeyEvent *event)
{
    // Not QDialog's Escape, which would hide the window instead of closing
    // it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close(); // refused while a run holds the window
        return;
    }
    // Return reaches QDialog here and presses the focused button, or Preview as the default.
    QDialog::keyPressEvent(event);
}
