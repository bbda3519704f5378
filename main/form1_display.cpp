// The display: a selected file shown with the old text highlighted, Find,
// Find Again and Save Display As.
#include "main/form1.h"

#include "engine/files/file_services.h"
#include "engine/text/encoding.h"
#include "main/display_document.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/text_finder.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Far above any web page; a longer file goes to the failure path instead of
// tying up the display for minutes.
constexpr std::size_t displayLimit = std::size_t{32} << 20;

// Selects the first occurrence of text in box; false when there is none.
bool selectFirst(QPlainTextEdit *box, const QString &text)
{
    if (text.isEmpty())
        return false;
    const qsizetype at = box->document()->toRawText().indexOf(text, 0, Qt::CaseSensitive);
    if (at < 0)
        return false;
    QTextCursor cursor(box->document());
    cursor.setPosition(static_cast<int>(at));
    cursor.setPosition(static_cast<int>(at + text.size()), QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    return true;
}

// Selects the first character of the box's raw text that codec cannot
// hold, so the user going back to editing finds it.
void selectUnfit(QPlainTextEdit *box, const QString &raw, const platform::FileTextCodec &codec)
{
    // A paragraph break is saved as CR LF, which every encoding holds.
    QString text = raw;
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const qsizetype at = codec.firstUnfit(text);
    if (at < 0)
        return;
    const qsizetype length = raw[at].isHighSurrogate() ? 2 : 1;
    QTextCursor cursor(box->document());
    cursor.setPosition(static_cast<int>(at));
    cursor.setPosition(static_cast<int>(at + length), QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
}

} // namespace

void Form1::lstSelected_KeyPress()
{
    if (lblCounter->text() == QLatin1String("0"))
        return;
    // No entry chosen (right after a removal) reads the unused slot 0.
    const int row = lstSelected->currentRow();
    const std::size_t slot = row < 0 ? 0 : static_cast<std::size_t>(row) + 1;
    const std::string path =
        slot < m_state.SelectedFiles.size() ? m_state.SelectedFiles[slot] : std::string();
    setWindowTitle(platform::showName(path));
    txtDisplay->clear();

    bool loaded = false;
    {
        platform::BusyCursor busy(this);
        std::string bytes;
        std::string error;
        bool tooLong = false;
        const bool read = m_files.readChunks(
            path,
            [&](std::string_view piece) {
                if (bytes.size() + piece.size() > displayLimit) {
                    tooLong = true;
                    return false;
                }
                bytes.append(piece);
                return true;
            },
            error);
        if (read && !tooLong) {
            DisplayDocument document;
            const QString text = document.load(bytes, engine::isPageName(path));
            bytes = std::string();
            txtDisplay->setPlainText(text);
            // After the box took the text: emptying the box forgets the file.
            m_display = std::move(document);
            loaded = true;
        }
    }
    if (!loaded) {
        // The hourglass is gone before the box: it would hide the box's own
        // pointer while the user reads it.
        m_dialogs.message(this,
                          tr("An error occured while loading this file !") + QLatin1String("\r\n") +
                              tr("File may be too long !"),
                          platform::Dialogs::Stop, tr("Orvane Multi-Replacement Utility"));
        return;
    }
    if (cmdReplace->text() == tr("&Replace"))
        mnuFind->setEnabled(true);
    // In Search mode the display is hidden and cannot take the focus; the
    // text waits there for the return to Replace mode.
    if (txtDisplay->isHidden())
        return;
    const QString old = txtOld->text();
    if (!old.isEmpty() && txtDisplay->document()->toRawText().contains(old)) {
        txtDisplay->setFocus();
        selectFirst(txtDisplay, old);
    }
}

void Form1::txtDisplay_GotFocus()
{
    selectFirst(txtDisplay, txtOld->text());
}

void Form1::mnuFindinDisplay_Click()
{
    m_find->find();
}

void Form1::mnuFindAgain_Click()
{
    m_find->findAgain();
}

void Form1::mnuSaveAs_Click()
{
    QTextDocument *document = txtDisplay->document();
    if (document->isEmpty()) {
        m_dialogs.message(this,
                          tr("There is nothing to save !") + QLatin1String("\r\n\r\n") +
                              tr("Edit a file in the file display box first. "),
                          platform::Dialogs::Exclamation, tr("Orvane Multi-Replacement Utility"));
        return;
    }
    const bool modified = !m_display.isLoaded() || document->isModified();
    const platform::FileTextCodec &codec = m_display.codec();
    QString text;
    bool asUtf8 = false;
    if (modified) {
        text = DisplayDocument::savedText(document->toRawText());
        const qsizetype unfit = codec.firstUnfit(text);
        if (unfit >= 0) {
            // Saving as UTF-8 changes the bytes of every character beyond
            // ASCII, which the user may not want for a file read otherwise.
            if (!m_dialogs.question(
                    this,
                    tr("This file was read as %1, but the display now holds characters that %1 "
                       "cannot hold, such as \"%2\".")
                            .arg(codec.name(),
                                 text.mid(unfit, text[unfit].isHighSurrogate() ? 2 : 1)) +
                        QLatin1String("\n\n") +
                        tr("Save the whole text as UTF-8? Every character beyond ASCII is then "
                           "written with other bytes than the file had."),
                    tr("Orvane Multi-Replacement Utility"), tr("Save as &UTF-8"),
                    tr("&Back to Editing"))) {
                // The focus first: gaining it selects the old text.
                txtDisplay->setFocus();
                selectUnfit(txtDisplay, document->toRawText(), codec);
                return;
            }
            asUtf8 = true;
        }
    }
    const std::string target = m_dialogs.savePath(
        this, filList->path(),
        tr("HTML files (*.htm)|*.htm|Perl Files (*.pl)|*.pl|All files (*.*)|*.*"));
    if (target.empty())
        return;

    std::string error;
    if (!m_files.writeFile(target, m_display.saveBytes(modified, text, asUtf8), error)) {
        m_dialogs.message(this,
                          tr("Cannot write file %1:\n%2.")
                              .arg(platform::showName(target), platform::fromBytes(error)),
                          platform::Dialogs::Stop, tr("Orvane Multi-Replacement Utility"));
    }
}
