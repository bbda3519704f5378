// The list window's routes: its list over this window's files, through the
// run button's own replacement and preview.
#include "engine/files/file_services.h"
#include "main/form1.h"
#include "main/list_window.h"
#include "main/preview_window.h"
#include "platform/ui/dialogs.h"

#include <QPlainTextEdit>

void Form1::mnuList_Click()
{
    if (!m_list) {
        ListWindow::Routes routes;
        routes.read = [this](const std::string &path, std::string &bytes, std::string &error) {
            return m_files.readFile(path, bytes, error);
        };
        routes.directory = [this] { return runDirectory(); };
        routes.request = [this](const std::string &oldText, const engine::MatchOptions &options,
                                engine::jobs::ReplaceRequest &request,
                                std::string &recentDirectory) {
            if (!replaceTexts(request, oldText, std::string(), options, m_list))
                return false;
            request.scope = replaceScope(recentDirectory);
            return true;
        };
        // Counted afresh, the display emptied, as a click of the run button.
        routes.replace = [this](const engine::jobs::ReplaceRequest &request,
                                const std::string &recentDirectory, engine::ReplaceReport &report) {
            m_state.FilesDone = 0;
            m_state.HitCount = 0;
            txtDisplay->clear();
            const bool ran = replaceRoute(request, recentDirectory, m_list);
            report = m_lastReplaceOutcome.report;
            return ran;
        };
        routes.preview = [this](const engine::jobs::ReplaceRequest &request,
                                const std::string &recentDirectory) {
            openPreviewWindow(recentDirectory)->runPreview(request);
        };
        m_list = new ListWindow(std::move(routes), m_dialogs, this);
    }
    // Opened again, it keeps its list and its counts.
    m_list->show();
    m_list->raise();
    m_list->activateWindow();
}
