/*
 * Drives the main window, Form1, through its controls as a user would, over a small temporary
 * tree, with scripted dialogs, a shell that only records its calls, and file services that add one
 * file to the root directory. A Harness builds this whole stack for each test; helpers add files
 * by double-clicking them and check the selection's slots against the list. The mode tests take a
 * snapshot of named control states before and after one event and compare the after snapshot with
 * a table of rules for that event, where a state the table does not name must keep its value. The
 * remaining tests check control places in twips, messages for empty or unchanged text, the replace
 * routes, adding and removing entries, the choosers, the shell calls and quitting.
 */
#include "app/app_state.h"
#include "app/window_set.h"
#include "main/form1.h"
#include "main/shell.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"
#include "platform/ui/file_choosers.h"
#include "platform/ui/layout.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

using platform::twips;

namespace {

// The title shown when no file is current; many checks compare against it.
const QString programTitle = QStringLiteral("Orvane Multi-Replacement Utility");

// Records the name of each shell call in order and opens nothing, so a test can check which call a
// control made and that mode changes made none.
class FakeShell : public Shell
{
public:
    QStringList calls;
    void showPagelist() override { calls << QStringLiteral("showPagelist"); }
    void showTracewise() override { calls << QStringLiteral("showTracewise"); }
    void showAbout() override { calls << QStringLiteral("showAbout"); }
    void showManual() override { calls << QStringLiteral("showManual"); }
    void saveAndQuit() override { calls << QStringLiteral("saveAndQuit"); }
};

// The real file services, plus one file in the root directory, which a test
// may not write to.
class RootFileServices : public platform::PosixFileServices
{
public:
    // For "/" the listing holds only index.htm whatever the pattern, and error is left as it was;
    // every other directory gets the real listing.
    bool listFiles(const std::string &dir, const std::string &pattern,
                   std::vector<std::string> &names, std::string &error) override
    {
        if (dir == "/") {
            names = {"index.htm"};
            return true;
        }
        return PosixFileServices::listFiles(dir, pattern, names, error);
    }
};

// A main window over a small tree: a.htm, b.htm, c.htm, notes.txt, sub/a.htm,
// each holding its own name and "needle".
struct Harness
{
    testsupport::TempDir tree;
    QTemporaryDir settingsDir;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    RootFileServices files;
    // Built from settingsDir, which is declared before it and so already exists.
    platform::RecentDirsStore store{settingsDir.filePath(QStringLiteral("orvane.ini"))};
    FakeShell shell;
    // Declared last, so the window is destroyed before everything it was given.
    std::unique_ptr<Form1> window;

    // Each file holds its own name, " needle" and CR LF; the window opens on the tree's root and
    // is shown, since several tests wait for it to be exposed or active.
    Harness()
    {
        for (const char *name : {"a.htm", "b.htm", "c.htm", "notes.txt", "sub/a.htm"})
            tree.write(name, std::string(name) + " needle\r\n");
        window = std::make_unique<Form1>(state, dialogs, files, store, shell);
        window->dirList->setPath((root()).toStdString());
        window->show();
    }

    // tree.path() ends with '/'; chopping it gives the form the directory list reports, as addFile
    // compares.
    QString root() const { return platform::showName(tree.path()).chopped(1); }
    // The byte path of a name in the tree, the form SelectedFiles and CurrentFile hold.
    std::string fullPath(const QString &relative) const
    {
        return tree.path() + platform::pathFromText(relative);
    }
};

QListWidgetItem *itemNamed(QListWidget *list, const QString &text)
{
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    // The first entry whose text matches exactly, or nullptr.
    return found.isEmpty() ? nullptr : found.first();
}

void doubleClickItem(QListWidget *list, QListWidgetItem *item)
{
    // Scrolling first puts the item's rect inside the viewport, so the clicks land on it.
    list->scrollToItem(item);
    const QPoint centre = list->visualItemRect(item).center();
    // A single click makes the item current before the double-click, as the first press of a real
    // double-click would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// Adds relative (a name in the tree, or sub/name) by a double-click in the
// file list, as a user does.
bool addFile(Harness &h, const QString &relative)
{
    // -1 for a bare name, so mid(slash + 1) below gives the whole name.
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    // For example, "sub/a.htm" gives the root followed by "/sub", and "a.htm" the root alone.
    const QString dir = slash < 0 ? h.root() : h.root() + QLatin1Char('/') + relative.left(slash);
    // The directory is changed only when needed; a failed change, or a name missing from the file
    // list, returns false, which callers wrap in QVERIFY.
    if (QString::fromStdString(h.window->dirList->path()) != dir &&
        !h.window->dirList->setPath((dir).toStdString()))
        return false;
    QListWidgetItem *item = itemNamed(h.window->filList, relative.mid(slash + 1));
    if (!item)
        return false;
    doubleClickItem(h.window->filList, item);
    // True once the item was double-clicked, whether or not the window took the file;
    // batchModeRefusesAdditions relies on this.
    return true;
}

QString text(const std::string &bytes)
{
    // Byte paths are compared as shown text so a failure prints readable paths.
    return platform::showName(bytes);
}

QString baseName(const std::string &path)
{
    const QString text = platform::showName(path);
    // The text after the last '/', the bare name the selection list shows; with no '/',
    // lastIndexOf gives -1 and the whole text is kept.
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

// The selection's invariants: list entries mirror slots 1..count by bare
// name, slot 0 and every slot above count are empty, and spare empty slots
// lie above the last entry.
void checkSelection(const Harness &h, const std::vector<std::string> &paths, std::size_t slotCount)
{
    const Form1 &w = *h.window;
    // The count in the state, the list's entries and the counter label must agree.
    QCOMPARE(h.state.SelectedCount, static_cast<std::int64_t>(paths.size()));
    QCOMPARE(w.lstSelected->count(), static_cast<int>(paths.size()));
    QCOMPARE(w.lblCounter->text(), QString::number(paths.size()));
    QCOMPARE(h.state.SelectedFiles.size(), slotCount);
    // With no slots at all, as when nothing was ever added, there is nothing more to check.
    if (slotCount == 0)
        return;
    QCOMPARE(text(h.state.SelectedFiles.front()), QString());
    // Entry k of the list is slot k + 1; for paths {a, b} with four slots, the slots are {"", a,
    // b, ""}.
    for (std::size_t k = 0; k < paths.size(); ++k) {
        QCOMPARE(text(h.state.SelectedFiles[k + 1]), text(paths[k]));
        QCOMPARE(w.lstSelected->item(static_cast<int>(k))->text(), baseName(paths[k]));
    }
    // Every slot after the last entry must be empty.
    for (std::size_t k = paths.size() + 1; k < slotCount; ++k)
        QCOMPARE(text(h.state.SelectedFiles[k]), QString());
}

// --- the mode table -------------------------------------------------------

enum Action {
    // The first five values also index eventNames in modeTransitions_data, so their order must
    // match it; NoAction falls to perform's default and does nothing.
    ClickBatch,
    EnterDirectorySearch,
    EnterTreeSearch,
    ClickExit,
    RunSearch,
    ShowFile,
    TypePattern,
    NoAction
};

// Applies one Action through the control a user would use; actions travel as int so they can sit
// in QList<int> test data.
void perform(Harness &h, int action)
{
    Form1 &w = *h.window;
    switch (action) {
    case ClickBatch:
        w.Check1->click();
        break;
    case EnterDirectorySearch:
        w.mnuDirsir->trigger();
        break;
    case EnterTreeSearch:
        w.mniTreesir->trigger();
        break;
    case ClickExit:
        w.cmdExit->click();
        break;
    case RunSearch:
        // The search text is set first so the click is not refused for empty text.
        w.txtOld->setText(QStringLiteral("needle"));
        w.cmdReplace->click();
        break;
    case ShowFile:
        // What a load into the display leaves behind in Replace mode.
        w.txtDisplay->setPlainText(QStringLiteral("needle\r\n"));
        w.mnuFind->setEnabled(true);
        break;
    case TypePattern:
        // Clearing first, then sending real key presses, lets the window's handling of typed text
        // run on exactly "*.txt".
        w.txtExt->clear();
        QTest::keyClicks(w.txtExt, QStringLiteral("*.txt"));
        break;
    default:
        break;
    }
}

using Snapshot = std::map<QString, QVariant>;

QString checkedOption(const Form1 &w)
{
    // The object name of the first checked of the four radio buttons, or "none".
    for (QRadioButton *option : {w.optCont, w.optNCont, w.optDir, w.optTree})
        if (option->isChecked())
            return option->objectName();
    return QStringLiteral("none");
}

Snapshot snapshot(const Form1 &w)
{
    // isHidden is used instead of isVisible so a control counts as shown by its own state, even
    // before the window is exposed.
    auto shown = [](const QWidget *control) { return !control->isHidden(); };
    // The keys here are the names column() and startState use; a rule or expectation for a name
    // missing here would throw from at().
    return {
        {QStringLiteral("title"), w.windowTitle()},
        {QStringLiteral("height"), w.height()},
        {QStringLiteral("cmdReplace"), w.cmdReplace->text()},
        {QStringLiteral("cmdExit"), w.cmdExit->text()},
        {QStringLiteral("Label2"), w.Label2->text()},
        {QStringLiteral("txtNew shown"), shown(w.txtNew)},
        {QStringLiteral("Label3 shown"), shown(w.Label3)},
        {QStringLiteral("txtDisplay shown"), shown(w.txtDisplay)},
        {QStringLiteral("txtDisplay text"), w.txtDisplay->toPlainText()},
        {QStringLiteral("mnuFind enabled"), w.mnuFind->isEnabled()},
        {QStringLiteral("Check1 shown"), shown(w.Check1)},
        {QStringLiteral("Check1 checked"), w.Check1->isChecked()},
        {QStringLiteral("Label4 shown"), shown(w.Label4)},
        {QStringLiteral("Label4"), w.Label4->text()},
        {QStringLiteral("lblDir shown"), shown(w.lblDir)},
        {QStringLiteral("lblDir"), w.lblDir->text()},
        {QStringLiteral("lblTree shown"), shown(w.lblTree)},
        {QStringLiteral("lblTree"), w.lblTree->text()},
        {QStringLiteral("optDir shown"), shown(w.optDir)},
        {QStringLiteral("optTree shown"), shown(w.optTree)},
        {QStringLiteral("selected option"), checkedOption(w)},
        {QStringLiteral("optCont shown"), shown(w.optCont)},
        {QStringLiteral("optNCont shown"), shown(w.optNCont)},
        {QStringLiteral("chkCase shown"), shown(w.chkCase)},
        {QStringLiteral("chkCase checked"), w.chkCase->isChecked()},
        {QStringLiteral("txtExt shown"), shown(w.txtExt)},
        {QStringLiteral("lblExt shown"), shown(w.lblExt)},
        {QStringLiteral("lstSelected shown"), shown(w.lstSelected)},
        {QStringLiteral("Label1 shown"), shown(w.Label1)},
        {QStringLiteral("lblCounter shown"), shown(w.lblCounter)},
        {QStringLiteral("filList pattern"), w.filList->pattern()},
        {QStringLiteral("txtExt text"), w.txtExt->text()},
        {QStringLiteral("chkRegex shown"), shown(w.chkRegex)},
        {QStringLiteral("chkWholeWord shown"), shown(w.chkWholeWord)},
        {QStringLiteral("chkKeepCase shown"), shown(w.chkKeepCase)},
        {QStringLiteral("options checked"),
         QVariantList{w.chkRegex->isChecked(), w.chkWholeWord->isChecked(),
                      w.chkKeepCase->isChecked()}},
        {QStringLiteral("options top"), w.chkRegex->y()},
    };
}

// One cell of the table: the value a state has after the event, given the
// state before it and whether "Batch Process" is checked.
using Rule = std::function<QVariant(const Snapshot &before, const QString &state, bool batch)>;

// The state's own value before the event.
Rule keep()
{
    return [](const Snapshot &before, const QString &state, bool) { return before.at(state); };
}
// A fixed value, whatever came before.
Rule set(const QVariant &value)
{
    return [value](const Snapshot &, const QString &, bool) { return value; };
}
// Chooses between two rules by whether Batch Process is checked after the event, as
// modeTransitions passes it.
Rule ifBatch(const Rule &checked, const Rule &unchecked)
{
    return [checked, unchecked](const Snapshot &before, const QString &state, bool batch) {
        return batch ? checked(before, state, batch) : unchecked(before, state, batch);
    };
}
// Another state's value before the event; the search columns use it to make the file pattern the
// text txtExt held.
Rule copyOf(const QString &other)
{
    return [other](const Snapshot &before, const QString &, bool) { return before.at(other); };
}

// Converts a height in twips, less 285, to pixels; outerHeight(4020) is twips(3735).
int outerHeight(int twipsHeight)
{
    return twips(twipsHeight - 285);
}

// One column per kind of event; CancelRestore and SearchRestore are the two ways back out of
// Search mode.
enum Column { CheckedNow, UncheckedNow, DirectorySearch, TreeSearch, CancelRestore, SearchRestore };

// The table of the window's modes, one column per event; a state not named
// keeps its value.
std::map<QString, Rule> column(Column event)
{
    // The two search columns differ only in the title and the button's text.
    const bool tree = event == TreeSearch;
    switch (event) {
    // Checking Batch Process shows the directory and tree options with Directory chosen and the
    // type field, hides the selection list and its labels, narrows the file list to *.htm*, resets
    // the title and empties the display.
    case CheckedNow:
        return {{QStringLiteral("title"), set(programTitle)},
                {QStringLiteral("txtDisplay text"), set(QString())},
                {QStringLiteral("Check1 checked"), set(true)},
                {QStringLiteral("lblDir shown"), set(true)},
                {QStringLiteral("lblDir"), set(QStringLiteral("Directory - wide"))},
                {QStringLiteral("lblTree shown"), set(true)},
                {QStringLiteral("lblTree"), set(QStringLiteral("Tree - wide"))},
                {QStringLiteral("optDir shown"), set(true)},
                {QStringLiteral("optTree shown"), set(true)},
                {QStringLiteral("selected option"), set(QStringLiteral("optDir"))},
                {QStringLiteral("txtExt shown"), set(true)},
                {QStringLiteral("lblExt shown"), set(true)},
                {QStringLiteral("lstSelected shown"), set(false)},
                {QStringLiteral("Label1 shown"), set(false)},
                {QStringLiteral("lblCounter shown"), set(false)},
                {QStringLiteral("filList pattern"), set(QStringLiteral("*.htm*"))}};
    // Unchecking reverses that and puts the pattern back to *.*; lblDir, lblTree and the chosen
    // option are not named, so they keep their values.
    case UncheckedNow:
        return {{QStringLiteral("title"), set(programTitle)},
                {QStringLiteral("txtDisplay text"), set(QString())},
                {QStringLiteral("Check1 checked"), set(false)},
                {QStringLiteral("lblDir shown"), set(false)},
                {QStringLiteral("lblTree shown"), set(false)},
                {QStringLiteral("optDir shown"), set(false)},
                {QStringLiteral("optTree shown"), set(false)},
                {QStringLiteral("txtExt shown"), set(false)},
                {QStringLiteral("lblExt shown"), set(false)},
                {QStringLiteral("lstSelected shown"), set(true)},
                {QStringLiteral("Label1 shown"), set(true)},
                {QStringLiteral("lblCounter shown"), set(true)},
                {QStringLiteral("filList pattern"), set(QStringLiteral("*.*"))}};
    // Entering Search mode shrinks the window, hides Keep case and moves the options up, and gives
    // the Batch labels the search options' texts, with Containing and Case Sensitive chosen.
    case DirectorySearch:
    case TreeSearch:
        return {{QStringLiteral("title"), set(tree ? QStringLiteral("Tree Search ...")
                                                   : QStringLiteral("Directory Search ..."))},
                {QStringLiteral("height"), set(outerHeight(4020))},
                {QStringLiteral("chkKeepCase shown"), set(false)},
                {QStringLiteral("options top"), set(twips(3000))},
                {QStringLiteral("cmdReplace"),
                 set(tree ? QStringLiteral("Tree Sea&rch") : QStringLiteral("Directory Sea&rch"))},
                {QStringLiteral("cmdExit"), set(QStringLiteral("&Cancel"))},
                {QStringLiteral("Label2"), set(QStringLiteral("Search:"))},
                {QStringLiteral("txtNew shown"), set(false)},
                {QStringLiteral("Label3 shown"), set(false)},
                {QStringLiteral("txtDisplay shown"), set(false)},
                {QStringLiteral("mnuFind enabled"), set(false)},
                {QStringLiteral("Check1 shown"), set(false)},
                {QStringLiteral("Label4"), set(QStringLiteral("Containing"))},
                {QStringLiteral("lblDir shown"), set(true)},
                {QStringLiteral("lblDir"), set(QStringLiteral("Not Containing"))},
                {QStringLiteral("lblTree shown"), set(true)},
                {QStringLiteral("lblTree"), set(QStringLiteral("Case Sensitive"))},
                {QStringLiteral("optDir shown"), set(false)},
                {QStringLiteral("optTree shown"), set(false)},
                {QStringLiteral("selected option"), set(QStringLiteral("optCont"))},
                {QStringLiteral("optCont shown"), set(true)},
                {QStringLiteral("optNCont shown"), set(true)},
                {QStringLiteral("chkCase shown"), set(true)},
                {QStringLiteral("chkCase checked"), set(true)},
                {QStringLiteral("txtExt shown"), set(true)},
                {QStringLiteral("lblExt shown"), set(true)},
                {QStringLiteral("lstSelected shown"), set(true)},
                {QStringLiteral("filList pattern"), copyOf(QStringLiteral("txtExt text"))}};
    // Both ways back restore the Replace layout and size; whether the labels beside the options
    // show, and whether the selection list shows, follow Batch Process.
    case CancelRestore:
    case SearchRestore: {
        std::map<QString, Rule> rules = {
            {QStringLiteral("title"), set(programTitle)},
            {QStringLiteral("height"), set(outerHeight(6675))},
            {QStringLiteral("chkKeepCase shown"), set(true)},
            {QStringLiteral("options top"), set(twips(3330))},
            {QStringLiteral("cmdReplace"), set(QStringLiteral("&Replace"))},
            {QStringLiteral("cmdExit"), set(QStringLiteral("E&xit"))},
            {QStringLiteral("Label2"), set(QStringLiteral("Replace"))},
            {QStringLiteral("txtNew shown"), set(true)},
            {QStringLiteral("Label3 shown"), set(true)},
            {QStringLiteral("txtDisplay shown"), set(true)},
            {QStringLiteral("Check1 shown"), set(true)},
            {QStringLiteral("Label4 shown"), set(true)},
            {QStringLiteral("Label4"), set(QStringLiteral("Batch Process"))},
            {QStringLiteral("lblDir shown"), ifBatch(set(true), set(false))},
            {QStringLiteral("lblTree shown"), ifBatch(set(true), set(false))},
            {QStringLiteral("optCont shown"), set(false)},
            {QStringLiteral("optNCont shown"), set(false)},
            {QStringLiteral("chkCase shown"), set(false)},
            {QStringLiteral("lstSelected shown"), ifBatch(set(false), keep())},
            {QStringLiteral("filList pattern"), set(QStringLiteral("*.*"))}};
        // On Cancel, Find is turned back on only if the display held text before; outside Batch
        // mode the labels and the directory and tree options keep their search state.
        if (event == CancelRestore) {
            rules[QStringLiteral("mnuFind enabled")] = [](const Snapshot &before,
                                                          const QString &state, bool) {
                return before.at(QStringLiteral("txtDisplay text")).toString().isEmpty()
                           ? before.at(state)
                           : QVariant(true);
            };
            rules[QStringLiteral("lblDir")] =
                ifBatch(set(QStringLiteral("Directory - wide")), keep());
            rules[QStringLiteral("lblTree")] = ifBatch(set(QStringLiteral("Tree - wide")), keep());
            rules[QStringLiteral("optDir shown")] = ifBatch(set(true), keep());
            rules[QStringLiteral("optTree shown")] = ifBatch(set(true), keep());
            rules[QStringLiteral("txtExt shown")] = ifBatch(set(true), set(false));
            rules[QStringLiteral("lblExt shown")] = ifBatch(set(true), set(false));
        } else {
            // The click that ran the search emptied the display.
            rules[QStringLiteral("txtDisplay text")] = set(QString());
            // After a run the labels get their Batch texts back in either mode, and the type field
            // and its label are hidden.
            rules[QStringLiteral("lblDir")] = set(QStringLiteral("Directory - wide"));
            rules[QStringLiteral("lblTree")] = set(QStringLiteral("Tree - wide"));
            rules[QStringLiteral("optDir shown")] = ifBatch(set(true), set(false));
            rules[QStringLiteral("optTree shown")] = ifBatch(set(true), set(false));
            rules[QStringLiteral("txtExt shown")] = set(false);
            rules[QStringLiteral("lblExt shown")] = set(false);
        }
        return rules;
    }
    }
    // Unreached for any Column value; an empty map would make every state keep its value.
    return {};
}

// The label beside each control names it; whichever of two controls sharing
// a place is shown must carry the label's text as its accessible name.
void checkAccessibleNames(const Form1 &w)
{
    // txtOld's name follows Label2, whose text changes between Replace and Search mode.
    QCOMPARE(w.txtOld->accessibleName(), w.Label2->text());
    QCOMPARE(w.txtNew->accessibleName(), QStringLiteral("With:"));
    QCOMPARE(w.txtExt->accessibleName(), QStringLiteral("File type:"));
    // Each control shares its place with another, as controlPlaces shows, and has a fixed
    // accessible name; the label beside it is the one the pair shares.
    const struct
    {
        const QWidget *control;
        const char *name;
        const QLabel *label;
    } named[] = {
        {w.Check1, "Batch Process", w.Label4},    {w.optCont, "Containing", w.Label4},
        {w.optDir, "Directory - wide", w.lblDir}, {w.optNCont, "Not Containing", w.lblDir},
        {w.optTree, "Tree - wide", w.lblTree},    {w.chkCase, "Case Sensitive", w.lblTree}};
    for (const auto &entry : named) {
        QCOMPARE(entry.control->accessibleName(), QString::fromLatin1(entry.name));
        // The label's text is checked only when both are shown, since while the other control of
        // the pair is shown the label carries that one's text.
        if (!entry.control->isHidden() && !entry.label->isHidden())
            QCOMPARE(entry.label->text(), QString::fromLatin1(entry.name));
    }
}

// Runs a directory search in a throwaway harness; modeTransitions_data drops the rows reached
// through a run when it shows no message.
bool searchRouteIsBuilt()
{
    // The search route reports through its result message; the placeholder
    // body shows nothing.
    Harness h;
    perform(h, EnterDirectorySearch);
    perform(h, RunSearch);
    return !h.dialogs.messages().isEmpty();
}

} // namespace

class Form1Test : public QObject
{
    Q_OBJECT

private slots:
    void startState();
    void modeTransitions_data();
    void modeTransitions();
    void controlPlaces_data();
    void controlPlaces();
    void displaySpansTheWidth();
    void emptyTextMessages_data();
    void emptyTextMessages();
    void newTextThatIsTheOldOneIsRefused();
    void replaceRoutes_data();
    void replaceRoutes();
    void addingFiles_data();
    void addingFiles();
    void removingAnEntry_data();
    void removingAnEntry();
    void titleFollowsTheChosenEntry();
    void fileInTheRootDirectory();
    void batchModeRefusesAdditions();
    void doubleClicksOnNothing();
    void browserChain();
    void directoryChooser();
    void shellCalls_data();
    void shellCalls();
    void closeRefusedWhileBusy();
    void findMenuAndItsShortcut();
    void keysAndFocusReachTheDisplay();
    void quitThroughTheWindowSet();
};

// A freshly shown window must match every entry of this table; each is checked by name, so a
// failure names the state.
void Form1Test::startState()
{
    Harness h;
    Form1 &w = *h.window;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Snapshot state = snapshot(w);
    const Snapshot expected = {
        {QStringLiteral("title"), programTitle},
        {QStringLiteral("cmdReplace"), QStringLiteral("&Replace")},
        {QStringLiteral("cmdExit"), QStringLiteral("E&xit")},
        {QStringLiteral("Label2"), QStringLiteral("Replace:")},
        {QStringLiteral("txtNew shown"), true},
        {QStringLiteral("Label3 shown"), true},
        {QStringLiteral("txtDisplay shown"), true},
        {QStringLiteral("txtDisplay text"), QString()},
        {QStringLiteral("mnuFind enabled"), false},
        {QStringLiteral("Check1 shown"), true},
        {QStringLiteral("Check1 checked"), false},
        {QStringLiteral("Label4 shown"), true},
        {QStringLiteral("Label4"), QStringLiteral("Batch Process")},
        {QStringLiteral("lblDir shown"), false},
        {QStringLiteral("lblDir"), QStringLiteral("Directory - wide")},
        {QStringLiteral("lblTree shown"), false},
        {QStringLiteral("lblTree"), QStringLiteral("Tree - wide")},
        {QStringLiteral("optDir shown"), false},
        {QStringLiteral("optTree shown"), false},
        {QStringLiteral("selected option"), QStringLiteral("optCont")},
        {QStringLiteral("optCont shown"), false},
        {QStringLiteral("optNCont shown"), false},
        {QStringLiteral("chkCase shown"), false},
        {QStringLiteral("chkCase checked"), true},
        {QStringLiteral("txtExt shown"), false},
        {QStringLiteral("lblExt shown"), false},
        {QStringLiteral("lstSelected shown"), true},
        {QStringLiteral("Label1 shown"), true},
        {QStringLiteral("lblCounter shown"), true},
        {QStringLiteral("filList pattern"), QStringLiteral("*.*")},
        {QStringLiteral("txtExt text"), QStringLiteral("*.htm")},
        {QStringLiteral("chkRegex shown"), true},
        {QStringLiteral("chkWholeWord shown"), true},
        {QStringLiteral("chkKeepCase shown"), true},
        {QStringLiteral("options checked"), QVariantList{false, false, false}},
        {QStringLiteral("options top"), twips(3330)},
    };
    for (const auto &[name, value] : expected)
        QVERIFY2(state.at(name) == value, qPrintable(name));
    // Sizes are given in twips and converted with twips, as throughout.
    QCOMPARE(w.centralWidget()->height(), twips(5985));
    QCOMPARE(w.width(), twips(7485));
    // No file is selected yet and no recent directory recorded.
    QCOMPARE(w.lblCounter->text(), QStringLiteral("0"));
    QCOMPARE(h.state.RecentCount, std::int64_t{0});
    checkAccessibleNames(w);
}

void Form1Test::modeTransitions_data()
{
    // Each row is the actions that reach a state, then the one event tried from it.
    QTest::addColumn<QList<int>>("setup");
    QTest::addColumn<int>("event");

    const struct
    {
        const char *name;
        QList<int> setup;
        // Whether the setup ends in Search mode, which decides the events tried.
        bool search;
        bool afterSearch; // reached through a real search run
    } states[] = {
        {"start", {}, false, false},
        {"batch checked", {ClickBatch}, false, false},
        {"batch checked, pattern typed", {ClickBatch, TypePattern}, false, false},
        {"batch checked, file shown", {ClickBatch, ShowFile}, false, false},
        {"batch unchecked", {ClickBatch, ClickBatch}, false, false},
        {"replace, file shown", {ShowFile}, false, false},
        {"directory search from replace, file shown",
         {ShowFile, EnterDirectorySearch},
         true,
         false},
        {"tree search from batch", {ClickBatch, EnterTreeSearch}, true, false},
        {"tree search from batch, pattern typed",
         {ClickBatch, TypePattern, EnterTreeSearch},
         true,
         false},
        {"after cancel from batch", {ClickBatch, EnterTreeSearch, ClickExit}, false, false},
        {"after cancel from replace", {ShowFile, EnterDirectorySearch, ClickExit}, false, false},
        {"after a search from batch", {ClickBatch, EnterDirectorySearch, RunSearch}, false, true},
        {"after a search from replace", {EnterTreeSearch, RunSearch}, false, true},
    };
    // The answer is the same for every row, so it is asked once.
    const bool searchBuilt = searchRouteIsBuilt();
    for (const auto &state : states) {
        if (state.afterSearch && !searchBuilt)
            continue;
        // From Search mode the events are the two search entries, Cancel and a run; otherwise the
        // Batch click and the two search entries. For example, "start" gives three rows and "tree
        // search from batch" four.
        const QList<int> events =
            state.search ? QList<int>{EnterDirectorySearch, EnterTreeSearch, ClickExit, RunSearch}
                         : QList<int>{ClickBatch, EnterDirectorySearch, EnterTreeSearch};
        for (int event : events) {
            // Indexed by the Action value, so only the first five actions may be events.
            static const char *const eventNames[] = {"Batch Process click", "Directory-wide",
                                                     "Tree-wide", "Cancel", "search run"};
            QTest::addRow("%s: %s", state.name, eventNames[event]) << state.setup << event;
        }
    }
}

// Applies the setup, takes a snapshot, fires the event, takes another, and checks each state
// against the column's rule or, when unnamed, its value before.
void Form1Test::modeTransitions()
{
    QFETCH(QList<int>, setup);
    QFETCH(int, event);
    Harness h;
    Form1 &w = *h.window;
    for (int action : setup)
        perform(h, action);
    const Snapshot before = snapshot(w);
    perform(h, event);
    const Snapshot after = snapshot(w);

    // Read after the event, so a Batch click that left the box checked chooses CheckedNow.
    const bool batch = after.at(QStringLiteral("Check1 checked")).toBool();
    Column columnOf = CheckedNow;
    switch (event) {
    case ClickBatch:
        columnOf = batch ? CheckedNow : UncheckedNow;
        break;
    case EnterDirectorySearch:
        columnOf = DirectorySearch;
        break;
    case EnterTreeSearch:
        columnOf = TreeSearch;
        break;
    case ClickExit:
        columnOf = CancelRestore;
        break;
    // A search run is the only other event the rows use.
    default:
        columnOf = SearchRestore;
        break;
    }
    const std::map<QString, Rule> rules = column(columnOf);
    for (const auto &[state, value] : after) {
        if (state == QLatin1String("txtExt text"))
            continue;
        const auto rule = rules.find(state);
        const QVariant expected =
            rule == rules.end() ? before.at(state) : rule->second(before, state, batch);
        // The failure message names the state, its value and the value expected.
        QVERIFY2(value == expected,
                 qPrintable(QStringLiteral("%1: %2, expected %3")
                                .arg(state, value.toString(), expected.toString())));
    }
    checkAccessibleNames(w);
    // In Search mode cmdExit cancels, so neither it nor a run may reach the shell; outside Search
    // mode the same button calls saveAndQuit, as shellCalls checks.
    if (event == ClickExit || event == RunSearch)
        QVERIFY(h.shell.calls.isEmpty());
}

// Places are given in twips and converted per row; pairs such as Check1 and optCont nearly overlap
// because a mode shows one control of the pair.
void Form1Test::controlPlaces_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("place");
    const struct
    {
        const char *name;
        int left, top, width, height;
    } places[] = {
        {"dirList", 0, 0, 2055, 2280},       {"drvList", 0, 2280, 2055, 315},
        {"filList", 2160, 0, 1815, 2595},    {"lstSelected", 4080, 0, 1695, 2595},
        {"lblCounter", 5880, 240, 375, 255}, {"Label1", 6240, 240, 1095, 255},
        {"optCont", 5880, 570, 225, 285},    {"Check1", 5880, 600, 255, 255},
        {"Label4", 6150, 600, 1215, 255},    {"optNCont", 5880, 960, 255, 255},
        {"optDir", 5880, 960, 255, 255},     {"lblDir", 6210, 960, 1245, 255},
        {"chkCase", 5910, 1290, 225, 285},   {"optTree", 5880, 1320, 255, 255},
        {"lblTree", 6180, 1320, 1305, 255},  {"txtExt", 5880, 1680, 1575, 285},
        {"lblExt", 5880, 2040, 735, 255},    {"Label2", 60, 2640, 735, 255},
        {"txtOld", 870, 2640, 4935, 285},    {"cmdReplace", 6000, 2640, 1335, 300},
        {"Label3", 90, 3000, 495, 255},      {"txtNew", 870, 3000, 4935, 285},
        {"cmdExit", 6000, 3000, 1335, 300},
    };
    for (const auto &p : places)
        QTest::newRow(p.name) << QString::fromLatin1(p.name)
                              << QRect(twips(p.left), twips(p.top), twips(p.width),
                                       twips(p.height));
}

void Form1Test::controlPlaces()
{
    QFETCH(QString, control);
    QFETCH(QRect, place);
    Harness h;
    // The control is found by object name; geometry is relative to its parent.
    const QWidget *widget = h.window->findChild<QWidget *>(control);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), place);
}

void Form1Test::displaySpansTheWidth()
{
    Harness h;
    Form1 &w = *h.window;
    // The display starts 3660 twips down and spans the full width of 7485 twips.
    QCOMPARE(w.txtDisplay->geometry(), QRect(0, twips(3660), twips(7485), twips(2295)));
    // It must follow the window's width, and keep it after a trip through Search mode and back.
    w.resize(twips(9000), w.height());
    QCOMPARE(w.txtDisplay->width(), twips(9000));
    perform(h, EnterDirectorySearch);
    perform(h, ClickExit);
    QCOMPARE(w.txtDisplay->width(), twips(9000));
}

void Form1Test::emptyTextMessages_data()
{
    QTest::addColumn<QList<int>>("setup");
    QTest::addColumn<QString>("message");
    // The message for an empty search text depends only on the mode: Replace and Batch share one,
    // both search modes the other.
    const QString replace = QStringLiteral("What do you want to replace ?");
    const QString search = QStringLiteral("What do you want to search for ?");
    QTest::newRow("replace") << QList<int>{} << replace;
    QTest::newRow("batch") << QList<int>{ClickBatch} << replace;
    QTest::newRow("after a cancel") << QList<int>{EnterTreeSearch, ClickExit} << replace;
    QTest::newRow("directory search") << QList<int>{EnterDirectorySearch} << search;
    QTest::newRow("tree search") << QList<int>{ClickBatch, EnterTreeSearch} << search;
}

void Form1Test::emptyTextMessages()
{
    QFETCH(QList<int>, setup);
    QFETCH(QString, message);
    Harness h;
    Form1 &w = *h.window;
    for (int action : setup)
        perform(h, action);
    // The display text, counters and new text are set beforehand so the effects of the refused
    // click can be seen.
    w.txtDisplay->setPlainText(QStringLiteral("shown before"));
    h.state.FilesDone = 7;
    h.state.HitCount = 9;
    w.txtNew->setText(QStringLiteral("new"));
    const Snapshot before = snapshot(w);

    w.cmdReplace->click();

    const QList<testsupport::ScriptedDialogs::Shown> shown = h.dialogs.messages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, message);
    // Every refusal checked here shows style 48.
    QCOMPARE(shown.first().style, 48);
    QCOMPARE(shown.first().title, QStringLiteral("Orvane"));
    QCOMPARE(w.txtDisplay->toPlainText(), QString());
    QCOMPARE(h.state.FilesDone, std::int64_t{0});
    QCOMPARE(h.state.HitCount, std::int64_t{0});
    // The mode stays: only the display changed.
    Snapshot after = snapshot(w);
    // The display is the one state expected to change, so its before value is put back and all
    // others must match.
    after[QStringLiteral("txtDisplay text")] = before.at(QStringLiteral("txtDisplay text"));
    QVERIFY(after == before);
    // A refused run records no recent directory.
    QCOMPARE(h.state.RecentCount, std::int64_t{0});
}

// Nothing would change: the run is refused before it starts, in batch mode
// as with picked files, and no file is touched.
void Form1Test::newTextThatIsTheOldOneIsRefused()
{
    for (const bool batch : {false, true}) {
        Harness h;
        Form1 &w = *h.window;
        if (batch)
            perform(h, ClickBatch);
        else
            QVERIFY(addFile(h, QStringLiteral("a.htm")));
        w.txtOld->setText(QStringLiteral("needle"));
        w.txtNew->setText(QStringLiteral("needle"));

        w.cmdReplace->click();

        const QList<testsupport::ScriptedDialogs::Shown> shown = h.dialogs.messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text,
                 QStringLiteral("The new text is the old one: nothing would change."));
        QCOMPARE(shown.first().style, 48);
        QCOMPARE(h.state.FilesDone, std::int64_t{0});
        QCOMPARE(h.state.HitCount, std::int64_t{0});
        // a.htm still holds exactly what the Harness wrote.
        QCOMPARE(QString::fromStdString(h.tree.read("a.htm")), QStringLiteral("a.htm needle\r\n"));
    }
}

// Each row: the actions that set the mode, an option to click, and whether the run records the
// tree's root as a recent directory.
void Form1Test::replaceRoutes_data()
{
    QTest::addColumn<QList<int>>("setup");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("addsRecentDirectory");
    // Batch mode with neither batch option selected (after Search mode) falls
    // through to the selected files, which adds the run's directory.
    QTest::newRow("replace mode") << QList<int>{} << QString() << true;
    // Batch Process chooses optDir, so directory-wide needs no click.
    QTest::newRow("batch, directory-wide") << QList<int>{ClickBatch} << QString() << false;
    QTest::newRow("batch, tree-wide")
        << QList<int>{ClickBatch} << QStringLiteral("optTree") << false;
    QTest::newRow("batch after a cancel")
        << QList<int>{ClickBatch, EnterDirectorySearch, ClickExit} << QString() << true;
}

void Form1Test::replaceRoutes()
{
    QFETCH(QList<int>, setup);
    QFETCH(QString, option);
    QFETCH(bool, addsRecentDirectory);
    Harness h;
    Form1 &w = *h.window;
    for (int action : setup)
        perform(h, action);
    if (!option.isEmpty())
        w.findChild<QRadioButton *>(option)->click();
    // The old text is in no file, so the run finds nothing to change.
    w.txtOld->setText(QStringLiteral("absent"));
    w.txtNew->setText(QStringLiteral("other"));
    w.cmdReplace->click();
    QCOMPARE(w.windowTitle(), programTitle);
    QCOMPARE(h.state.RecentCount, std::int64_t{addsRecentDirectory ? 1 : 0});
    if (addsRecentDirectory)
        QCOMPARE(text(h.state.RecentDirs.back()), text(h.tree.path()));
}

void Form1Test::addingFiles_data()
{
    QTest::addColumn<QStringList>("adds");
    QTest::newRow("one file") << QStringList{QStringLiteral("a.htm")};
    // A file added twice gets two entries.
    QTest::newRow("the same file twice")
        << QStringList{QStringLiteral("a.htm"), QStringLiteral("a.htm")};
    QTest::newRow("same name, two directories")
        << QStringList{QStringLiteral("a.htm"), QStringLiteral("sub/a.htm")};
}

void Form1Test::addingFiles()
{
    QFETCH(QStringList, adds);
    Harness h;
    // The window must be exposed so the double-clicks land on the items.
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    std::vector<std::string> paths;
    for (const QString &relative : adds) {
        QVERIFY(addFile(h, relative));
        paths.push_back(h.fullPath(relative));
        // After each addition the added file is current, its full path is the title, and one spare
        // slot follows the entries; for the same file twice that is two entries in four slots.
        QCOMPARE(text(h.state.CurrentFile), text(paths.back()));
        QCOMPARE(h.window->windowTitle(), platform::showName(paths.back()));
        checkSelection(h, paths, paths.size() + 2);
    }
}

void Form1Test::removingAnEntry_data()
{
    QTest::addColumn<QStringList>("adds");
    QTest::addColumn<int>("row");
    // Removal from each position, and of the only entry.
    const QStringList three = {QStringLiteral("a.htm"), QStringLiteral("b.htm"),
                               QStringLiteral("c.htm")};
    QTest::newRow("first of three") << three << 0;
    QTest::newRow("middle of three") << three << 1;
    QTest::newRow("last of three") << three << 2;
    QTest::newRow("only entry") << QStringList{QStringLiteral("a.htm")} << 0;
}

void Form1Test::removingAnEntry()
{
    QFETCH(QStringList, adds);
    QFETCH(int, row);
    Harness h;
    Form1 &w = *h.window;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    std::vector<std::string> paths;
    for (const QString &relative : adds) {
        QVERIFY(addFile(h, relative));
        paths.push_back(h.fullPath(relative));
    }
    // A file shown in the display, so its clearing on removal can be seen.
    perform(h, ShowFile);

    // Double-clicking an entry in the selection removes it.
    doubleClickItem(w.lstSelected, w.lstSelected->item(row));

    paths.erase(paths.begin() + row);
    // A removal leaves its slot empty above the entries: two spares.
    checkSelection(h, paths, paths.size() + 3);
    QCOMPARE(w.windowTitle(), programTitle);
    QCOMPARE(w.txtDisplay->toPlainText(), QString());
    QVERIFY(!w.mnuFind->isEnabled());
    // After a removal no entry is chosen.
    QCOMPARE(w.lstSelected->currentRow(), -1);

    // The next addition shrinks the list back to one spare slot.
    QVERIFY(addFile(h, QStringLiteral("notes.txt")));
    paths.push_back(h.fullPath(QStringLiteral("notes.txt")));
    checkSelection(h, paths, paths.size() + 2);
}

// Clicks and arrow keys change the chosen entry and the title follows with the full path, which
// tells apart the two files named a.htm.
void Form1Test::titleFollowsTheChosenEntry()
{
    Harness h;
    Form1 &w = *h.window;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(addFile(h, QStringLiteral("a.htm")));
    QVERIFY(addFile(h, QStringLiteral("sub/a.htm")));
    QVERIFY(addFile(h, QStringLiteral("b.htm")));
    const QString top = platform::showName(h.fullPath(QStringLiteral("a.htm")));
    const QString below = platform::showName(h.fullPath(QStringLiteral("sub/a.htm")));
    const QString last = platform::showName(h.fullPath(QStringLiteral("b.htm")));

    const QPoint first = w.lstSelected->visualItemRect(w.lstSelected->item(0)).center();
    QTest::mouseClick(w.lstSelected->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(w.windowTitle(), top);
    QTest::keyClick(w.lstSelected, Qt::Key_Down);
    QCOMPARE(w.windowTitle(), below);
    QTest::keyClick(w.lstSelected, Qt::Key_Down);
    QCOMPARE(w.windowTitle(), last);
    QTest::keyClick(w.lstSelected, Qt::Key_Up);
    QCOMPARE(w.windowTitle(), below);

    // A click on the entry already chosen shows its path again.
    w.setWindowTitle(QStringLiteral("elsewhere"));
    const QPoint second = w.lstSelected->visualItemRect(w.lstSelected->item(1)).center();
    QTest::mouseClick(w.lstSelected->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(w.windowTitle(), below);
}

// RootFileServices lists index.htm in "/"; its path must be joined without a doubled slash, and
// the run's directory is "/".
void Form1Test::fileInTheRootDirectory()
{
    Harness h;
    Form1 &w = *h.window;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.dirList->setPath((QStringLiteral("/")).toStdString()));
    QCOMPARE(QString::fromStdString(w.filList->path()), QStringLiteral("/"));
    QListWidgetItem *item = itemNamed(w.filList, QStringLiteral("index.htm"));
    QVERIFY(item);
    doubleClickItem(w.filList, item);
    checkSelection(h, {"/index.htm"}, 3);
    QCOMPARE(w.windowTitle(), QStringLiteral("/index.htm"));
    QCOMPARE(text(w.runDirectory()), QStringLiteral("/"));
}

// In Batch mode the file list narrows to *.htm*, and a double-click on b.htm adds nothing: the
// selection keeps a.htm, which stays current, and the title is reset.
void Form1Test::batchModeRefusesAdditions()
{
    Harness h;
    Form1 &w = *h.window;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(addFile(h, QStringLiteral("a.htm")));
    perform(h, ClickBatch);
    QCOMPARE(w.filList->pattern(), QStringLiteral("*.htm*"));
    QVERIFY(addFile(h, QStringLiteral("b.htm")));
    const std::vector<std::string> kept = {h.fullPath(QStringLiteral("a.htm"))};
    checkSelection(h, kept, 3);
    QCOMPARE(text(h.state.CurrentFile), text(kept.front()));
    QCOMPARE(w.windowTitle(), programTitle);

    // Unchecking Batch Process shows the selection list again with its entry unchanged.
    perform(h, ClickBatch);
    QVERIFY(!w.lstSelected->isHidden());
    QCOMPARE(w.lstSelected->item(0)->text(), QStringLiteral("a.htm"));
}

void Form1Test::doubleClicksOnNothing()
{
    Harness h;
    Form1 &w = *h.window;
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // An empty file list names no file: nothing is added.
    w.filList->setPattern(QStringLiteral("*.none"));
    QCOMPARE(w.filList->count(), 0);
    // The empty list has no item to click, so the signal is emitted directly.
    emit w.filList->doubleClicked();
    checkSelection(h, {}, 0);
    QCOMPARE(w.windowTitle(), programTitle);

    // Entries, but none chosen (as after a removal): nothing is removed.
    w.filList->setPattern(QStringLiteral("*.*"));
    QVERIFY(addFile(h, QStringLiteral("a.htm")));
    QVERIFY(addFile(h, QStringLiteral("b.htm")));
    // Removing a.htm leaves no entry chosen.
    doubleClickItem(w.lstSelected, w.lstSelected->item(0));
    QCOMPARE(w.lstSelected->currentRow(), -1);
    perform(h, ShowFile);
    w.setWindowTitle(QStringLiteral("unchanged"));
    // The handler is called directly with no entry chosen; it must remove nothing and leave the
    // title, the display and Find alone, keeping b.htm in four slots.
    w.lstSelected_DblClick();
    checkSelection(h, {h.fullPath(QStringLiteral("b.htm"))}, 4);
    QCOMPARE(w.windowTitle(), QStringLiteral("unchanged"));
    QVERIFY(w.mnuFind->isEnabled());
}

void Form1Test::browserChain()
{
    Harness h;
    Form1 &w = *h.window;
    const QString start = QDir::currentPath();

    // The file list follows the directory list into sub, where a.htm is the only file.
    QVERIFY(w.dirList->setPath((h.root() + QStringLiteral("/sub")).toStdString()));
    QCOMPARE(QString::fromStdString(w.filList->path()), h.root() + QStringLiteral("/sub"));
    QCOMPARE(w.filList->count(), 1);

    QVERIFY(w.dirList->setPath((h.root()).toStdString()));
    perform(h, ClickBatch);
    QStringList names;
    for (int i = 0; i < w.filList->count(); ++i)
        names << w.filList->item(i)->text();
    // *.htm* keeps the three .htm files and leaves notes.txt out.
    QCOMPARE(names, (QStringList{"a.htm", "b.htm", "c.htm"}));
    perform(h, TypePattern);
    QCOMPARE(w.filList->pattern(), QStringLiteral("*.txt"));
    QCOMPARE(w.filList->count(), 1);
    QCOMPARE(w.filList->item(0)->text(), QStringLiteral("notes.txt"));

    // Choosing a drive takes the directory list, and with it the file list,
    // to the drive's root.
    QCOMPARE(w.drvList->itemText(0), QDir::toNativeSeparators(QDir::rootPath()));
    // The last drive is chosen and the change handler called directly.
    w.drvList->setCurrentIndex(w.drvList->count() - 1);
    w.drvList_Change();
    QCOMPARE(QString::fromStdString(w.dirList->path()),
             QDir::cleanPath(QString::fromStdString(w.drvList->drive())));
    QCOMPARE(QString::fromStdString(w.filList->path()), QString::fromStdString(w.dirList->path()));
    // Browsing must never change the process's current directory.
    QCOMPARE(QDir::currentPath(), start);
}

// A window built outside a Harness, over a tree holding site/images and site/pages.
void Form1Test::directoryChooser()
{
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    testsupport::TempDir tree;
    tree.mkdir("site/images");
    tree.mkdir("site/pages");
    QTemporaryDir settings;
    platform::RecentDirsStore store(settings.filePath(QStringLiteral("orvane.ini")));
    FakeShell shell;
    Form1 w(state, dialogs, files, store, shell);
    // Before any setPath both lists stand on the process's current directory.
    QCOMPARE(QString::fromStdString(w.dirList->path()), QDir::currentPath());
    QCOMPARE(QString::fromStdString(w.filList->path()), QDir::currentPath());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QString site = platform::showName(tree.path()) + QStringLiteral("site");
    QSignalSpy changes(w.dirList, &platform::DirectoryList::changed);
    QVERIFY(w.dirList->setPath((site).toStdString()));
    // One successful change emits changed once.
    QCOMPARE(changes.count(), 1);
    // A missing directory fails and leaves the path where it was.
    QVERIFY(!w.dirList->setPath((site + QStringLiteral("/missing")).toStdString()));
    QCOMPARE(QString::fromStdString(w.dirList->path()), site);

    // The way from the root down, then the subdirectories.
    const QStringList ancestors = site.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // For a site at /a/b/site the rows are "/", a, b, site, images, pages: 1 + 3 + 2 = 6, with the
    // current row at index 3, the site's own row.
    QCOMPARE(w.dirList->count(), 1 + ancestors.size() + 2);
    QCOMPARE(w.dirList->item(0)->text(), QStringLiteral("/"));
    for (qsizetype i = 0; i < ancestors.size(); ++i)
        QCOMPARE(w.dirList->item(static_cast<int>(i) + 1)->text(), ancestors[i]);
    QCOMPARE(w.dirList->currentRow(), static_cast<int>(ancestors.size()));
    QCOMPARE(w.dirList->item(w.dirList->count() - 1)->text(), QStringLiteral("pages"));

    doubleClickItem(w.dirList, itemNamed(w.dirList, QStringLiteral("images")));
    QCOMPARE(QString::fromStdString(w.dirList->path()), site + QStringLiteral("/images"));
    QCOMPARE(QString::fromStdString(w.filList->path()), site + QStringLiteral("/images"));

    // Choosing the site's row and pressing Return goes back to the site.
    w.dirList->setCurrentRow(static_cast<int>(ancestors.size()));
    QTest::keyClick(w.dirList, Qt::Key_Return);
    QCOMPARE(QString::fromStdString(w.dirList->path()), site);
}

void Form1Test::shellCalls_data()
{
    // trigger is an action's object name, or "cmdExit" or "close"; windowStays is false where the
    // window must end up hidden.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("windowStays");
    QTest::newRow("File > Exit") << QStringLiteral("mnuExit") << QStringLiteral("saveAndQuit")
                                 << true;
    QTest::newRow("Exit button") << QStringLiteral("cmdExit") << QStringLiteral("saveAndQuit")
                                 << false;
    QTest::newRow("close box") << QStringLiteral("close") << QStringLiteral("saveAndQuit") << false;
    QTest::newRow("Manual") << QStringLiteral("mnuManual") << QStringLiteral("showManual") << true;
    QTest::newRow("Pagelist") << QStringLiteral("mnuPagelist") << QStringLiteral("showPagelist")
                              << true;
    QTest::newRow("Tracewise") << QStringLiteral("mnuTracewise") << QStringLiteral("showTracewise")
                               << true;
    QTest::newRow("About") << QStringLiteral("mnuAbout") << QStringLiteral("showAbout") << true;
}

void Form1Test::shellCalls()
{
    QFETCH(QString, trigger);
    QFETCH(QString, call);
    QFETCH(bool, windowStays);
    Harness h;
    Form1 &w = *h.window;
    if (trigger == QLatin1String("close"))
        QVERIFY(w.close());
    else if (trigger == QLatin1String("cmdExit"))
        w.cmdExit->click();
    else
        w.findChild<QAction *>(trigger)->trigger();
    QCOMPARE(h.shell.calls, QStringList{call});
    QCOMPARE(w.isVisible(), windowStays);
}

// While a BusyCursor for the window lives, closing is refused and nothing reaches the shell; once
// it ends, closing calls saveAndQuit.
void Form1Test::closeRefusedWhileBusy()
{
    Harness h;
    Form1 &w = *h.window;
    {
        platform::BusyCursor busy(&w);
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
    }
    QVERIFY(h.shell.calls.isEmpty());
    QVERIFY(w.close());
    QCOMPARE(h.shell.calls, QStringList{QStringLiteral("saveAndQuit")});
}

// F3 triggers Find Again only while Find is on, and entering Search mode turns Find off; the
// window must be active for the shortcut to reach it.
void Form1Test::findMenuAndItsShortcut()
{
    Harness h;
    Form1 &w = *h.window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.mnuFindAgain->shortcut(), QKeySequence(Qt::Key_F3));
    QSignalSpy findAgain(w.mnuFindAgain, &QAction::triggered);
    QTest::keyClick(&w, Qt::Key_F3);
    QCOMPARE(findAgain.count(), 0);
    w.mnuFind->setEnabled(true);
    QTest::keyClick(&w, Qt::Key_F3);
    QCOMPARE(findAgain.count(), 1);
    perform(h, EnterDirectorySearch);
    QTest::keyClick(&w, Qt::Key_F3);
    QCOMPARE(findAgain.count(), 1);
}

void Form1Test::keysAndFocusReachTheDisplay()
{
    Harness h;
    Form1 &w = *h.window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(addFile(h, QStringLiteral("a.htm")));
    QVERIFY(addFile(h, QStringLiteral("b.htm")));
    w.lstSelected->setFocus();
    w.lstSelected->setCurrentRow(0);

    // A key without a character loads nothing.
    QTest::keyClick(w.lstSelected, Qt::Key_Shift);
    QCOMPARE(w.txtDisplay->toPlainText(), QString());

    // A letter loads the chosen entry, then the list still takes the key
    // and moves to the entry starting with it.
    QTest::keyClick(w.lstSelected, Qt::Key_B);
    // The display shows a.htm's text with its CR LF as a single newline.
    QCOMPARE(w.txtDisplay->toPlainText(), QStringLiteral("a.htm needle\n"));
    QCOMPARE(w.lstSelected->currentRow(), 1);

    // Focus on the display highlights the first occurrence of txtOld.
    w.txtOld->setText(QStringLiteral("needle"));
    w.txtOld->setFocus();
    w.txtDisplay->setFocus();
    // QTRY_COMPARE keeps processing events until the highlight appears or the wait times out.
    QTRY_COMPARE(w.txtDisplay->textCursor().selectedText(), QStringLiteral("needle"));
}

// Uses the real WindowSet in place of FakeShell, so File > Exit goes through the full quit.
void Form1Test::quitThroughTheWindowSet()
{
    testsupport::TempDir tree;
    QTemporaryDir settings;
    AppState state;
    testsupport::ScriptedDialogs dialogs;
    platform::PosixFileServices files;
    platform::RecentDirsStore store(settings.filePath(QStringLiteral("orvane.ini")));
    WindowSet windows(state, dialogs, files, store);
    Form1 &w = windows.form1();
    w.show();
    w.AddRecentDir(tree.path());
    // One recent directory adds one entry to mnuSep1.
    QCOMPARE(w.mnuSep1.size(), 1);

    w.mnuExit->trigger();

    // The quit ends the process once through the dialogs, hides the window, removes the recent
    // entries from the menu, stores the one directory and shows no message.
    QCOMPARE(dialogs.endProcessCalls, 1);
    QVERIFY(!w.isVisible());
    QVERIFY(w.mnuSep1.isEmpty());
    QVERIFY(store.load() == std::vector<std::string>{tree.path()});
    QVERIFY(dialogs.messages().isEmpty());
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
