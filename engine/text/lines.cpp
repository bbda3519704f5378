/*
 * Rebuilds a text from the lines forEachLine yields, either each ended by CR LF or all joined with
 * their terminators dropped.
 */
#include "engine/text/lines.h"

namespace engine {

std::string withCrLfLines(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    forEachLine(text, [&out](std::string_view line) {
        out.append(line);
        out.append("\r\n");
    });
    return out;
}

std::string joinedLines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // A lone LF stays, since it is part of its line.
    forEachLine(text, [&out](std::string_view line) { out.append(line); });
    return out;
}

} // namespace engine
