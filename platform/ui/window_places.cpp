/*
 * Remembers where the program's own windows were left and keeps every ordinary top-level window
 * inside its screen's available area. Installed as an application-wide event filter, eventFilter
 * hands each Show and Hide of a normal, dialog or tool window to opening or closing. opening
 * restores a stored rectangle for a program window not yet in m_open and then fits any placed
 * window on screen. closing saves the position and size only of windows that opening recorded in
 * m_open. The filter never consumes an event.
 */
#include "platform/ui/window_places.h"

#include "platform/settings/window_place_store.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {

// A title bar's height as the design counts it (285 twips), kept free above a
// window whose frame the window manager has not drawn yet.
constexpr int titleBarAllowance = 19;

// Only top-level windows of these three kinds are placed; popups, tooltips and child widgets are
// passed over.
bool isPlacedWindow(const QWidget *widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

// The program's own windows, named after the design; Qt names its classes
// with a leading Q.
bool isProgramWindow(const QWidget *widget)
{
    // Both tests are needed: the object name is the key the place is stored under, and the class
    // test leaves out Qt's own boxes even when they carry a name.
    return !widget->objectName().isEmpty() && widget->metaObject()->className()[0] != 'Q';
}

QMargins frameOf(const QWidget *window)
{
    // frameGeometry includes the window manager's decoration and geometry only the client area, so
    // their differences are the frame's width on each side.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    // Until a decorated window is framed the two rectangles coincide, so only a title bar above
    // the window is assumed.
    if (margins.isNull() && !window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return QMargins(0, titleBarAllowance, 0, 0);
    return margins;
}

} // namespace

WindowPlaces::WindowPlaces(WindowPlaceStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

void WindowPlaces::fitOnScreen(QWidget *window)
{
    // The screen under the frame's centre is used because the window may have been moved to
    // another screen. A window that lies off every screen falls back to the screen Qt assigns it.
    QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    // For example, with a 19-pixel allowance a 1200×900 window fits a 1920×1040 area unchanged,
    // but on a 1024×700 area it becomes 1024×681. The minimum size wins over the area.
    const QSize size =
        window->size().boundedTo(area.size().shrunkBy(frame)).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    // pos() is the frame's top left.
    const QSize outer = size.grownBy(frame);
    // Clamps between the area's top left and the furthest position at which the whole frame fits.
    // For example, with an area from 0 to 1919 and an outer width of 1200, x=900 becomes 720.
    // std::max keeps the upper bound from falling below the lower one, so a window larger than the
    // area is pinned to the top-left edge.
    const QPoint at(std::clamp(window->x(), area.left(),
                               std::max(area.left(), area.right() + 1 - outer.width())),
                    std::clamp(window->y(), area.top(),
                               std::max(area.top(), area.bottom() + 1 - outer.height())));
    if (at != window->pos())
        window->move(at);
}

bool WindowPlaces::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false throughout lets the window handle Show and Hide as well.
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!isPlacedWindow(widget))
        return false;
    if (event->type() == QEvent::Show)
        opening(widget);
    else
        closing(widget);
    return false;
}

void WindowPlaces::opening(QWidget *window)
{
    if (isProgramWindow(window) && !m_open.contains(window)) {
        m_open.insert(window);
        // Drops the pointer if the window is destroyed while still recorded, so m_open holds no
        // dangling entries.
        connect(window, &QObject::destroyed, this, [this, window] { m_open.remove(window); });
        // Only a window's first Show since its last Hide restores a stored place; any later Show
        // is only fitted.
        if (const std::optional<QRect> place = m_store.load(window->objectName())) {
            // Windows that set heightByMode take the stored width but keep the height they have
            // now.
            window->resize(place->width(), window->property(heightByMode).toBool()
                                               ? window->height()
                                               : place->height());
            window->move(place->topLeft());
        }
    }
    fitOnScreen(window);
}

void WindowPlaces::closing(QWidget *window)
{
    if (!m_open.contains(window))
        return;
    m_open.remove(window);
    // Removes the connection made on opening, so a window that is shown again does not gather a
    // second one.
    disconnect(window, &QObject::destroyed, this, nullptr);
    // A maximised window keeps the place it had before.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    // pos() is the frame's top left and size() the client size, the same pair that opening passes
    // back to move and resize.
    m_store.save(window->objectName(), QRect(window->pos(), window->size()));
}

} // namespace platform
