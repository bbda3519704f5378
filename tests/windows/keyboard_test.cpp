// Every window driven from the keyboard alone, and seen through the
// accessibility interface as a screen reader sees it: the keys a person
// types, the roles, names and actions assistive technology relies on.
#include "app/app_state.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/codec.h"
#include "platform/ui/file_choosers.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tools/about_windows.h"
#include "tools/form2.h"
#include "tools/frm_about_pagelist.h"
#include "tools/frm_about_tracewise.h"
#include "tools/frm_pagelist.h"
#include "tools/frm_tracewise.h"
#include "tools/manual_texts.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using Shown = testsupport::ScriptedDialogs::Shown;

namespace {

// The title the main window is expected to show once removing the loaded entry has emptied the
// display.
const QString programTitle = QStringLiteral("Orvane Multi-Replacement Utility");

// The main window over a directory of a.htm, b.htm, c.htm and notes.txt.
struct Program
{
    // Its path() ends with a separator: path(name) appends file names straight to it, and the
    // constructors get it with the last character cut off.
    testsupport::TempDir dir;
    // Holds the settings file for the store, so recent-directory settings from one test never
    // reach another.
    QTemporaryDir config;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    std::unique_ptr<platform::RecentDirsStore> store;
    testsupport::QuietShell shell;
    // Declared last so it is destroyed first, while the state, dialogs, file services, store and
    // shell it was built on are still alive.
    std::unique_ptr<Form1> window;

    Program()
    {
        for (const char *name : {"a.htm", "b.htm", "c.htm", "notes.txt"})
            dir.write(name, std::string(name) + " text\r\n");
        // Built here rather than in the initialiser list because it needs a path inside config.
        store = std::make_unique<platform::RecentDirsStore>(config.filePath("orvane.ini"));
        window = std::make_unique<Form1>(state, dialogs, files, *store, shell);
        // Strips the trailing separator: a path like "/tmp/x/" is passed as "/tmp/x".
        window->dirList->setPath(dir.path().substr(0, dir.path().size() - 1));
        // Shown and activated so that key clicks and focus changes reach the window's widgets.
        window->show();
        window->activateWindow();
    }

    std::string path(const char *name) const { return dir.path() + name; }

    // Adds the named files from the keyboard: Tab from the drive list into
    // the file list, the arrow keys to the file, Enter.
    void addByKeyboard(const QStringList &names)
    {
        // Each name starts again from the drive list, so every addition begins with focus in the
        // same place whatever the previous Enter did.
        for (const QString &name : names) {
            window->drvList->setFocus();
            QTest::keyClick(window->drvList, Qt::Key_Tab);
            // Home makes the first row current. The loop stops on the matching row, on the last
            // row, or when nothing is current, so a name that is not listed leaves Enter acting on
            // the last row.
            QTest::keyClick(window->filList, Qt::Key_Home);
            while (window->filList->currentItem() &&
                   window->filList->currentItem()->text() != name &&
                   window->filList->currentRow() + 1 < window->filList->count())
                QTest::keyClick(window->filList, Qt::Key_Down);
            QTest::keyClick(window->filList, Qt::Key_Return);
        }
    }

    // The entry texts of lstSelected in row order, as the assertions compare them.
    QStringList entries() const
    {
        QStringList names;
        for (int i = 0; i < window->lstSelected->count(); ++i)
            names << window->lstSelected->item(i)->text();
        return names;
    }
};

QString accessibleName(QWidget *widget)
{
    // With no interface the name is empty, and an empty name is what the naming checks reject.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Every control a keyboard user can reach, in the windows' shown state.
QList<QWidget *> reachableControls(QWidget *window)
{
    QList<QWidget *> controls;
    // Skips separate windows, labels, widgets without Tab focus and widgets that would be hidden.
    // isVisibleTo means this also works on a window that has never been shown.
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (child->isWindow() || !child->isVisibleTo(window) ||
            !(child->focusPolicy() & Qt::TabFocus) || qobject_cast<QLabel *>(child))
            continue;
        controls << child;
    }
    return controls;
}

} // namespace

// Each slot builds its own windows, so no test depends on another's state, except for the about
// windows that cleanup closes.
class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void deleteRemovesTheChosenEntryAsADoubleClickDoes();
    void otherKeysInTheSelectionStillLoad();
    void tabLeavesTheDisplayAndCtrlTabTypesATab();
    void tabLeavesTheMapSoAnEmptyMapStaysEmpty();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void theFocusedListItemIsTheSelectedOne_data();
    void theFocusedListItemIsTheSelectedOne();
    void altMRunsTheMapEveryTime();
    void aboutWindowsAreDialogs_data();
    void aboutWindowsAreDialogs();
    void batchProcessFollowsAnAssistiveToggle();
    void accessKeysToggleTheMatchOptions_data();
    void accessKeysToggleTheMatchOptions();
    void everyControlHasAnAccessibleNameInEveryMode();
    void toolWindowControlsHaveAccessibleNames();
};

void KeyboardTest::cleanup()
{
    // Runs after every test function and every data row, so later topLevelWidgets searches never
    // find an about window left open by an earlier row.
    unloadAboutWindows();
}

void KeyboardTest::deleteRemovesTheChosenEntryAsADoubleClickDoes()
{
    // The same selection and display, then one removal by Delete and one by
    // a double-click: every effect the same.
    struct Outcome
    {
        QStringList entries;
        std::vector<std::string> files;
        QString counter;
        QString title;
        QString display;
        // The defaults make the early-return Outcome{} fail: its empty entries differ from {a.htm,
        // c.htm}.
        bool findEnabled = true;
        int currentRow = 0;
        qsizetype messages = 0;
    };
    // A fresh Program per run, so both removals start from the same selection and the same loaded
    // display.
    const auto removeB = [](const std::function<void(Program &)> &remove) {
        Program p;
        p.addByKeyboard(
            {QStringLiteral("a.htm"), QStringLiteral("b.htm"), QStringLiteral("c.htm")});
        p.window->lstSelected->setFocus();
        // Row 1 is b.htm. Return loads it into the display, which is expected to enable mnuFind
        // before the removal.
        p.window->lstSelected->setCurrentRow(1);
        QTest::keyClick(p.window->lstSelected, Qt::Key_Return);
        // If loading did not happen, there is nothing for the removal to clear. The default
        // Outcome is returned so the comparisons below fail.
        if (p.window->txtDisplay->toPlainText().isEmpty() || !p.window->mnuFind->isEnabled())
            return Outcome{};
        remove(p);
        // The slots without the directory, which differs between the runs.
        std::vector<std::string> files;
        // Empty slots are kept as they are; the others lose the temporary directory prefix, so
        // "/tmp/x/a.htm" becomes "a.htm".
        for (const std::string &slot : p.state.SelectedFiles)
            files.push_back(slot.empty() ? slot : slot.substr(p.dir.path().size()));
        return Outcome{p.entries(),
                       files,
                       p.window->lblCounter->text(),
                       p.window->windowTitle(),
                       p.window->txtDisplay->toPlainText(),
                       p.window->mnuFind->isEnabled(),
                       p.window->lstSelected->currentRow(),
                       p.dialogs.shown.size()};
    };
    const Outcome byKey = removeB([](Program &p) {
        p.window->lstSelected->setFocus();
        QTest::keyClick(p.window->lstSelected, Qt::Key_Delete);
    });
    const Outcome byMouse = removeB([](Program &p) {
        QListWidget *list = p.window->lstSelected;
        // The single click makes row 1 the chosen entry, then the double-click at the same point
        // removes it.
        const QPoint centre = list->visualItemRect(list->item(1)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    });

    QCOMPARE(byKey.entries, (QStringList{QStringLiteral("a.htm"), QStringLiteral("c.htm")}));
    QCOMPARE(byKey.counter, QStringLiteral("2"));
    QCOMPARE(byKey.title, programTitle);
    QCOMPARE(byKey.display, QString());
    QVERIFY(!byKey.findEnabled);
    // A current row of -1 means no entry is left current after the removal.
    QCOMPARE(byKey.currentRow, -1);
    QCOMPARE(byKey.messages, 0);
    QCOMPARE(byKey.files.size(), std::size_t{5});
    // After b.htm goes, a.htm and c.htm sit next to each other in the slots. Slot 0 and the two
    // last slots stay empty.
    QVERIFY(byKey.files == (std::vector<std::string>{"", "a.htm", "c.htm", "", ""}));

    QCOMPARE(byKey.entries, byMouse.entries);
    QVERIFY(byKey.files == byMouse.files);
    QCOMPARE(byKey.counter, byMouse.counter);
    QCOMPARE(byKey.title, byMouse.title);
    QCOMPARE(byKey.display, byMouse.display);
    QCOMPARE(byKey.findEnabled, byMouse.findEnabled);
    QCOMPARE(byKey.currentRow, byMouse.currentRow);
}

void KeyboardTest::otherKeysInTheSelectionStillLoad()
{
    Program p;
    p.addByKeyboard({QStringLiteral("a.htm"), QStringLiteral("b.htm")});
    QCOMPARE(p.entries(), (QStringList{QStringLiteral("a.htm"), QStringLiteral("b.htm")}));
    QListWidget *list = p.window->lstSelected;
    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    // The file was written as "a.htm text\r\n" and the display shows "a.htm text\n": the carriage
    // return does not appear.
    QCOMPARE(p.window->txtDisplay->toPlainText(), QStringLiteral("a.htm text\n"));
    // Cleared so that the next comparison proves X loaded b.htm, rather than finding text left
    // from the first load.
    p.window->txtDisplay->clear();
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_X);
    QCOMPARE(p.window->txtDisplay->toPlainText(), QStringLiteral("b.htm text\n"));
    // Delete with nothing chosen removes nothing.
    list->setCurrentRow(-1);
    list->clearSelection();
    // With no current row and no selection, Delete has no entry to act on.
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(p.entries().size(), 2);
    QVERIFY(p.dialogs.shown.isEmpty());
}

void KeyboardTest::tabLeavesTheDisplayAndCtrlTabTypesATab()
{
    Program p;
    // Tab and Shift+Tab only move focus within an active window, so the test waits for activation
    // first.
    QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
    QPlainTextEdit *display = p.window->txtDisplay;
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        display->setFocus();
        QVERIFY(display->hasFocus());
        // Shift+Tab is sent as Key_Backtab with the Shift modifier. The empty-text check shows
        // that neither key inserted a tab.
        QTest::keyClick(display, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY2(!display->hasFocus(), key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        QCOMPARE(display->toPlainText(), QString());
    }
    // Shift+Tab goes back to the control before it, Tab on to the next.
    display->setFocus();
    QTest::keyClick(display, Qt::Key_Backtab, Qt::ShiftModifier);
    // cmdExit is the control just before the display in the tab order.
    QCOMPARE(QApplication::focusWidget(), p.window->cmdExit);

    display->setFocus();
    QTest::keyClicks(display, QStringLiteral("ab"));
    // Ctrl+Tab types a literal tab between "ab" and "c", giving "ab\tc", and focus stays in the
    // display.
    QTest::keyClick(display, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClicks(display, QStringLiteral("c"));
    QCOMPARE(display->toPlainText(), QStringLiteral("ab\tc"));
    QVERIFY(display->hasFocus());
}

void KeyboardTest::tabLeavesTheMapSoAnEmptyMapStaysEmpty()
{
    testsupport::TempDir dir;
    platform::PosixFileServices files;
    testsupport::ScriptedDialogs dialogs;
    AppState state;
    // Opens on an empty temporary directory, with the trailing separator stripped.
    frmTracewise window(state, dialogs, files, dir.path().substr(0, dir.path().size() - 1));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.txtMap->setFocus();
    QTest::keyClick(window.txtMap, Qt::Key_Tab);
    QVERIFY(!window.txtMap->hasFocus());
    // An empty document confirms that Tab moved focus without inserting a character.
    QVERIFY(window.txtMap->document()->isEmpty());
    // Save As still sees an empty map.
    window.mnuSaveAs->trigger();
    // Exactly one message: Save As refuses an empty map rather than asking for a file.
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].text,
             QStringLiteral("Map a web-site first, then you can save the results !"));
    window.txtMap->setFocus();
    QTest::keyClick(window.txtMap, Qt::Key_Tab, Qt::ControlModifier);
    // Ctrl+Tab is how a tab character gets into the map: the box then holds just "\t".
    QCOMPARE(window.txtMap->toPlainText(), QStringLiteral("\t"));
}

void KeyboardTest::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("key");
    // Four windows times two keys gives eight rows. The keypad Enter rows need the KeypadModifier
    // chosen below.
    for (const char *window : {"Form1", "frmPagelist", "frmTracewise", "Form2"}) {
        QTest::addRow("%s Return", window) << QString::fromLatin1(window) << int(Qt::Key_Return);
        QTest::addRow("%s keypad Enter", window)
            << QString::fromLatin1(window) << int(Qt::Key_Enter);
    }
}

void KeyboardTest::enterPressesTheFocusedButton()
{
    QFETCH(QString, window);
    QFETCH(int, key);
    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;

    // Form2 is opened by showForm2 and found among the top-level widgets. Enter on Command1 is
    // expected to close it.
    if (window == QLatin1String("Form2")) {
        showForm2();
        Form2 *about = nullptr;
        // A visible Form2 is taken, so a hidden instance does not satisfy the search.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<Form2 *>(top); form && form->isVisible())
                about = form;
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowExposed(about));
        about->Command1->setFocus();
        QTest::keyClick(about->Command1, Qt::Key(key), modifiers);
        QVERIFY(!about->isVisible());
        return;
    }

    Program p;
    // Declared after p, so the tool window is destroyed before the dialogs and file services it
    // was given.
    std::unique_ptr<QWidget> tool;
    QPushButton *button = nullptr;
    QString expected;
    if (window == QLatin1String("Form1")) {
        button = p.window->cmdReplace;
        expected = QStringLiteral("What do you want to replace ?");
    } else if (window == QLatin1String("frmPagelist")) {
        auto *pagelist = new frmPagelist(p.dialogs, p.files, p.window->directoryPath());
        tool.reset(pagelist);
        // With the extension field emptied, pressing cmdLink asks for the missing file type
        // instead of running.
        pagelist->txtExt->clear();
        button = pagelist->cmdLink;
        expected = QStringLiteral("What type of files do you want to work with ?");
    } else {
        auto *tracewise = new frmTracewise(p.state, p.dialogs, p.files, p.window->directoryPath());
        tool.reset(tracewise);
        tracewise->txtExtension->clear();
        button = tracewise->cmdMap;
        expected = QStringLiteral("What file types do you want to map ?");
    }
    // Either the tool window or, for Form1, the main window receives the key.
    QWidget *shown = tool ? tool.get() : p.window.get();
    shown->show();
    shown->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shown));
    button->setFocus();
    QTest::keyClick(button, Qt::Key(key), modifiers);
    // One prompt shows that Enter pressed the focused button exactly once.
    QCOMPARE(p.dialogs.shown.size(), 1);
    QCOMPARE(p.dialogs.shown[0].text, expected);
}

void KeyboardTest::theFocusedListItemIsTheSelectedOne_data()
{
    QTest::addColumn<int>("key"); // 0: Enter right after Tab
    QTest::addColumn<QString>("added");
    // Tab alone is expected to put the focus, and the selection, on the first file, a.htm. End
    // moves both to the last, notes.txt.
    QTest::newRow("Tab, Enter") << 0 << QStringLiteral("a.htm");
    QTest::newRow("Tab, Home, Enter") << int(Qt::Key_Home) << QStringLiteral("a.htm");
    QTest::newRow("Tab, End, Enter") << int(Qt::Key_End) << QStringLiteral("notes.txt");
}

void KeyboardTest::theFocusedListItemIsTheSelectedOne()
{
    QFETCH(int, key);
    QFETCH(QString, added);
    Program p;
    QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
    p.window->drvList->setFocus();
    QTest::keyClick(p.window->drvList, Qt::Key_Tab);
    // Tab from the drive list must land in the file list itself.
    QCOMPARE(QApplication::focusWidget(), p.window->filList);
    if (key != 0)
        QTest::keyClick(p.window->filList, Qt::Key(key));
    // What is marked is what the list reports as chosen.
    QVERIFY(p.window->filList->currentItem());
    QVERIFY(p.window->filList->currentItem()->isSelected());
    QTest::keyClick(p.window->filList, Qt::Key_Return);
    QCOMPARE(p.entries(), QStringList{added});

    // The same in the selection list: Tab into it, Enter loads the entry
    // that shows the focus.
    p.window->filList->setFocus();
    QTest::keyClick(p.window->filList, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), p.window->lstSelected);
    QVERIFY(p.window->lstSelected->currentItem());
    QVERIFY(p.window->lstSelected->currentItem()->isSelected());
    QTest::keyClick(p.window->lstSelected, Qt::Key_Return);
    // The loaded text is the file's content, for example "notes.txt text\n" in the End row.
    QCOMPARE(p.window->txtDisplay->toPlainText(), added + QStringLiteral(" text\n"));
}

void KeyboardTest::altMRunsTheMapEveryTime()
{
    testsupport::TempDir dir;
    // One file with one link, so each run of the map reports "1 links were found in 1 files."
    dir.write("a.htm", "<a href=x>\r\n");
    platform::PosixFileServices files;
    testsupport::ScriptedDialogs dialogs;
    AppState state;
    frmTracewise window(state, dialogs, files, dir.path().substr(0, dir.path().size() - 1));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // From every kind of control: a text box that would type the letter, the
    // lists, the map, a button.
    const QList<QWidget *> from = {window.txtExtension, window.filMap, window.txtMap, window.dirMap,
                                   window.cmdCancel};
    for (QWidget *widget : from) {
        widget->setFocus();
        QVERIFY(widget->hasFocus());
        // The key goes to whichever widget actually holds focus, the way a real key press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
    }
    // One report per press: Alt+M ran the map from every one of the five controls.
    QCOMPARE(dialogs.shown.size(), from.size());
    for (const Shown &shown : std::as_const(dialogs.shown))
        QVERIFY2(shown.text.startsWith(QStringLiteral("1 links were found in 1 files.")),
                 qPrintable(shown.text));
    // The extension box still holds "*.htm", showing that Alt+M never typed an M into it.
    QCOMPARE(window.txtExtension->text(), QStringLiteral("*.htm"));
    window.takeMapIntoBox();
    // Five runs, yet the map holds the a.htm line once: each run replaces the previous result
    // instead of appending to it.
    QCOMPARE(window.txtMap->toPlainText().count(QStringLiteral("a.htm: x")), 1);

    // The manual stays on its menu, also for the keyboard: Alt alone moves
    // into the menu bar, the arrows to Manual, Return opens it.
    window.txtExtension->setFocus();
    // Alt pressed alone activates the menu bar.
    QTest::keyClick(window.txtExtension, Qt::Key_Alt, Qt::AltModifier);
    QMenuBar *bar = window.menuBar();
    // Retried because the menu bar's activation can settle after the key event.
    QTRY_VERIFY(bar->activeAction());
    // Bounded at eight presses, so a menu bar without mnuManual ends the loop and fails the
    // comparison that follows.
    for (int i = 0; i < 8 && bar->activeAction() != window.mnuManual; ++i)
        QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(bar->activeAction(), window.mnuManual);
    QTest::keyClick(bar, Qt::Key_Return);
    // Opening the manual adds exactly one more message.
    QCOMPARE(dialogs.shown.size(), from.size() + 1);
    QCOMPARE(dialogs.shown.last().text, tracewiseManualText());
}

void KeyboardTest::aboutWindowsAreDialogs_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Form2") << QStringLiteral("Form2");
    QTest::newRow("frmAboutPagelist") << QStringLiteral("frmAboutPagelist");
    QTest::newRow("frmAboutTracewise") << QStringLiteral("frmAboutTracewise");
}

void KeyboardTest::aboutWindowsAreDialogs()
{
    QFETCH(QString, name);
    // Each row opens one about window through its own function, then finds it among the top-level
    // widgets by objectName.
    if (name == QLatin1String("Form2"))
        showForm2();
    else if (name == QLatin1String("frmAboutPagelist"))
        showAboutPagelist();
    else
        showAboutTracewise();
    QWidget *about = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == name && top->isVisible())
            about = top;
    QVERIFY(about);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(about);
    QVERIFY(iface);
    // Either role passes. On failure the role's number is printed.
    QVERIFY2(iface->role() == QAccessible::Dialog || iface->role() == QAccessible::Window,
             qPrintable(QString::number(iface->role())));
    QCOMPARE(iface->text(QAccessible::Name), about->windowTitle());
    // The application lists it among its windows.
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    bool listed = false;
    for (int i = 0; i < application->childCount(); ++i)
        listed = listed || application->child(i)->object() == about;
    QVERIFY(listed);
}

void KeyboardTest::batchProcessFollowsAnAssistiveToggle()
{
    Program p;
    // Check1 is driven through its accessibility action rather than by click, the way assistive
    // technology toggles it.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(p.window->Check1);
    QVERIFY(iface && iface->actionInterface());
    QVERIFY(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));

    // Toggling on is expected to show lblDir, check optDir, hide lstSelected and narrow the file
    // list's pattern to "*.htm*".
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(p.window->Check1->isChecked());
    QVERIFY(!p.window->lblDir->isHidden());
    QVERIFY(p.window->optDir->isChecked());
    QVERIFY(p.window->lstSelected->isHidden());
    QCOMPARE(p.window->filList->pattern(), QStringLiteral("*.htm*"));

    // A second toggle reverses the change: lstSelected returns and the pattern goes back to "*.*".
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!p.window->Check1->isChecked());
    QVERIFY(p.window->lblDir->isHidden());
    QVERIFY(!p.window->lstSelected->isHidden());
    QCOMPARE(p.window->filList->pattern(), QStringLiteral("*.*"));

    // Space and a click still switch it once each.
    p.window->Check1->setFocus();
    // Space turns Check1 on, hiding the list. The click turns it off again, restoring the "*.*"
    // pattern.
    QTest::keyClick(p.window->Check1, Qt::Key_Space);
    QVERIFY(p.window->lstSelected->isHidden());
    p.window->Check1->click();
    QVERIFY(!p.window->lstSelected->isHidden());
    QCOMPARE(p.window->filList->pattern(), QStringLiteral("*.*"));
}

void KeyboardTest::accessKeysToggleTheMatchOptions_data()
{
    QTest::addColumn<bool>("search");
    QTest::newRow("Replace mode") << false;
    QTest::newRow("Search mode") << true;
}

// Alt and the underlined letter toggle each option from wherever the focus
// is, a text box included, which must not take the letter; the key of an
// option out of play (Keep Case under a regular expression, or in a search)
// changes nothing. Each option is named for a screen reader as it reads.
void KeyboardTest::accessKeysToggleTheMatchOptions()
{
    QFETCH(bool, search);
    Program p;
    Form1 &w = *p.window;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // In the search row, mnuDirsir is triggered first so every key is tried in search mode.
    if (search)
        w.mnuDirsir->trigger();
    // Text in the replace box lets the check near the end prove no access-key letter was typed
    // into it.
    w.txtOld->setText(QStringLiteral("old"));
    const auto press = [](QWidget *from, Qt::Key key) {
        from->setFocus();
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    };
    // A button's access key clicks it a moment later; a key that does
    // nothing is shown to have done nothing once a later key's click came.
    const auto pressedInVain = [&](QWidget *from, Qt::Key key) {
        press(from, key);
        // Read after the first key's click would have landed, so Whole Word's change marks the
        // moment to compare.
        const bool before = w.chkWholeWord->isChecked();
        press(from, Qt::Key_W);
        QTRY_VERIFY(w.chkWholeWord->isChecked() != before);
    };
    const struct
    {
        QCheckBox *box;
        Qt::Key key;
        const char *name;
    } options[] = {{w.chkKeepCase, Qt::Key_K, "Keep Case"},
                   {w.chkWholeWord, Qt::Key_W, "Whole Word"},
                   {w.chkRegex, Qt::Key_E, "Regular Expression"}};
    for (const auto &option : options) {
        QCOMPARE(accessibleName(option.box), QString::fromLatin1(option.name));
        // A text box, a list and a button: each option's key is tried from all three.
        for (QWidget *from :
             std::initializer_list<QWidget *>{w.txtOld, w.lstSelected, w.cmdReplace}) {
            const bool before = option.box->isChecked();
            // In search mode Keep Case's key must change nothing, so its checked state is compared
            // instead of waited on.
            if (search && option.box == w.chkKeepCase) {
                pressedInVain(from, option.key);
                QCOMPARE(option.box->isChecked(), before);
                continue;
            }
            press(from, option.key);
            // Retried because an access key's click arrives a moment after the key press.
            QTRY_VERIFY2(option.box->isChecked() != before,
                         qPrintable(QLatin1String(option.name) + QLatin1String(" from ") +
                                    from->objectName()));
        }
    }
    QCOMPARE(w.txtOld->text(), QStringLiteral("old"));
    // No message appeared, so no key pressed a button such as cmdReplace.
    QCOMPARE(p.dialogs.shown.size(), 0);
    if (search)
        return;
    // Three presses of each: Keep Case was ticked until the regular
    // expression took its place; under it, Keep Case's key is spent on
    // nothing.
    QVERIFY(w.chkRegex->isChecked());
    QVERIFY(!w.chkKeepCase->isChecked());
    QVERIFY(!w.chkKeepCase->isEnabled());
    // With Keep Case disabled under the regular expression, K changes nothing.
    pressedInVain(w.txtOld, Qt::Key_K);
    QVERIFY(!w.chkKeepCase->isChecked());
    // Turning the regular expression off makes Keep Case usable again, and K then ticks it.
    press(w.txtOld, Qt::Key_E);
    QTRY_VERIFY(!w.chkRegex->isChecked());
    press(w.txtOld, Qt::Key_K);
    QTRY_VERIFY(w.chkKeepCase->isChecked());
    QCOMPARE(w.txtOld->text(), QStringLiteral("old"));
}

void KeyboardTest::everyControlHasAnAccessibleNameInEveryMode()
{
    Program p;
    // Checks every reachable control of the main window, naming the control and mode of any that
    // lacks a name.
    const auto check = [&p](const char *mode) {
        for (QWidget *control : reachableControls(p.window.get()))
            QVERIFY2(
                !accessibleName(control).isEmpty(),
                qPrintable(
                    QStringLiteral("%1 in %2").arg(control->objectName(), QLatin1String(mode))));
    };
    check("Replace mode");
    // The modes build on each other: batch, then search on top of it, then the state after
    // cmdExit's click.
    p.window->Check1->click();
    check("Batch mode");
    p.window->mnuDirsir->trigger();
    check("Search mode");
    p.window->cmdExit->click();
    check("after Cancel");
    // Two exact names: optDir and txtOld are checked for the text a screen reader announces.
    QCOMPARE(accessibleName(p.window->optDir), QStringLiteral("Directory - wide"));
    QCOMPARE(accessibleName(p.window->txtOld), QStringLiteral("Replace"));
}

void KeyboardTest::toolWindowControlsHaveAccessibleNames()
{
    testsupport::TempDir dir;
    platform::PosixFileServices files;
    testsupport::ScriptedDialogs dialogs;
    AppState state;
    const std::string start = dir.path().substr(0, dir.path().size() - 1);
    // The tool windows are never shown. reachableControls still finds their controls through
    // isVisibleTo.
    frmPagelist pagelist(dialogs, files, start);
    frmTracewise tracewise(state, dialogs, files, start);
    showForm2();
    QList<QWidget *> windows = {&pagelist, &tracewise};
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<Form2 *>(top) && top->isVisible())
            windows << top;
    // Exactly three windows: the page list, the trace window and one visible Form2.
    QCOMPARE(windows.size(), 3);
    for (QWidget *window : windows)
        for (QWidget *control : reachableControls(window))
            QVERIFY2(!accessibleName(control).isEmpty(),
                     qPrintable(window->objectName() + QLatin1Char('.') + control->objectName()));
}

// QTEST_MAIN creates the QApplication and runs every private slot. The moc include is needed
// because the Q_OBJECT class lives in this file.
QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
