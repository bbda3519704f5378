#pragma once

#include "engine/runs/search.h"
#include "main/form1.h"
#include "main/replace_summary.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/run_progress.h"

// The main window's side of its replace and search runs: the paced title,
// every file a search takes goes into the selection at once, and an empty
// pattern is answered once per directory. A run another window asked for
// (asker) stops on that window's stop as well.
class Form1::RunProgress : public platform::RunProgress<engine::SearchListener>
{
public:
    explicit RunProgress(Form1 &window, QWidget *asker = nullptr)
        : platform::RunProgress<engine::SearchListener>(&window)
        , m_window(window)
        , m_asker(asker)
    {
    }

    bool stopAsked() override
    {
        return platform::RunProgress<engine::SearchListener>::stopAsked() ||
               platform::BusyCursor::stopAsked(m_asker);
    }

    void taken(const std::string &dir, const std::string &name) override
    {
        m_window.appendToSelection(name, dir + name);
    }

    void patternMissing(const std::string &) override
    {
        tellPatternMissing(m_window.m_dialogs, &m_window);
    }

private:
    Form1 &m_window;
    QWidget *m_asker;
};
