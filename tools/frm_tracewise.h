#pragma once

#include "app/app_state.h"
#include "engine/jobs/check_job.h"
#include "tools/held_map_view.h"
#include "tools/map_document.h"
#include "tools/tool_window.h"

#include <memory>
#include <string>

// The link mapper: lists every link tag of the matching files of a directory
// or a tree in its map box, counts files and links, finds text in the map and
// saves it. The counters and the Find text live in AppState and outlast the
// window.
class frmTracewise : public ToolWindow
{
    Q_OBJECT

public:
    frmTracewise(AppState &state, platform::Dialogs &dialogs, engine::FileServices &files,
                 const std::string &startDirectory, QWidget *parent = nullptr);
    ~frmTracewise() override;

    // The box takes the map's lines as its text, in place of the view that
    // shows them after a run: done when the user first turns to the box
    // (focus, a key, a click, Find), once for any map size.
    void takeMapIntoBox();

    // Controls, named as the design names them, declared a type at a time.
    QLineEdit *txtExtension{};
    platform::FileList *filMap{};
    QGroupBox *Frame1{};
    QPushButton *cmdCancel{}, *cmdMap{};
    QRadioButton *optTree{}, *optDirectory{};
    QLabel *Label2{}, *Label1{}, *Label6{}, *lblFileCounter{}, *lblFileWithFound{}, *Label4{},
        *Label5{}, *lblLinkCounter{}, *Label3{};
    QPlainTextEdit *txtMap{};
    platform::DriveList *drvMap{};
    platform::DirectoryList *dirMap{};

    // Menus, and each menu's items.
    QMenu *mnuFile{}, *mnuSearch{}, *mnuCheck{};
    QAction *mnuSaveAs{}; // before mnuExit
    QAction *mnuFind{}, *mnuAgain{};
    QAction *mnuBrokenLinks{}, *mnuOrphanPages{}, *mnuLinksHere{};
    QAction *mnAbout{}; // on the menu bar, after mnuManual

public slots:
    void drvMap_Change();
    void dirMap_Change();
    void txtExtension_Change();
    void cmdMap_Click();
    void cmdCancel_Click();
    void mnuSaveAs_Click();
    void mnuFind_Click();
    void mnuAgain_Click();
    void mnuBrokenLinks_Click();
    void mnuOrphanPages_Click();
    void mnuLinksHere_Click();
    void mnAbout_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class MapProgress;
    class CheckProgress;

    // What a check lists in the map box.
    enum class CheckList { Broken, Orphans, LinksHere };
    // The check of the directory, pattern and scope the controls show, or
    // nothing (the user was told why) when the pattern is empty.
    bool checkRequest(engine::jobs::CheckRequest &request);
    void runCheck(const engine::jobs::CheckRequest &request, CheckList list);
    QString checkSummary(const engine::CheckReport &report, CheckList list,
                         const std::string &page) const;
    // The page heading the map box's line under its cursor, "" when the
    // box holds no cursor on a map or check line.
    std::string pageInHand() const;
    // The labels beside the counters read as the check's or as the map's.
    void showCheckLabels(bool check);

    // The end of the constructor: the window's first state.
    void Form_Load();
    void clearMap();
    // Shows the lines the run added since the last repaint.
    void showNewMapLines();
    void txtMap_Change();
    void heldView_Pressed();
    void heldView_MenuAsked(QPoint pos);
    void showLineAtTop(std::int64_t line);

    AppState &m_state;
    MapDocument m_map;
    // Shows a run's lines in the box's place until the box takes them.
    HeldMapView *m_heldView{};
    bool m_mapping = false;
    // Find and Find Again in the map.
    std::unique_ptr<platform::FindCommands> m_find;
    // True while the window itself changes the box, which is no edit.
    bool m_ownInsert = false;
};
