#pragma once

#include "engine/jobs/replace_job.h"
#include "engine/runs/replace.h"
#include "engine/text/match_options.h"
#include "engine/text/pair_list.h"
#include "platform/ui/window_fwd.h"

#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QLineEdit;
class QListWidget;
class QTreeWidget;

// A list of replacement pairs read from a TSV or CSV file and replaced over
// the main window's files in one run: each file read and written once, the
// new texts never replaced again. What the reader found wrong or surprising
// is shown by line before anything runs, and a list with errors does not
// run. The files, the run, its summary and its undo are the main window's;
// after a run each pair's count is shown beside it. Non-modal; its close box
// deletes it. A dialog, so that assistive technology announces it as a
// window of its own.
class ListWindow : public QDialog
{
    Q_OBJECT

public:
    // What the window asks of the main window, each with its messages shown
    // over this window.
    struct Routes
    {
        // The bytes of the file at path (bytes); false with the reason.
        std::function<bool(const std::string &path, std::string &bytes, std::string &error)> read;
        // Where the open dialog starts when no file is named yet.
        std::function<std::string()> directory;
        // Fills request with the list's text under options over the main
        // window's files, recentDirectory as its run button names it; false
        // after the message that refuses them.
        std::function<bool(const std::string &oldText, const engine::MatchOptions &options,
                           engine::jobs::ReplaceRequest &request, std::string &recentDirectory)>
            request;
        // The main window's replacement: the run, its summary, its undo;
        // report is what it did. False when the user stopped it before it
        // touched a file.
        std::function<bool(const engine::jobs::ReplaceRequest &request,
                           const std::string &recentDirectory, engine::ReplaceReport &report)>
            replace;
        // The preview window over the request.
        std::function<void(const engine::jobs::ReplaceRequest &request,
                           const std::string &recentDirectory)>
            preview;
    };

    ListWindow(Routes routes, platform::Dialogs &dialogs, QWidget *parent = nullptr);
    ~ListWindow() override;

    // The choices of the format box.
    enum FormatChoice { ByName = 0, Tsv = 1, Csv = 2 };

    // The file named in the box, as bytes.
    std::string listPath() const;
    // The format the list is read in: the one chosen, or by the file's name.
    engine::PairListFormat format() const;
    engine::MatchOptions matchOptions() const;
    // The list as last read.
    const engine::PairList &list() const { return m_list; }

    // The table's columns.
    enum Column { LineColumn, OldColumn, NewColumn, HitsColumn, FilesColumn };

    QLabel *lblFile{}, *lblFormat{}, *lblPairs{}, *lblNotes{}, *lblOutcome{};
    QLineEdit *txtFile{};
    QComboBox *cboFormat{};
    QCheckBox *chkWholeWord{}, *chkKeepCase{};
    QTreeWidget *tblPairs{};
    QListWidget *lstNotes{};
    QPushButton *cmdChoose{}, *cmdPreview{}, *cmdReplace{}, *cmdClose{};

public slots:
    // Reads the named file again into the table and the notes; false when
    // it cannot be read (the reason is then the one note shown).
    bool readList();
    void cmdChoose_Click();
    void cmdPreview_Click();
    void cmdReplace_Click();
    void cmdClose_Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The list read afresh and, when it can run, the request over the main
    // window's files; false after the message that refuses it.
    bool runnable(engine::jobs::ReplaceRequest &request, std::string &recentDirectory);
    void showList();
    void showCounts(const engine::ReplaceReport &report);

    Routes m_routes;
    platform::Dialogs &m_dialogs;
    engine::PairList m_list;
    // Why the file named could not be read, empty when it was.
    std::string m_readError;
};
