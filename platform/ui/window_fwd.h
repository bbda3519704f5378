#pragma once

// What a window's header names without needing it whole, as <iosfwd> does for
// the streams: the Qt controls and menus it holds pointers to, and the
// services every window takes.

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace engine {
class FileServices;
}

namespace platform {
class Dialogs;
class FindCommands;
} // namespace platform
