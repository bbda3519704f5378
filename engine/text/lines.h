#pragma once

#include <string>
#include <string_view>

namespace engine {

// The line rules of every text file: a line ends at a carriage return, a line
// feed right after it belongs to the terminator, a lone line feed is an
// ordinary character, a last line without terminator is a line like any
// other, and an empty text has no lines. Calls line(std::string_view) for each
// line in order, without its terminator.
template <typename LineFn> void forEachLine(std::string_view text, LineFn &&line)
{
    std::size_t start = 0;
    const std::size_t size = text.size();
    while (start < size) {
        const std::size_t cr = text.find('\r', start);
        if (cr == std::string_view::npos) {
            line(text.substr(start));
            return;
        }
        line(text.substr(start, cr - start));
        start = cr + 1;
        if (start < size && text[start] == '\n')
            ++start;
    }
}

// Every line of text followed by CR LF: how a file reads into the display and
// how a run writes a file back when nothing in it is replaced.
std::string withCrLfLines(std::string_view text);

// Every line of text joined with nothing between them.
std::string joinedLines(std::string_view text);

} // namespace engine
