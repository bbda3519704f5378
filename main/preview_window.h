#pragma once

#include "engine/jobs/replace_job.h"
#include "engine/jobs/review_job.h"
#include "platform/ui/window_fwd.h"

#include <QDialog>
#include <QList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// A replacement seen file by file before it is made (a preview: a dry run of
// the request), or after (a review of the last replacement, from the undo
// store). The list holds per file only its name, its count and whether it is
// checked; a file's changed lines are read when it is chosen, so a large
// tree costs no more than its list. Non-modal; its close box deletes it. A
// dialog, so that assistive technology announces it as a window of its own
// with its title as its name.
class PreviewWindow : public QDialog
{
    Q_OBJECT

public:
    // What the window asks of the main window: the replacement over the
    // checked files, and the undo of the last one, each as the main
    // window's own routes do them, with their questions and summaries.
    // replace is false when the user stopped it before it touched a file.
    struct Routes
    {
        std::function<bool(const engine::jobs::ReplaceRequest &request)> replace;
        std::function<void()> undo;
    };

    PreviewWindow(platform::Dialogs &dialogs, engine::FileServices &files, Routes routes,
                  QWidget *parent = nullptr);

    // Lists every file request would change as the dry run finds it; returns
    // when the run is over.
    void runPreview(const engine::jobs::ReplaceRequest &request);
    // Lists the files of the last replacement and what it did to each.
    void runReview();

    bool isReview() const { return m_review; }
    // The files listed and checked, in the list's order.
    std::vector<std::string> checkedFiles() const;

    QLabel *lblCount{};
    QTreeWidget *lstFiles{};
    QPlainTextEdit *txtLines{};
    QPushButton *cmdReplaceChecked{}, *cmdUndo{}, *cmdSaveReport{}, *cmdClose{};

public slots:
    void lstFiles_Change();
    void cmdReplaceChecked_Click();
    void cmdUndo_Click();
    void cmdSaveReport_Click();
    void cmdClose_Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class Progress;

    void clearList();
    void addFile(const std::string &path, std::int64_t hits, bool changedSince);
    // Shows the files found since the last call, and the counts.
    void showCount();
    void listFound();
    // The changed lines of the list's row, read now, in the file's encoding
    // (linesEncoding, changedLinesInFile); at most atMost.
    std::vector<engine::ChangedLine> linesOf(int row, std::string &error,
                                             engine::TextEncoding &linesEncoding,
                                             std::size_t atMost = static_cast<std::size_t>(-1));
    std::string pathOf(int row) const;

    platform::Dialogs &m_dialogs;
    engine::FileServices &m_files;
    Routes m_routes;
    bool m_review = false;
    engine::jobs::ReplaceRequest m_request; // a preview's
    engine::UndoRunInfo m_run;              // a review's
    std::vector<engine::jobs::ReviewFile> m_reviewFiles;
    std::int64_t m_hits = 0;
    // Found, not yet in the list: added a batch at each repaint.
    QList<QTreeWidgetItem *> m_unlisted;
};
