#include "engine/replace.h"

#include "engine/file_services.h"
#include "engine/folder_walk.h"

#include <cstring>
#include <functional>

#if !defined(__GLIBC__) && !defined(__APPLE__) && !defined(__FreeBSD__)
#include <algorithm>
#endif

namespace engine {

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t findByte(std::string_view text, char byte, std::size_t from)
{
    if (from >= text.size())
        return npos;
    const void *hit = std::memchr(text.data() + from, byte, text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - text.data()) : npos;
}

// memmem is linear and much faster than string_view::find, whose worst case
// grows with the product of both lengths.
std::size_t findText(std::string_view text, std::string_view needle, std::size_t from)
{
    if (from > text.size() || needle.size() > text.size() - from)
        return npos;
#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__)
    const void *hit =
        ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - text.data()) : npos;
#else
    const auto hit = std::search(text.begin() + from, text.end(),
                                 std::boyer_moore_searcher(needle.begin(), needle.end()));
    return hit == text.end() ? npos : static_cast<std::size_t>(hit - text.begin());
#endif
}

// The next occurrence that lies within a line. Since oldText holds no CR, an
// occurrence can only leave its line by starting at the LF of a CR LF.
std::size_t nextOccurrence(std::string_view text, std::string_view oldText, std::size_t from)
{
    std::size_t at = findText(text, oldText, from);
    while (at != npos && at > 0 && text[at] == '\n' && text[at - 1] == '\r')
        at = findText(text, oldText, at + 1);
    return at;
}

} // namespace

// One pass over the whole text instead of line by line: CR LF terminators and
// lone LFs come out as they went in, so only occurrences, lone CRs and a
// missing last terminator make a difference. Output is produced only from the
// first difference on, which keeps unchanged files free of any copy.
LineReplacement replaceLinesWhenChanged(std::string_view input, std::string_view oldText,
                                        std::string_view newText, std::string &out)
{
    LineReplacement result;
    const bool searchable = !oldText.empty() && oldText.find('\r') == npos;
    const bool sameText = oldText == newText;
    std::size_t copied = 0; // input before this is in out already
    const auto copyUpTo = [&](std::size_t end) {
        if (!result.changed) {
            out.reserve(out.size() + input.size() + input.size() / 16 + 2);
            result.changed = true;
        }
        out.append(input.data() + copied, end - copied);
        copied = end;
    };

    std::size_t occurrence = searchable ? nextOccurrence(input, oldText, 0) : npos;
    std::size_t cr = findByte(input, '\r', 0);
    while (occurrence != npos || cr != npos) {
        if (occurrence < cr) {
            ++result.hits;
            if (!sameText) {
                copyUpTo(occurrence);
                out.append(newText);
                copied = occurrence + oldText.size();
            }
            occurrence = nextOccurrence(input, oldText, occurrence + oldText.size());
        } else if (cr + 1 < input.size() && input[cr + 1] == '\n') {
            cr = findByte(input, '\r', cr + 2);
        } else {
            copyUpTo(cr + 1);
            out.push_back('\n');
            cr = findByte(input, '\r', cr + 1);
        }
    }

    const bool terminated = input.empty() || input.back() == '\r' || input.ends_with("\r\n");
    if (!terminated || result.changed) {
        copyUpTo(input.size());
        if (!terminated)
            out.append("\r\n");
    }
    return result;
}

std::int64_t ReplaceLines(std::string_view input, std::string_view oldText,
                          std::string_view newText, std::string &out)
{
    const LineReplacement result = replaceLinesWhenChanged(input, oldText, newText, out);
    if (!result.changed)
        out.append(input);
    return result.hits;
}

ReplaceRun::ReplaceRun(FileServices &files, std::string oldText, std::string newText,
                       ReplaceListener *listener)
    : m_files(files)
    , m_oldText(std::move(oldText))
    , m_newText(std::move(newText))
    , m_listener(listener)
{
}

void ReplaceRun::ReplaceSelected(std::span<const std::string> paths)
{
    for (const std::string &path : paths) {
        if (m_listener)
            m_listener->fileReached(path);
        replaceFile(path);
    }
}

void ReplaceRun::ReplaceInDirectory(const std::string &directory, const std::string &pattern)
{
    if (pattern.empty()) {
        if (m_listener)
            m_listener->patternMissing(directory);
        return;
    }
    std::vector<std::string> names;
    std::string error;
    if (!m_files.listFiles(directory, pattern, names, error)) {
        // A subdirectory removed while the walk was busy elsewhere.
        if (m_files.isDirectory(directory))
            m_report.failed.push_back({directory, error});
        return;
    }
    for (const std::string &name : names) {
        m_path.assign(directory).append(name);
        replaceFile(m_path);
        if (m_listener)
            m_listener->fileReached(m_path);
    }
}

void ReplaceRun::ReplaceTree(const std::string &directory, const std::string &pattern)
{
    FolderWalk(m_files, directory,
               [&](const std::string &subdirectory) { ReplaceInDirectory(subdirectory, pattern); });
}

void ReplaceRun::replaceFile(const std::string &path)
{
    std::string error;
    if (!m_files.readFile(path, m_input, error)) {
        m_report.failed.push_back({path, error});
        return;
    }
    // Every CR would gain an LF: a rewrite would corrupt a binary file.
    if (std::memchr(m_input.data(), '\0', m_input.size())) {
        m_report.skipped.push_back(path);
        return;
    }
    m_output.clear();
    const LineReplacement result = replaceLinesWhenChanged(m_input, m_oldText, m_newText, m_output);
    if (result.changed && !m_files.rewriteFile(path, m_output, error)) {
        m_report.failed.push_back({path, error});
        return;
    }
    ++m_report.filesDone;
    m_report.hits += result.hits;
}

} // namespace engine
