#pragma once

#include <QKeySequence>

class QAbstractButton;
class QWidget;

namespace platform {

// The keyboard habits of the design's desktop, for every control of window
// that exists when called (call it at the end of a window's constructor):
// - Return and keypad Enter press the push button that has the focus, as
//   Space does;
// - Tab and Shift+Tab move the focus out of a multi-line text box, where
//   Ctrl+Tab types a tab character instead;
// - in a list the item with the focus is the selected one, so that Enter after
//   Tab, Home or End acts on the item the user sees marked.
void useDesignKeyboard(QWidget *window);

// Gives key (an access key such as Alt+M) to button alone: where a menu title
// and a button of one window share an access letter, the toolkit would take
// turns between them on each press. The menu stays reachable with the mouse
// and through the menu bar's own keyboard navigation.
void giveAccessKeyTo(QWidget *window, QAbstractButton *button, const QKeySequence &key);

} // namespace platform
