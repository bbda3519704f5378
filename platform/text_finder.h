#pragma once

#include <QString>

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

// The Find command of a window with a text box: asks for the text in an
// input box titled title, keeps the answer in findText (empty on cancel) and
// looks for it from the start of box. Returns FindFrom's position.
qint64 findFirst(Dialogs &dialogs, QWidget *window, QPlainTextEdit *box, const QString &title,
                 QString &findText);
// The Find Again command: looks for findText after position (the last hit,
// or 0); without a text from Find, says so and returns position unchanged.
qint64 findAgain(Dialogs &dialogs, QWidget *window, QPlainTextEdit *box, const QString &findText,
                 qint64 position);

} // namespace platform
