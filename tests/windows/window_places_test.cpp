// The program's windows on a small screen at display scale 2 (1,280 x 1,000
// pixels, 640 x 500 logical): each opens within the screen's available area,
// is a window or a dialog to assistive technology with its title as its
// name, and opens where it was left, across restarts; on the first start at
// the design's place.
#include "app/app_state.h"
#include "app/start_up.h"
#include "app/window_set.h"
#include "main/form1.h"
#include "main/preview_window.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/layout.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tools/about_windows.h"
#include "tools/frm_pagelist.h"
#include "tools/frm_tracewise.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The program as main() starts it, its settings in a file of the test's.
struct Program
{
    explicit Program(const QString &settingsFile)
        : store(settingsFile)
        , startUp(settingsFile)
    {
    }
    ~Program() { unloadAboutWindows(); }

    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore store;
    StartUp startUp;
    WindowSet windows{state, dialogs, files, store};
};

QList<QWidget *> shownWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() != Qt::Popup &&
            widget->windowType() != Qt::ToolTip)
            windows.append(widget);
    return windows;
}

} // namespace

class WindowPlacesTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_settings = std::make_unique<QTemporaryDir>();
        m_site = std::make_unique<testsupport::TempDir>();
        m_site->write("a.htm", "OLD\r\n");
    }

    void cleanup()
    {
        m_site.reset();
        m_settings.reset();
    }

    void theScreenIsSmall()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 640, 500));
    }

    // Every window the menus open, the preview and the review too, in every
    // mode of the main window.
    void everyWindowLiesWithinTheScreenAndIsAWindowToAssistiveTechnology()
    {
        Program program(settingsFile());
        Form1 &form1 = program.windows.form1();
        form1.show();
        form1.dirList->setPath(m_site->path());
        program.windows.showPagelist();
        program.windows.showTracewise();
        program.windows.showAbout();
        showAboutPagelist();
        showAboutTracewise();
        form1.Check1->click();
        form1.optTree->click();
        form1.txtOld->setText(QStringLiteral("OLD"));
        form1.txtNew->setText(QStringLiteral("NEW"));
        form1.mnuPreview->trigger();
        const QList<QWidget *> windows = shownWindows();
        QCOMPARE(windows.size(), 7);
        checkWindows(windows);

        // The review in the preview's place; the main window at its tallest,
        // after a search.
        form1.mnuReview->trigger();
        form1.mniTreesir->trigger();
        form1.cmdReplace->click();
        QCOMPARE(program.dialogs.messages().size(), 1);
        checkWindows(shownWindows());
    }

    void firstStartAtTheDesignsPlace()
    {
        Program program(settingsFile());
        program.windows.form1().show();
        program.windows.showTracewise();
        QCOMPARE(program.windows.form1().pos(),
                 QPoint(platform::twips(1095), platform::twips(990)));
        QCOMPARE(program.windows.tracewise()->pos(),
                 QPoint(platform::twips(945), platform::twips(1500)));
    }

    // Closed, then opened again by a program started afresh.
    void aWindowOpensWhereItWasLeft_data()
    {
        QTest::addColumn<QRect>("left");
        QTest::addColumn<QRect>("opened");
        QTest::newRow("on the screen") << QRect(40, 30, 500, 400) << QRect(40, 30, 500, 400);
        // Left on a larger screen than this one: within this one, at its right
        // edge, and as tall as it can be.
        const QMargins margins = frame();
        QTest::newRow("off the screen") << QRect(900, 700, 600, 600)
                                        << QRect(640 - 600 - margins.left() - margins.right(), 0,
                                                 600, 500 - margins.top() - margins.bottom());
    }

    void aWindowOpensWhereItWasLeft()
    {
        QFETCH(QRect, left);
        QFETCH(QRect, opened);
        {
            Program program(settingsFile());
            program.windows.showTracewise();
            frmTracewise *tracewise = program.windows.tracewise();
            // As a window manager does it: moved and sized after the showing.
            tracewise->move(left.topLeft());
            tracewise->resize(left.size());
            tracewise->close();
            QVERIFY(QTest::qWaitFor([&] { return !program.windows.tracewise(); }));
            // The main window left in a mode of another height.
            Form1 &form1 = program.windows.form1();
            form1.show();
            form1.move(50, 20);
            form1.resize(450, 200);
            form1.mnuDirsir->trigger();
            form1.close();
        }
        Program restarted(settingsFile());
        Form1 &form1 = restarted.windows.form1();
        const int designHeight = form1.height();
        form1.show();
        QCOMPARE(QRect(form1.pos(), form1.size()), QRect(50, 20, 450, designHeight));
        restarted.windows.showTracewise();
        const frmTracewise *tracewise = restarted.windows.tracewise();
        QCOMPARE(QRect(tracewise->pos(), tracewise->size()), opened);
    }

private:
    QString settingsFile() const { return m_settings->filePath(QStringLiteral("orvane.ini")); }

    // The frame the window system draws around a window here.
    static QMargins frame()
    {
        QWidget probe;
        probe.show();
        const QRect outer = probe.frameGeometry();
        const QRect inner = probe.geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }

    static void checkWindows(const QList<QWidget *> &windows)
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        for (QWidget *window : windows) {
            const QString name = window->objectName() + QLatin1Char(' ') + window->windowTitle();
            QVERIFY2(screen.contains(window->frameGeometry()),
                     qPrintable(name + QStringLiteral(" at %1,%2 %3x%4")
                                           .arg(window->frameGeometry().x())
                                           .arg(window->frameGeometry().y())
                                           .arg(window->frameGeometry().width())
                                           .arg(window->frameGeometry().height())));
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window);
            QVERIFY2(accessible, qPrintable(name));
            QVERIFY2(accessible->role() == QAccessible::Window ||
                         accessible->role() == QAccessible::Dialog,
                     qPrintable(name));
            QCOMPARE(accessible->text(QAccessible::Name), window->windowTitle());
        }
    }

    std::unique_ptr<QTemporaryDir> m_settings;
    std::unique_ptr<testsupport::TempDir> m_site;
};

int main(int argc, char *argv[])
{
    // A screen of 1,280 x 1,000 pixels with frames around its windows, at
    // display scale 2.
    QTemporaryDir screens;
    QFile config(screens.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write(R"({"windowFrameMargins": true, "screens": [{"name": "small", "x": 0, "y": 0,
        "width": 1280, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    WindowPlacesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_places_test.moc"
