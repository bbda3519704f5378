#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QCloseEvent;

namespace platform {

// Shows the hourglass for the lifetime of the guard, on every path out of a
// handler, and marks the window busy so that it refuses to close meanwhile.
// The one input a busy window takes is a stop: Escape, or the close request
// it refuses, asks its run to stop after the file in hand.
class BusyCursor
{
public:
    explicit BusyCursor(QWidget *window);
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

    // True while a run holds the window; its closeEvent ignores the close.
    static bool isBusy(const QWidget *window);
    // For a window's closeEvent: ignores event while a run holds window, and
    // says so; the caller then returns without closing.
    static bool refuseClose(QWidget *window, QCloseEvent *event);
    // Whether the user asked the run that holds window to stop; cleared when
    // a new run takes the window.
    static bool stopAsked(const QWidget *window);
    static void askStop(QWidget *window);

private:
    QWidget *m_window;
};

// Paces the repaints of a long run on the interface thread: due() is true at
// most every interval, and letPaintThrough() then lets paint and
// window-manager events through. User input is dropped meanwhile, but for
// the stop of a busy window.
class ProgressPacer
{
public:
    explicit ProgressPacer(int intervalMs = 50);
    bool due();
    static void letPaintThrough();

private:
    QElapsedTimer m_timer;
    qint64 m_next = 0;
    int m_interval;
};

} // namespace platform
