// The Manual texts letter for letter, and the three About windows: their
// look, one of each at a time, a fresh one after closing, never modal.
#include "tools/about_windows.h"
#include "tools/form2.h"
#include "tools/frm_about_pagelist.h"
#include "tools/frm_about_tracewise.h"
#include "tools/manual_texts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

using ShowFunction = void (*)();

// Only visible top-level windows count, so a window that is closed but not yet deleted is not
// found, and two open at once give two entries.
QList<QWidget *> openWindows(const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == name && window->isVisible())
            found.append(window);
    return found;
}

QColor textColour(const QLabel *label)
{
    // The colour the label draws its text with, taken from its own palette.
    return label->palette().color(QPalette::WindowText);
}

} // namespace

// Lets the plain function pointers to the show functions be stored in QTest data columns and
// fetched with QFETCH.
Q_DECLARE_METATYPE(ShowFunction)

class AboutManualTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and after each of its data rows, calling unloadAboutWindows
    // between them.
    void cleanup() { unloadAboutWindows(); }

    void manualTexts_data();
    void manualTexts();
    void aboutWindowLooks_data();
    void aboutWindowLooks();
    void aboutTwiceGivesOneWindowAndClosingUnloadsIt_data();
    void aboutTwiceGivesOneWindowAndClosingUnloadsIt();
    void okUnloadsForm2AndAboutOpensANewOne();
    void theOpenerStillTakesInput_data();
    void theOpenerStillTakesInput();
};

// Each row compares a Manual text with its exact expected string: paragraphs split by "\r\n\r\n",
// single breaks as "\r\n", and every blank, quote and letter kept exactly as written.
void AboutManualTest::manualTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Orvane")
        << mainManualText()
        << QStringLiteral(
               "Select a file and double click on it to put it in the list of files you want to "
               "work on. To remove a file from the selection list, double click on in.\r\n\r\n"
               "To display a file, when it is in the selection list box, click on it and hit the "
               "Enter key. Now you can use the 'Find' menu option of find a specific string in "
               "the displayed text\r\n\r\n"
               " You can do text replacement through an entire directory for a specific file type "
               "by checking 'Batch Process' and 'Directory-wide' replacement.\r\n\r\n"
               "Text can be replaced in all files of current directory and in all files of all "
               "its subdirectories by checking 'Batch Process ' and ' Tree-wide'");
    QTest::newRow("Pagelist")
        << pagelistManualText()
        << QStringLiteral(
               "This program allows you to select a directory, and using a file pattern filter "
               "create an HTML formatted web page containing all files found with the file "
               "pattern you specified.\r\n\r\n"
               "The list will be links to all current files.");
    QTest::newRow("Tracewise")
        << tracewiseManualText()
        << QStringLiteral(
               "This program will find all links that each file contain\r\n"
               "You can\" map \"a directory or a directory and all its subdirectories\r\n\r\n"
               "Warning !\r\n"
               "     Only <a href and <A HREF tags are searched for !!\r\n"
               "     Other tags such as: <A href, <a Href are not recognized !\r\n\r\n"
               "You can save your 'mapped' results into a separate text file for future "
               "reference.\r\n\r\n"
               "Select 'Search' menu option to find a specific link or file in the display box.");
}

void AboutManualTest::manualTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// One row per About window: the function that opens it, its object name, its title, the word its
// three coloured labels spell, those labels' names from left to right, and its fixed size in
// pixels.
void AboutManualTest::aboutWindowLooks_data()
{
    QTest::addColumn<ShowFunction>("show");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("spelled");
    QTest::addColumn<QStringList>("nameLabels");
    QTest::addColumn<QSize>("size");

    QTest::newRow("Form2") << &showForm2 << "Form2"
                           << "Quillmoor Orvane Version 3.00"
                           << "Orvane" << QStringList{"Label4", "Label2", "Label3"}
                           << QSize(325, 198);
    QTest::newRow("frmAboutPagelist")
        << &showAboutPagelist << "frmAboutPagelist"
        << "Pagelist"
        << "Pagelist" << QStringList{"Label1", "Label2", "Label3"} << QSize(304, 131);
    QTest::newRow("frmAboutTracewise")
        << &showAboutTracewise << "frmAboutTracewise"
        << "Tracewise"
        << "Tracewise" << QStringList{"Label1", "Label2", "Label3"} << QSize(298, 133);
}

void AboutManualTest::aboutWindowLooks()
{
    QFETCH(ShowFunction, show);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, spelled);
    QFETCH(QStringList, nameLabels);
    QFETCH(QSize, size);

    show();
    const QList<QWidget *> open = openWindows(name);
    // Exactly one visible window of that name, so first() below cannot pick between two.
    QCOMPARE(open.size(), 1);
    QWidget *window = open.first();
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(window->size(), size);
    // Equal minimum and maximum sizes mean the window cannot be resized; with no minimize or
    // maximize hint and the Qt::Tool type it is a tool window, not a normal one.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!window->windowIcon().isNull());
    auto *picture = window->findChild<QLabel *>(QStringLiteral("Picture1"));
    QVERIFY(picture);
    QCOMPARE(picture->pixmap().size(), QSize(32, 32));

    // The name in three labels: green, one red letter, green, abutting on one
    // line, each wide and high enough for its text in the font it got.
    QString text;
    const QLabel *before = nullptr;
    for (const QString &labelName : nameLabels) {
        auto *label = window->findChild<QLabel *>(labelName);
        QVERIFY(label);
        text += label->text();
        // The middle label is the one named second in the row, so for Form2 it is Label2 even
        // though Label4 is listed first.
        const bool middle = labelName == nameLabels.at(1);
        // Green here is QColor(0, 128, 0), not Qt::green, which is (0, 255, 0).
        QCOMPARE(textColour(label), middle ? QColor(255, 0, 0) : QColor(0, 128, 0));
        if (middle)
            QCOMPARE(label->text().size(), 1);
        QCOMPARE(label->font().pointSize(), 18);
        const QFontMetrics metrics(label->font());
        QVERIFY(label->height() >= metrics.height());
        // Exactly as wide as its text, so no gap opens before the next one.
        QCOMPARE(label->width(), metrics.horizontalAdvance(label->text()));
        if (before) {
            // Each label starts where the one before it ends and shares its top and height, so the
            // three read as one word: with widths 40, 14 and 60 and the first at x 10, they sit at
            // 10, 50 and 64.
            QCOMPARE(label->x(), before->x() + before->width());
            QCOMPARE(label->y(), before->y());
            QCOMPARE(label->height(), before->height());
        }
        before = label;
    }
    // Joined in row order, the texts must spell the program's name, such as "Pagelist".
    QCOMPARE(text, spelled);

    // No text of the window is cut off or taken for markup.
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        // Plain text keeps characters such as < or & from being read as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        const QFontMetrics metrics(label->font());
        // The label's object name is the failure message, so a report names the label that is too
        // narrow or sticks out of the window.
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->objectName()));
        QVERIFY2(window->rect().contains(label->geometry()), qPrintable(label->objectName()));
    }
}

void AboutManualTest::aboutTwiceGivesOneWindowAndClosingUnloadsIt_data()
{
    QTest::addColumn<ShowFunction>("show");
    QTest::addColumn<QString>("name");

    QTest::newRow("Form2") << &showForm2 << "Form2";
    QTest::newRow("frmAboutPagelist") << &showAboutPagelist << "frmAboutPagelist";
    QTest::newRow("frmAboutTracewise") << &showAboutTracewise << "frmAboutTracewise";
}

void AboutManualTest::aboutTwiceGivesOneWindowAndClosingUnloadsIt()
{
    QFETCH(ShowFunction, show);
    QFETCH(QString, name);

    show();
    // QPointer turns null when the window is destroyed, which is how the test sees the deletion
    // that comes later.
    const QPointer<QWidget> first = openWindows(name).value(0);
    QVERIFY(first);
    show();
    // A second About raises the same window and does not make another.
    QCOMPARE(openWindows(name), QList<QWidget *>{first.data()});

    // Its close box unloads it; About right away, before the old one is
    // deleted, already gets a new one.
    QVERIFY(first->close());
    // Shown straight after close, while the closed window still exists, About must make a fresh
    // window rather than bring back the old one.
    show();
    const QList<QWidget *> again = openWindows(name);
    QCOMPARE(again.size(), 1);
    QVERIFY(again.first() != first.data());
    // QTRY_VERIFY processes events until the old window is gone; a count of one afterwards shows
    // that its deletion did not take the new one with it.
    QTRY_VERIFY(!first);
    QCOMPARE(openWindows(name).size(), 1);
}

void AboutManualTest::okUnloadsForm2AndAboutOpensANewOne()
{
    showForm2();
    // value(0) is null when no Form2 is open and qobject_cast is null for a window of another
    // class, so the QVERIFY covers both.
    const QPointer<Form2> first = qobject_cast<Form2 *>(openWindows("Form2").value(0));
    QVERIFY(first);
    QCOMPARE(first->Command1->text(), QStringLiteral("&OK"));
    QTest::mouseClick(first->Command1, Qt::LeftButton);
    // OK hides the window at once; its deletion follows while events are processed.
    QVERIFY(openWindows("Form2").isEmpty());
    QTRY_VERIFY(!first);

    showForm2();
    QCOMPARE(openWindows("Form2").size(), 1);
}

void AboutManualTest::theOpenerStillTakesInput_data()
{
    // The same three rows: each show function with its window's name.
    aboutTwiceGivesOneWindowAndClosingUnloadsIt_data();
}

void AboutManualTest::theOpenerStillTakesInput()
{
    QFETCH(ShowFunction, show);
    QFETCH(QString, name);

    // A normal window holding the keyboard focus, standing for the window the About was opened
    // from.
    QLineEdit opener;
    opener.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opener));
    opener.setFocus();
    show();
    QCOMPARE(openWindows(name).size(), 1);
    // No modal widget is active, so input to the opener is not blocked.
    QVERIFY(!QApplication::activeModalWidget());

    // Keys through the window system, where a modal window would stop them.
    for (const Qt::Key key : {Qt::Key_O, Qt::Key_K})
        QTest::keyClick(opener.windowHandle(), key);
    // Both keys reached the opener with the About window open; without Shift they give lower case
    // "ok".
    QCOMPARE(opener.text(), QStringLiteral("ok"));
}

QTEST_MAIN(AboutManualTest)
#include "about_manual_test.moc"
