#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace cli {

// One line on a terminal: the files done of those found so far, and the
// file in hand, cut to the terminal's width so that it never wraps, and
// rewritten in place at most ten times a second (a line per file would cost
// more than the work on a small file). Erased when the run ends. Does
// nothing when not enabled.
class ProgressLine
{
public:
    ProgressLine(std::FILE *terminal, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // Where the count of files found comes from; without it, or while it
    // is below the files done, only the files done are shown.
    void countFound(std::function<std::int64_t()> found) { m_found = std::move(found); }

    // Called once per file, as the run reaches it.
    void show(std::string_view path)
    {
        ++m_done;
        if (m_terminal && std::chrono::steady_clock::now() >= m_due)
            paint(path);
    }
    // Erases the line, so that what follows starts on a clean one.
    void clear();

    // The line for a terminal of width columns: the count, then as much of
    // the path's end as fits in the columns left but the last (writing
    // there would wrap on some terminals). Bytes that are not UTF-8 and
    // control characters show as "?", so no name can move the cursor.
    static std::string fitted(std::int64_t done, std::int64_t found, std::string_view path,
                              std::size_t width);

private:
    void paint(std::string_view path);

    std::FILE *m_terminal;
    std::chrono::steady_clock::time_point m_due;
    std::function<std::int64_t()> m_found;
    std::int64_t m_done = 0;
    bool m_painted = false;
};

} // namespace cli
