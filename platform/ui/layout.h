#pragma once

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace platform {

// The design measures in twips: 15 to a logical pixel (96 dpi).
constexpr int twips(int value)
{
    return (value + 7) / 15;
}

// Places a control in twips, as the design gives left, top, width, height,
// and names it after the design.
template <typename Control>
Control *place(Control *control, const char *name, int left, int top, int width, int height)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(twips(left), twips(top), twips(width), twips(height));
    return control;
}

// Places a main window in twips: the design's left, top and width, and the
// height of its client area, which the menu bar sits on top of.
inline void placeWindow(QMainWindow *window, int left, int top, int width, int clientHeight)
{
    window->resize(twips(width), window->menuBar()->sizeHint().height() + twips(clientHeight));
    window->move(twips(left), twips(top));
}

// A label placed like any control; file names and typed texts must never be
// taken for markup.
inline QLabel *makeLabel(QWidget *parent, const QString &text, const char *name, int left, int top,
                         int width, int height)
{
    auto *label = place(new QLabel(text, parent), name, left, top, width, height);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A menu of the menu bar, named after the design.
inline QMenu *addMenu(QMenuBar *bar, const QString &title, const char *name)
{
    QMenu *menu = bar->addMenu(title);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

// An item of a menu, or of the menu bar itself, named after the design and
// connected to the window's handler for it.
template <typename Menu, typename Window>
QAction *addItem(Menu *menu, const QString &text, const char *name, Window *window,
                 void (Window::*handler)())
{
    QAction *item = menu->addAction(text);
    item->setObjectName(QLatin1String(name));
    QObject::connect(item, &QAction::triggered, window, handler);
    return item;
}

// The narrow 8-point face: the design's boxes are sized for a font narrower
// than the toolkit's default, which would clip their captions.
inline void useDesignFont(QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSize(8);
    font.setStretch(QFont::SemiCondensed);
    widget->setFont(font);
}

} // namespace platform
