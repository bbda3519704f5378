#pragma once

#include "engine/jobs/replace_job.h"
#include "engine/text/match_options.h"
#include "platform/ui/window_fwd.h"

#include <QDialog>

#include <functional>
#include <string>

// A block of lines replaced over the main window's files: the old lines and
// the new ones typed or pasted whole, where the main window's one-line boxes
// would lose the line breaks. The files are the main window's, as its mode
// says (the selection, the directory by its pattern, or the tree), and so
// are the checks of the texts, the run, its summary and its undo. An old
// text of one line is an ordinary replacement. Non-modal; its close box
// deletes it. A dialog, so that assistive technology announces it as a
// window of its own.
class BlockWindow : public QDialog
{
    Q_OBJECT

public:
    // What the window asks of the main window, each with its messages shown
    // over this window.
    struct Routes
    {
        // Fills request with the texts (bytes) under options over the main
        // window's files, recentDirectory as its run button names it; false
        // after the message that refuses the texts.
        std::function<bool(const std::string &oldText, const std::string &newText,
                           const engine::MatchOptions &options,
                           engine::jobs::ReplaceRequest &request, std::string &recentDirectory)>
            request;
        // The main window's replacement: the run, its summary, its undo.
        // False when the user stopped it before it touched a file.
        std::function<bool(const engine::jobs::ReplaceRequest &request,
                           const std::string &recentDirectory)>
            replace;
        // The preview window over the request.
        std::function<void(const engine::jobs::ReplaceRequest &request,
                           const std::string &recentDirectory)>
            preview;
        // The main window's search for text under options: the pages that
        // hold it join its selection.
        std::function<void(const std::string &text, const engine::MatchOptions &options)> findPages;
    };

    explicit BlockWindow(Routes routes, QWidget *parent = nullptr);

    // The boxes' texts as bytes, every character kept: a non-breaking space
    // stays one, and each line break is LF.
    std::string oldBlock() const;
    std::string newBlock() const;
    engine::MatchOptions matchOptions() const;

    QLabel *lblOld{}, *lblNew{};
    QPlainTextEdit *txtOldBlock{}, *txtNewBlock{};
    QCheckBox *chkIgnoreIndent{};
    QPushButton *cmdPreview{}, *cmdReplace{}, *cmdFindPages{}, *cmdClose{};

public slots:
    void cmdPreview_Click();
    void cmdReplace_Click();
    void cmdFindPages_Click();
    void cmdClose_Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Routes m_routes;
};
