#pragma once

#include "app/app_state.h"
#include "engine/jobs/replace_job.h"
#include "engine/text/match_options.h"
#include "main/display_document.h"
#include "platform/ui/chooser_chain.h"
#include "platform/ui/window_fwd.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {
struct FileRecovery;
struct RunScope;
} // namespace engine
namespace platform {
class RecentDirsStore;
}
class Shell;
class BlockWindow;
class ListWindow;
class PreviewWindow;
class QMimeData;

// The main window: the file browser and selection, the three modes (read back
// from the captions of cmdReplace and cmdExit and the value of Check1), the
// display with its Find commands, and the run button.
//
// Handlers are split by subject over form1*.cpp: the window and its modes
// (form1.cpp), the replace routes (form1_replace.cpp), the search routes
// (form1_search.cpp), the display (form1_display.cpp), the recent
// directories (form1_recent.cpp), the block window's routes
// (form1_block.cpp) and the list window's (form1_list.cpp).
class Form1 : public QMainWindow
{
    Q_OBJECT

public:
    Form1(AppState &state, platform::Dialogs &dialogs, engine::FileServices &files,
          platform::RecentDirsStore &recentStore, Shell &shell, QWidget *parent = nullptr);
    ~Form1() override;

    // The directory chooser's path (bytes), as the tool windows take it when
    // created.
    std::string directoryPath() const;
    // The run's directory: the file list's path ending in the separator.
    std::string runDirectory() const;

    // Removes the recent-directory items (first steps of the shut-down).
    void removeRecentItems();

    // Settles the files a run cut short left half rewritten (a kill, a
    // power loss) and says what became of them; nothing shows when there
    // were none. At the start, and before an undo.
    void settleCutShort();

    // What the last replacement of the run button did, as its summary tells
    // it: a default outcome (nothing done, nothing kept for undo) until one
    // ran, and after one the user stopped before it touched a file.
    const engine::jobs::ReplaceOutcome &lastReplaceOutcome() const { return m_lastReplaceOutcome; }

    // Controls, named as the design names them, declared a type at a time.
    platform::DirectoryList *dirList{};
    platform::DriveList *drvList{};
    platform::FileList *filList{};
    QListWidget *lstSelected{};
    QLabel *lblCounter{}, *Label1{}, *Label4{}, *lblDir{}, *lblTree{}, *lblExt{}, *Label2{},
        *Label3{};
    QRadioButton *optCont{}, *optNCont{}, *optDir{}, *optTree{};
    QCheckBox *Check1{}, *chkCase{};
    // How the old text is matched, in the row below the texts.
    QCheckBox *chkRegex{}, *chkWholeWord{}, *chkKeepCase{};
    QLineEdit *txtExt{}, *txtOld{}, *txtNew{};
    QPushButton *cmdReplace{}, *cmdExit{};
    QPlainTextEdit *txtDisplay{};

    // Menus, and each menu's items.
    QMenu *mnuFile{}, *mnuFind{}, *mnusearch{};
    QAction *mnuUndo{}, *mnuPreview{}, *mnuReview{}, *mnuBlock{}, *mnuList{}, *mnuSaveAs{},
        *mnuExit{};
    QAction *mnuSep1Separator{}; // mnuSep1(0)
    QList<QAction *> mnuSep1;    // mnuSep1(1..RecentCount) at [0..RecentCount-1]
    QAction *mnuFindinDisplay{}, *mnuFindAgain{};
    QAction *mnuDirsir{}, *mniTreesir{};
    QAction *mnuManual{}, *mnuPagelist{}, *mnuTracewise{}, *mnuAbout{}; // on the menu bar

public slots:
    // form1.cpp: the window, its modes and the browser.
    void Check1_Click();
    void chkRegex_Click();
    void mnuDirsir_Click();
    void mniTreesir_Click();
    void cmdExit_Click();
    void cmdReplace_Click();
    void mnuExit_Click();
    void mnuManual_Click();
    void mnuPagelist_Click();
    void mnuTracewise_Click();
    void mnuAbout_Click();
    void drvList_Change();
    void dirList_Change();
    void txtExt_Change();
    void filList_DblClick();
    void lstSelected_Click();
    void lstSelected_DblClick();
    void AddSelectedFile();

    // form1_display.cpp: the display.
    void lstSelected_KeyPress();
    void txtDisplay_GotFocus();
    void mnuFindinDisplay_Click();
    void mnuFindAgain_Click();
    void mnuSaveAs_Click();

    // form1_recent.cpp: the recent directories.
    void LoadRecentDirs();
    void AddRecentDir(const std::string &directory);
    void SaveRecentDirs();
    void mnuSep1_Click(int Index);

    // form1_undo.cpp: taking back the last replacement.
    void mnuUndo_Click();

    // form1_preview.cpp: the replacement seen before it is made, and after.
    void mnuPreview_Click();
    void mnuReview_Click();
    void tellUnreadableStore(const std::string &error);

    // form1_block.cpp: a block of lines replaced over this window's files.
    void mnuBlock_Click();

    // form1_list.cpp: a list of pairs replaced in one run over this
    // window's files.
    void mnuList_Click();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The menu bar, built first by the constructor.
    void createMenus();
    // The end of the constructor: the window's first state.
    void Form_Load();
    void Form_Resize();
    // Applies one column of the mode table (form1_modes.h).
    void changeMode(int change);
    // The state after a search's result message.
    void restoreAfterSearch();
    // Sets the outer height in twips (title and menu bar included).
    void setOuterHeight(int twipsHeight);
    // Shows the selection's count in lblCounter.
    void showSelectedCount();
    // Appends one entry (bare name shown, full path stored) keeping the
    // selection's invariants.
    void appendToSelection(const std::string &name, const std::string &fullPath);
    // The files of a drag the selection takes: none in Batch mode, and no
    // folders.
    std::vector<std::string> droppedFiles(const QMimeData *data) const;
    void addDroppedFiles(const std::vector<std::string> &files);
    // Keeps every accessible name in step with the label that names the
    // control on screen.
    void updateAccessibleNames();
    // The match options beside the texts, and their access keys, given once
    // every control of the window exists (the keys are taken from each).
    void createMatchOptions(QWidget *client);
    void giveMatchOptionsTheirKeys();
    // Puts the match options in the row below the texts, or in the row of
    // the new text while a search hides it.
    void placeMatchOptions();
    // The options the boxes set; Keep Case only where it is shown, as a
    // search has none.
    engine::MatchOptions matchOptions() const;
    // False after the message that says why the texts cannot run under
    // options: an invalid regular expression, a group the new text names
    // that the old lacks. Asked before a run or a preview starts, so that
    // nothing runs on texts that would fail every file. Here and below,
    // asker is the window whose button asked, the messages shown over it;
    // none: this one.
    bool textsCanRun(const std::string &oldText, const std::string &newText,
                     const engine::MatchOptions &options, bool caseSensitive, bool searching,
                     QWidget *asker = nullptr);

    // form1_progress.h: the window's side of its runs.
    class RunProgress;

    // form1_replace.cpp: the replacement the run button would start, from
    // the controls: its texts (replaceTexts) over its files (replaceScope).
    bool replaceRequest(engine::jobs::ReplaceRequest &request, std::string &recentDirectory);
    // The files the run button would replace in, as the mode says: the
    // selection (naming the browsed directory as recentDirectory), the
    // directory by its pattern or the tree.
    engine::RunScope replaceScope(std::string &recentDirectory) const;
    // Puts texts (bytes) and options into request; false after the message
    // that refuses them: no old text, the old one again where that changes
    // nothing, texts that cannot run (textsCanRun).
    bool replaceTexts(engine::jobs::ReplaceRequest &request, const std::string &oldText,
                      const std::string &newText, const engine::MatchOptions &options,
                      QWidget *asker = nullptr);
    // The replace route of cmdReplace_Click: the job, the summary. A run over
    // the selection names recentDirectory as recent, before its summary.
    // False when the user stopped it before it touched a file.
    bool replaceRoute(const engine::jobs::ReplaceRequest &request,
                      const std::string &recentDirectory = {}, QWidget *asker = nullptr);
    // The preview window, while one is open.
    QPointer<PreviewWindow> m_preview;
    // The block window, once opened, until it is closed.
    QPointer<BlockWindow> m_block;
    // The list window, once opened, until it is closed.
    QPointer<ListWindow> m_list;
    PreviewWindow *openPreviewWindow(const std::string &recentDirectory);
    // The selection's files, slots 1..SelectedCount.
    std::vector<std::string> selectedFiles() const;
    // form1_search.cpp: the search routes over the directory or the tree with
    // the pattern of txtExt, for text under options (the run button's from
    // its boxes), the files taken appended to the selection; ending with the
    // result message and the restore after a search.
    void searchRoute(const std::string &directory, bool tree, const std::string &text,
                     const engine::MatchOptions &options, bool caseSensitive, bool containing,
                     QWidget *asker = nullptr);
    // form1_undo.cpp: when a replacement's originals cannot be kept (over the
    // store's budget, or no store), asks whether to replace without undo.
    bool goOnWithoutUndo(const engine::jobs::UndoRefusal &refusal, QWidget *asker = nullptr);
    // Whether there is a run to undo, shown by the menu item.
    void updateUndoItem();
    // What a run or the start settled, in one message; none when empty.
    void tellSettled(const std::vector<engine::FileRecovery> &settled, QWidget *asker = nullptr);

    AppState &m_state;
    platform::Dialogs &m_dialogs;
    engine::FileServices &m_files;
    platform::RecentDirsStore &m_recentStore;
    Shell &m_shell;
    // The file in the display, for Save.
    DisplayDocument m_display;
    platform::ChooserChain m_choosers;
    // Find and Find Again in the display.
    std::unique_ptr<platform::FindCommands> m_find;
    engine::jobs::ReplaceOutcome m_lastReplaceOutcome;
};
