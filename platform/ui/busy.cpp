#include "platform/ui/busy.h"

#include <QApplication>
#include <QCloseEvent>
#include <QVariant>

namespace platform {

namespace {
const char *const busyProperty = "orvaneBusy";
}

BusyCursor::BusyCursor(QWidget *window)
    : m_window(window)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_window)
        m_window->setProperty(busyProperty, m_window->property(busyProperty).toInt() + 1);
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

bool BusyCursor::refuseClose(const QWidget *window, QCloseEvent *event)
{
    if (!isBusy(window))
        return false;
    event->ignore();
    return true;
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
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace platform
