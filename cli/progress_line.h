#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

namespace cli {

// One line on a terminal naming the file being worked on, rewritten in
// place at most ten times a second (a line per file would cost more than the
// work on a small file), and erased when the run ends. Does nothing when not
// enabled.
class ProgressLine
{
public:
    ProgressLine(std::FILE *terminal, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void show(std::string_view path)
    {
        if (m_terminal && std::chrono::steady_clock::now() >= m_due)
            paint(path);
    }
    // Erases the line, so that what follows starts on a clean one.
    void clear();

private:
    void paint(std::string_view path);

    std::FILE *m_terminal;
    std::chrono::steady_clock::time_point m_due;
    bool m_painted = false;
};

} // namespace cli
