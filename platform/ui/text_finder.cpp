#include "platform/ui/text_finder.h"

#include "platform/ui/dialogs.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace platform {

qint64 FindFrom(QPlainTextEdit *box, const QString &findText, qint64 start)
{
    if (!box || start < 1)
        return 0;
    // The raw text keeps every character as typed or loaded (toPlainText turns
    // no-break spaces into blanks), and its one-character paragraph breaks
    // line up with cursor positions.
    const QString text = box->document()->toRawText();
    if (start > text.size())
        return 0;
    const qsizetype hit =
        findText.isEmpty() ? start - 1 : text.indexOf(findText, start - 1, Qt::CaseSensitive);
    if (hit < 0)
        return 0;
    // Focus first: the display's focus handler sets a selection of its own,
    // and the hit must win.
    box->setFocus();
    QTextCursor cursor(box->document());
    cursor.setPosition(static_cast<int>(hit));
    cursor.setPosition(static_cast<int>(hit + findText.size()), QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    box->ensureCursorVisible();
    return hit + 1;
}

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("TextFinder", text);
}

} // namespace

FindCommands::FindCommands(Dialogs &dialogs, QWidget *window, QPlainTextEdit *box,
                           const QString &title, QString &findText, std::int64_t &position)
    : m_dialogs(dialogs)
    , m_window(window)
    , m_box(box)
    , m_title(title)
    , m_findText(findText)
    , m_position(position)
{
}

void FindCommands::find()
{
    m_findText =
        m_dialogs.inputBox(m_window, tr("Enter a URL or a text you want to find"), m_title);
    m_position = FindFrom(m_box, m_findText, 1);
}

void FindCommands::findAgain()
{
    if (m_findText.isEmpty()) {
        m_dialogs.message(m_window, tr("You have to 'Find' something first !"),
                          Dialogs::Exclamation, tr("Error ! - and it sure is not mine !"));
        return;
    }
    m_position = FindFrom(m_box, m_findText, m_position + 1);
}

} // namespace platform
