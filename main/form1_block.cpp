// The block window's routes: its texts over this window's files, through the
// run button's own replacement, preview and search.
#include "main/block_window.h"
#include "main/form1.h"
#include "main/preview_window.h"
#include "platform/ui/dialogs.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

void Form1::mnuBlock_Click()
{
    if (!m_block) {
        BlockWindow::Routes routes;
        routes.request = [this](const std::string &oldText, const std::string &newText,
                                const engine::MatchOptions &options,
                                engine::jobs::ReplaceRequest &request,
                                std::string &recentDirectory) {
            if (!replaceTexts(request, oldText, newText, options, m_block))
                return false;
            request.scope = replaceScope(recentDirectory);
            return true;
        };
        // Counted afresh, the display emptied, as a click of the run button.
        routes.replace = [this](const engine::jobs::ReplaceRequest &request,
                                const std::string &recentDirectory) {
            m_state.FilesDone = 0;
            m_state.HitCount = 0;
            txtDisplay->clear();
            return replaceRoute(request, recentDirectory, m_block);
        };
        routes.preview = [this](const engine::jobs::ReplaceRequest &request,
                                const std::string &recentDirectory) {
            openPreviewWindow(recentDirectory)->runPreview(request);
        };
        // The tree when the run button searches it, or replaces in it; the
        // directory otherwise.
        routes.findPages = [this](const std::string &text, const engine::MatchOptions &options) {
            if (text.empty()) {
                m_dialogs.message(m_block, tr("What do you want to search for ?"),
                                  platform::Dialogs::Exclamation, tr("Orvane"));
                return;
            }
            const bool tree = cmdReplace->text() == tr("Tree Sea&rch") ||
                              (Check1->isChecked() && optTree->isChecked());
            m_state.FilesDone = 0;
            m_state.HitCount = 0;
            txtDisplay->clear();
            searchRoute(runDirectory(), tree, text, options, true, true, m_block);
        };
        m_block = new BlockWindow(std::move(routes), this);
    }
    // Opened again, it keeps its texts.
    m_block->show();
    m_block->raise();
    m_block->activateWindow();
}
