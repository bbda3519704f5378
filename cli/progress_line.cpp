#include "cli/progress_line.h"

namespace cli {

namespace {

// Longer paths show their end, the part that changes from file to file.
constexpr std::size_t shownAtMost = 72;

} // namespace

ProgressLine::ProgressLine(std::FILE *terminal, bool enabled)
    : m_terminal(enabled ? terminal : nullptr)
    , m_due(std::chrono::steady_clock::now())
{
}

ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::paint(std::string_view path)
{
    if (path.size() > shownAtMost)
        path = path.substr(path.size() - shownAtMost);
    // Start on a whole UTF-8 sequence.
    while (!path.empty() && (static_cast<unsigned char>(path.front()) & 0xC0) == 0x80)
        path.remove_prefix(1);
    std::fputs("\r\033[K", m_terminal);
    std::fwrite(path.data(), 1, path.size(), m_terminal);
    std::fflush(m_terminal);
    m_painted = true;
    m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
}

void ProgressLine::clear()
{
    if (!m_painted)
        return;
    std::fputs("\r\033[K", m_terminal);
    std::fflush(m_terminal);
    m_painted = false;
}

} // namespace cli
