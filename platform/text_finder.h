#pragma once

#include <QString>

class QPlainTextEdit;

namespace platform {

// Looks for findText in box's text from position start (1-based) onward,
// letter case counting. On a hit gives box the focus, selects the hit and
// returns its position; otherwise returns 0 and changes nothing. An empty
// findText matches at once (position start, empty selection) when the box
// holds text.
qint64 FindFrom(QPlainTextEdit *box, const QString &findText, qint64 start);

} // namespace platform
