#pragma once

#include "app/app_state.h"
#include "engine/jobs/check_job.h"
#include "engine/jobs/scan_jobs.h"
#include "tools/held_map_view.h"
#include "tools/map_document.h"
#include "tools/tool_window.h"

#include <QString>

#include <memory>
#include <string>

// The link mapper: lists every link tag of the matching files of a directory
// or a tree in its map box, counts files and links, finds text in the map and
// saves it. The counters and the Find text live in AppState and outlast the
// window. Its Check menu checks the same pages' links and lists what it
// finds in the map box.
//
// Handlers are split by subject: the window, its browser and the map box
// (frm_tracewise.cpp), the map run (tracewise_map.cpp) and the Check menu
// (tracewise_check.cpp).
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
    QAction *mnuBrokenLinks{}, *mnuOrphanPages{}, *mnuLinksHere{}, *mnuExternalLinks{};
    QAction *mnAbout{}; // on the menu bar, after mnuManual

public slots:
    // frm_tracewise.cpp: the window, its browser and the map box.
    void drvMap_Change();
    void dirMap_Change();
    void txtExtension_Change();
    void cmdCancel_Click();
    void mnuSaveAs_Click();
    void mnuFind_Click();
    void mnuAgain_Click();
    void mnAbout_Click();

    // tracewise_map.cpp: the map run.
    void cmdMap_Click();

    // tracewise_check.cpp: the Check menu.
    void mnuBrokenLinks_Click();
    void mnuOrphanPages_Click();
    void mnuLinksHere_Click();
    // The broken links as Broken Links lists them, and the web links that
    // fail or moved, each web address asked once.
    void mnuExternalLinks_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window's caption, which a run's progress borrows and gives back,
    // and the line break of its messages.
    static inline const QString caption = QStringLiteral("Tracewise");
    static inline const QString lineBreak = QStringLiteral("\r\n");

    // The labels beside the counters read as the check's or as the map's.
    void showCheckLabels(bool check);

    // tracewise_map.cpp.
    class MapProgress;
    // The map of the directory, pattern and scope the controls show, or
    // nothing (the user was told why) when the pattern is empty.
    bool mapRequest(engine::RunScope &scope);
    // The run: the map box filled, its counts kept in AppState.
    engine::jobs::MapOutcome mapJob(const engine::RunScope &scope);
    // The summary, with the files that could not be read.
    void tellMapOutcome(const engine::jobs::MapOutcome &outcome);

    // tracewise_check.cpp.
    class CheckProgress;
    // What a check lists in the map box.
    enum class CheckList { Broken, Orphans, LinksHere, External };
    // The check of the directory, pattern and scope the controls show, or
    // nothing (the user was told why) when the pattern is empty.
    bool checkRequest(engine::jobs::CheckRequest &request);
    // The run: what it found listed in the map box. fetcher: what asks the
    // web, for a request that does.
    engine::jobs::CheckOutcome checkJob(const engine::jobs::CheckRequest &request, CheckList list,
                                        engine::web::UrlFetcher *fetcher = nullptr);
    // The summary, with the pages that could not be read; page is the one a
    // Links to This Page check asked about.
    void tellCheckOutcome(const engine::jobs::CheckOutcome &outcome, CheckList list,
                          const std::string &page);
    QString checkSummary(const engine::jobs::CheckOutcome &outcome, CheckList list,
                         const std::string &page) const;
    // The page heading the map box's line under its cursor, "" when the
    // box holds no cursor on a map or check line.
    std::string pageInHand() const;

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
