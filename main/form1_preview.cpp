// The replacement seen before it is made, and the last one seen after.
#include "main/form1.h"

#include "main/preview_window.h"

PreviewWindow *Form1::openPreviewWindow(const std::string &recentDirectory)
{
    if (m_preview)
        m_preview->close();
    PreviewWindow::Routes routes;
    // The run button's own route over the checked files, counted afresh as
    // a click of it counts.
    routes.replace = [this, recentDirectory](const engine::jobs::ReplaceRequest &request) {
        m_state.FilesDone = 0;
        m_state.HitCount = 0;
        return replaceRoute(request, recentDirectory);
    };
    routes.undo = [this] { mnuUndo_Click(); };
    m_preview = new PreviewWindow(m_dialogs, m_files, std::move(routes), this);
    m_preview->show();
    return m_preview;
}

void Form1::mnuPreview_Click()
{
    engine::jobs::ReplaceRequest request;
    std::string recentDirectory;
    if (!replaceRequest(request, recentDirectory))
        return;
    openPreviewWindow(recentDirectory)->runPreview(request);
}

void Form1::mnuReview_Click()
{
    openPreviewWindow({})->runReview();
}
