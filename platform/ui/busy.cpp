#include "platform/ui/busy.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QVariant>
#include <QWindow>

namespace platform {

namespace {

const char *const busyProperty = "orvaneBusy";
const char *const stopProperty = "orvaneStop";

// True while a run lets events through between its files: what the user
// types or clicks then would start work inside the run, so it is dropped,
// but for the stop. Message boxes a run shows have loops of their own and
// take input as always.
bool letting = false;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

class StopFilter : public QObject
{
public:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (!letting || !isUserInput(event->type()))
            return false;
        // Accepted, so that no shortcut fires instead of the key.
        event->accept();
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            QWidget *window = windowOf(target);
            if (BusyCursor::isBusy(window))
                BusyCursor::askStop(window);
        }
        return true;
    }

private:
    // A key from the window system reaches this filter first addressed to
    // the window's QWindow, and is swallowed there, so no widget ever sees
    // it; a key sent by the program goes to a widget.
    static QWidget *windowOf(QObject *target)
    {
        if (target->isWidgetType())
            return static_cast<QWidget *>(target)->window();
        if (!target->isWindowType())
            return nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->windowHandle() == target)
                return window;
        return nullptr;
    }
};

} // namespace

BusyCursor::BusyCursor(QWidget *window)
    : m_window(window)
{
    static StopFilter *const filter = [] {
        auto *made = new StopFilter;
        qApp->installEventFilter(made);
        return made;
    }();
    (void)filter;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_window) {
        const int runs = m_window->property(busyProperty).toInt();
        if (runs == 0)
            m_window->setProperty(stopProperty, false);
        m_window->setProperty(busyProperty, runs + 1);
    }
}

BusyCursor::~BusyCursor()
{
    if (m_window)
        m_window->setProperty(busyProperty, m_window->property(busyProperty).toInt() - 1);
    QApplication::restoreOverrideCursor();
}

bool BusyCursor::isBusy(const QWidget *window)
{
    return window && window->property(busyProperty).toInt() > 0;
}

bool BusyCursor::refuseClose(QWidget *window, QCloseEvent *event)
{
    if (!isBusy(window))
        return false;
    event->ignore();
    askStop(window);
    return true;
}

bool BusyCursor::stopAsked(const QWidget *window)
{
    return window && window->property(stopProperty).toBool();
}

void BusyCursor::askStop(QWidget *window)
{
    window->setProperty(stopProperty, true);
}

ProgressPacer::ProgressPacer(int intervalMs)
    : m_interval(intervalMs)
{
    m_timer.start();
}

bool ProgressPacer::due()
{
    const qint64 now = m_timer.elapsed();
    if (now < m_next)
        return false;
    m_next = now + m_interval;
    return true;
}

void ProgressPacer::letPaintThrough()
{
    const bool outer = letting;
    letting = true;
    QCoreApplication::processEvents();
    letting = outer;
}

} // namespace platform
