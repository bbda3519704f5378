#pragma once

#include <QObject>
#include <QSet>

class QWidget;

namespace platform {

class WindowPlaceStore;

// Keeps every top-level window within its screen's available area, at any
// display scale, and opens the program's own windows where the user left
// them at their last closing, in this run or an earlier one; a window never
// moved yet opens at the design's place. Watches the whole application once
// installed (an event filter of qApp); Qt's boxes and menus are fitted to the
// screen but not remembered.
class WindowPlaces : public QObject
{
public:
    // A window whose height follows its mode (the main window's does) sets
    // this property true: it opens at the place and width it was left at, and
    // the height of the mode it opens in.
    static constexpr const char *heightByMode = "orvaneHeightByMode";

    explicit WindowPlaces(WindowPlaceStore &store, QObject *parent = nullptr);

    // Shrinks window to the available area of its screen when larger, then
    // moves it, frame and all, into that area. A window not yet shown has no
    // frame from the window manager, so room for a title bar is kept.
    static void fitOnScreen(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void opening(QWidget *window);
    void closing(QWidget *window);

    WindowPlaceStore &m_store;
    // The program's windows shown and not yet hidden: what is saved when they
    // close, even from their destructor, when their class is gone.
    QSet<QObject *> m_open;
};

} // namespace platform
