// Every control whose caption does not say what it does explains itself to a
// pointer resting on it.
#include "app/app_state.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/frm_pagelist.h"
#include "tools/frm_tracewise.h"

#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

class ToolTipsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row names one window by its object name and lists the controls in it whose captions
    // alone do not tell what they do. The name must equal the window's objectName() for the lookup
    // below to find it.
    void uncaptionedControlsHaveToolTips_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("controls");
        QTest::newRow("main") << "Form1"
                              << QStringList{"drvList", "dirList",   "filList", "lstSelected",
                                             "optCont", "optNCont",  "chkCase", "Check1",
                                             "optDir",  "optTree",   "txtExt",  "txtOld",
                                             "txtNew",  "txtDisplay"};
        QTest::newRow("Tracewise")
            << "frmTracewise" << QStringList{"drvMap",       "dirMap",  "filMap", "txtExtension",
                                             "optDirectory", "optTree", "txtMap"};
        QTest::newRow("Pagelist") << "frmPagelist"
                                  << QStringList{"drvList", "dirList",   "filList",
                                                 "txtExt",  "txtSaveAs", "txtTitle"};
    }

    void uncaptionedControlsHaveToolTips()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, controls);
        // The recent-directories store writes its ini file here, and both tool windows take this
        // directory as their start path, so no row touches the user's files.
        QTemporaryDir config;
        AppState state;
        testsupport::ScriptedDialogs dialogs;
        platform::PosixFileServices files;
        platform::RecentDirsStore store(config.filePath(QStringLiteral("orvane.ini")));
        testsupport::QuietShell shell;
        Form1 form1(state, dialogs, files, store, shell);
        frmTracewise tracewise(state, dialogs, files, config.path().toStdString());
        frmPagelist pagelist(dialogs, files, config.path().toStdString());
        // All three windows are built in every row, though only one is checked. The loop keeps the
        // one whose object name equals the row's, and the QVERIFY after it fails the row if none
        // does.
        const QWidget *const windows[] = {&form1, &tracewise, &pagelist};
        const QWidget *shown = nullptr;
        for (const QWidget *candidate : windows)
            if (candidate->objectName() == window)
                shown = candidate;
        QVERIFY(shown);
        for (const QString &name : controls) {
            // findChild searches every descendant, so a control inside a frame is found too. A
            // missing control or an empty tip fails with the control's name in the message.
            const auto *control = shown->findChild<QWidget *>(name);
            QVERIFY2(control, qPrintable(name));
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(name));
            // Shown as the plain text it is.
            QVERIFY2(!Qt::mightBeRichText(control->toolTip()), qPrintable(name));
        }
    }
};

QTEST_MAIN(ToolTipsTest)
#include "tool_tips_test.moc"
