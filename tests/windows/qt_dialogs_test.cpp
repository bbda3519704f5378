// The real message boxes behind platform::Dialogs: what the scripted fake
// records must be what a user sees, details part and answers included.
#include "platform/ui/qt_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs check on the message box once it is shown, then presses the button
// whose text is press (or closes the box with Escape when press is empty).
void whenShown(const std::function<void(QMessageBox *)> &check, const QString &press)
{
    // The zero-delay timer queues this lambda, so it runs once the event loop turns. The test
    // relies on the dialog call that follows whenShown turning that loop while its box is open, so
    // whenShown must be called first.
    QTimer::singleShot(0, [check, press] {
        QMessageBox *box = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<QMessageBox *>(top); found && found->isVisible())
                box = found;
        // No visible message box yet, so the lambda queues itself again. It keeps polling on each
        // loop turn until a box appears, with no limit on tries.
        if (!box) {
            whenShown(check, press);
            return;
        }
        check(box);
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // Ampersands are dropped on both sides, so a press of "Save as &UTF-8" matches the button
        // whether or not its label carries the mnemonic marker.
        const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
        for (QAbstractButton *button : box->buttons()) {
            if (plain(button->text()) == plain(press)) {
                button->click();
                return;
            }
        }
        // A button that is not there must not leave the box open.
        QTest::keyClick(box, Qt::Key_Escape);
        // The box is closed first, so the blocking dialog call returns and QFAIL can record the
        // failure.
        QFAIL(qPrintable(QStringLiteral("no button ") + press));
    });
}

} // namespace

class QtDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void messageShowsItsDetailsAsPlainText()
    {
        platform::QtDialogs dialogs;
        QString text;
        QString details;
        // This starts as AutoText, so a box that never showed would fail the PlainText comparison
        // below.
        Qt::TextFormat format = Qt::AutoText;
        whenShown(
            [&](QMessageBox *box) {
                text = box->text();
                details = box->detailedText();
                format = box->textFormat();
            },
            QStringLiteral("OK"));
        // The details hold markup-like text and a trailing newline. The checks require both to
        // come back exactly as given, with the box's text format set to plain.
        dialogs.message(nullptr, QStringLiteral("3 files could not be rewritten."),
                        platform::Dialogs::Information, QStringLiteral("Orvane"),
                        QStringLiteral("<a href=x>.htm: Permission denied\n"));
        QCOMPARE(text, QStringLiteral("3 files could not be rewritten."));
        QCOMPARE(details, QStringLiteral("<a href=x>.htm: Permission denied\n"));
        QCOMPARE(format, Qt::PlainText);

        // No details, no "Show Details..." button.
        int buttons = 0;
        whenShown([&](QMessageBox *box) { buttons = int(box->buttons().size()); },
                  QStringLiteral("OK"));
        dialogs.message(nullptr, QStringLiteral("Done."), platform::Dialogs::Plain, QString());
        // A count of one means OK is the only button on a box given no details.
        QCOMPARE(buttons, 1);
    }

    void questionAnswersWithTheButtonChosen_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("answer");
        QTest::newRow("accept") << QStringLiteral("Save as &UTF-8") << true;
        QTest::newRow("reject") << QStringLiteral("&Back to Editing") << false;
        // An empty press makes whenShown close the box with Escape, which must answer the same as
        // the reject button.
        QTest::newRow("Escape") << QString() << false;
    }

    void questionAnswersWithTheButtonChosen()
    {
        QFETCH(QString, press);
        QFETCH(bool, answer);
        platform::QtDialogs dialogs;
        QString title;
        QString defaultButton;
        whenShown(
            [&](QMessageBox *box) {
                title = box->windowTitle();
                // The default button's text is kept with its ampersand and compared with the
                // accept label. So every row, Escape included, requires the accept button to be
                // the default.
                defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            },
            press);
        // question blocks until the queued lambda presses a button or Escape, then returns the
        // answer compared here.
        QCOMPARE(dialogs.question(nullptr, QStringLiteral("Save?"), QStringLiteral("Orvane"),
                                  QStringLiteral("Save as &UTF-8"),
                                  QStringLiteral("&Back to Editing")),
                 answer);
        QCOMPARE(title, QStringLiteral("Orvane"));
        QCOMPARE(defaultButton, QStringLiteral("Save as &UTF-8"));
    }
};

QTEST_MAIN(QtDialogsTest)
#include "qt_dialogs_test.moc"
