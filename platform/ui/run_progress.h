#pragma once

#include "engine/files/run_listener.h"
#include "platform/ui/busy.h"
#include "platform/ui/codec.h"

#include <QWidget>

#include <string>

namespace platform {

// A window's side of an engine run on the interface thread: the file the run
// has reached shows in the window's title, and the title and whatever else
// the window repaints (repaint()) are brought up to date at most every
// ~50 ms, letting paint events through, never user input. Painting every
// file would cost more than the run itself. Listener is the run's listener
// type (engine::RunListener or one derived from it).
template <typename Listener = engine::RunListener> class RunProgress : public Listener
{
public:
    explicit RunProgress(QWidget *window)
        : m_window(window)
    {
    }

    void fileReached(const std::string &path) override
    {
        noteFile(path);
        pace();
    }

    // Escape or a close request in the window, taken between repaints.
    bool stopAsked() override { return BusyCursor::stopAsked(m_window); }

    // Whether the run reached any file.
    bool anyFile() const { return m_anyFile; }

    // Brings the title and the window's own controls up to date now.
    void show()
    {
        if (m_fileChanged)
            m_window->setWindowTitle(showName(m_file));
        m_fileChanged = false;
        repaint();
    }

protected:
    // The title shows path at the next repaint.
    void noteFile(const std::string &path)
    {
        m_file.assign(path);
        m_anyFile = m_fileChanged = true;
    }

    // What else the window shows of the run; called from show().
    virtual void repaint() {}

    // Shows when the pacer says so; for the window's own progress calls.
    void pace()
    {
        if (!m_pacer.due())
            return;
        show();
        ProgressPacer::letPaintThrough();
    }

private:
    QWidget *m_window;
    ProgressPacer m_pacer;
    std::string m_file;
    bool m_anyFile = false;
    bool m_fileChanged = false;
};

} // namespace platform
