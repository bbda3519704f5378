#include "cli/progress_line.h"

#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

// The terminal's width, asked at each paint so that a resized window is
// followed; COLUMNS, then 80, where the terminal does not tell.
std::size_t terminalWidth(std::FILE *terminal)
{
    winsize size{};
    if (::ioctl(::fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char *columns = std::getenv("COLUMNS")) {
        const long value = std::strtol(columns, nullptr, 10);
        if (value > 0)
            return static_cast<std::size_t>(value);
    }
    return 80;
}

// The path as characters a terminal shows one column each: every valid
// UTF-8 sequence of a printable character, else "?".
std::vector<std::string_view> shownCharacters(std::string_view path)
{
    static constexpr std::string_view unknown = "?";
    std::vector<std::string_view> characters;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto byte = static_cast<unsigned char>(path[i]);
        std::size_t length = byte < 0x80   ? 1
                             : byte < 0xC2 ? 0
                             : byte < 0xE0 ? 2
                             : byte < 0xF0 ? 3
                             : byte < 0xF5 ? 4
                                           : 0;
        if (length > path.size() - i)
            length = 0;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(path[i + k]) & 0xC0) != 0x80)
                length = 0;
        // C0 and C1 controls and DEL would act instead of showing.
        const bool control =
            byte < 0x20 || byte == 0x7F ||
            (byte == 0xC2 && length == 2 && static_cast<unsigned char>(path[i + 1]) < 0xA0);
        if (length == 0 || control) {
            characters.push_back(unknown);
            i += length == 0 ? 1 : length;
        } else {
            characters.push_back(path.substr(i, length));
            i += length;
        }
    }
    return characters;
}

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

std::string ProgressLine::fitted(std::int64_t done, std::int64_t found, std::string_view path,
                                 std::size_t width)
{
    std::string line = std::to_string(done);
    if (found >= done)
        line += "/" + std::to_string(found);
    line += " ";
    const std::size_t columns = width > 1 ? width - 1 : 0;
    if (line.size() >= columns)
        return line.substr(0, columns);
    const std::vector<std::string_view> characters = shownCharacters(path);
    const std::size_t room = columns - line.size();
    std::size_t first = 0;
    if (characters.size() > room) {
        // The end of the path names the file; "..." says the start is cut.
        const std::size_t ellipsis = room >= 4 ? 3 : 0;
        first = characters.size() - (room - ellipsis);
        line.append(ellipsis, '.');
    }
    for (std::size_t i = first; i < characters.size(); ++i)
        line += characters[i];
    return line;
}

void ProgressLine::paint(std::string_view path)
{
    const std::int64_t found = m_found ? m_found() : -1;
    const std::string line = fitted(m_done, found, path, terminalWidth(m_terminal));
    std::fputs("\r\033[K", m_terminal);
    std::fwrite(line.data(), 1, line.size(), m_terminal);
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
