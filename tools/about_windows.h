#pragma once

class QWidget;

// Shows a window's About window, modeless; each exists at most once and is
// created afresh after it was closed.
void showForm2();
void showAboutPagelist();
void showAboutTracewise();
// Closes whichever About windows are open (the shut-down).
void unloadAboutWindows();
