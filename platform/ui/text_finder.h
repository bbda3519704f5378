#pragma once

#include <QString>

#include <cstdint>

class QPlainTextEdit;
class QWidget;

namespace platform {

// Looks for findText in box's text from position start (1-based) onward,
// letter case counting. On a hit gives box the focus, selects the hit and
// returns its position; otherwise returns 0 and changes nothing. An empty
// findText matches at once (position start, empty selection) when the box
// holds text.
qint64 FindFrom(QPlainTextEdit *box, const QString &findText, qint64 start);

class Dialogs;

// The Find and Find Again commands of a window with a text box. The text to
// find and the position of the last hit live with the caller (they outlast
// the window), so the commands keep references to them.
class FindCommands
{
public:
    // title is the caption of Find's input box.
    FindCommands(Dialogs &dialogs, QWidget *window, QPlainTextEdit *box, const QString &title,
                 QString &findText, std::int64_t &position);

    // Find: asks for the text, keeps the answer (empty on cancel) and looks
    // for it from the start of the box.
    void find();
    // Find Again: looks for the text after the last hit (or from the start);
    // without a text from Find, says so and leaves the position alone.
    void findAgain();

private:
    Dialogs &m_dialogs;
    QWidget *m_window;
    QPlainTextEdit *m_box;
    QString m_title;
    QString &m_findText;
    std::int64_t &m_position;
};

} // namespace platform
