#include "platform/ui/keyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace platform {

namespace {

// Ctrl+Tab types the tab character that Tab no longer types.
class TabCharacter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier)
            return false;
        if (auto *plain = qobject_cast<QPlainTextEdit *>(watched)) {
            if (!plain->isReadOnly())
                plain->insertPlainText(QStringLiteral("\t"));
            return true;
        }
        if (auto *rich = qobject_cast<QTextEdit *>(watched)) {
            if (!rich->isReadOnly())
                rich->insertPlainText(QStringLiteral("\t"));
            return true;
        }
        return false;
    }
};

// A list given the focus by the keyboard makes its first item current but
// leaves it unselected, and Home on that item changes nothing; the user sees
// the item marked and expects Enter to act on it.
class SelectedCurrent : public QObject
{
public:
    explicit SelectedCurrent(QAbstractItemView *view)
        : QObject(view)
        , m_view(view)
    {
        view->installEventFilter(this);
        watchModel();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            // The view may have been given a new selection model since.
            watchModel();
            selectCurrent();
        }
        return false;
    }

private:
    void watchModel()
    {
        QItemSelectionModel *model = m_view->selectionModel();
        if (!model || model == m_model)
            return;
        m_model = model;
        connect(model, &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex &) { selectCurrent(); });
    }

    void selectCurrent()
    {
        if (!m_view->hasFocus() || !m_model ||
            m_view->selectionMode() == QAbstractItemView::NoSelection)
            return;
        const QModelIndex current = m_model->currentIndex();
        if (!current.isValid() || m_model->isSelected(current))
            return;
        m_model->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    QAbstractItemView *m_view;
    QItemSelectionModel *m_model = nullptr;
};

// Takes one key away from every other shortcut of a window: the focus widget
// is asked first (ShortcutOverride), so claiming it there keeps the toolkit
// from taking turns between the owners of the key, and the key press that
// follows presses the button.
class AccessKey : public QObject
{
public:
    AccessKey(QAbstractButton *button, const QKeySequence &key)
        : QObject(button)
        , m_button(button)
        , m_key(key)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (QKeySequence(key->keyCombination()) != m_key)
            return false;
        key->accept();
        if (event->type() == QEvent::KeyPress && m_button->isVisible() && m_button->isEnabled()) {
            m_button->setFocus(Qt::ShortcutFocusReason);
            m_button->click();
        }
        return true;
    }

private:
    QAbstractButton *m_button;
    QKeySequence m_key;
};

} // namespace

void useDesignKeyboard(QWidget *window)
{
    auto *tabCharacter = new TabCharacter(window);
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (auto *button = qobject_cast<QPushButton *>(child)) {
            // Outside a dialog only an auto-default button answers Enter.
            button->setAutoDefault(true);
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(child)) {
            plain->setTabChangesFocus(true);
            plain->installEventFilter(tabCharacter);
        } else if (auto *rich = qobject_cast<QTextEdit *>(child)) {
            rich->setTabChangesFocus(true);
            rich->installEventFilter(tabCharacter);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(child)) {
            new SelectedCurrent(view);
        }
    }
}

void giveAccessKeyTo(QWidget *window, QAbstractButton *button, const QKeySequence &key)
{
    // The button's own mnemonic would still compete with the other owner.
    button->setShortcut(QKeySequence());
    auto *filter = new AccessKey(button, key);
    window->installEventFilter(filter);
    for (QWidget *child : window->findChildren<QWidget *>())
        child->installEventFilter(filter);
}

} // namespace platform
