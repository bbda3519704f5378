#include "engine/link_extraction.h"

#include "engine/file_services.h"
#include "engine/folder_walk.h"

#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

constexpr std::size_t openingLength = 7;

bool opensTag(const char *at)
{
    return std::memcmp(at, "<a href", openingLength) == 0 ||
           std::memcmp(at, "<A HREF", openingLength) == 0;
}

// The next position at or after from where "<a" or "<A" starts with room
// for a whole opening after it, or npos. HTML has a "<" every few dozen bytes
// but an anchor only every thousand or so: testing two bytes at once, sixteen
// positions a step, spares a call per tag.
std::size_t nextCandidate(const char *text, std::size_t from, std::size_t size)
{
    if (size < openingLength)
        return std::string_view::npos;
    const std::size_t last = size - openingLength;
#if defined(__SSE2__)
    const __m128i lessThan = _mm_set1_epi8('<');
    const __m128i letterA = _mm_set1_epi8('a');
    const __m128i lowerCase = _mm_set1_epi8(0x20);
    while (from + 17 <= size) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + from));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + from + 1));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(first, lessThan),
                          _mm_cmpeq_epi8(_mm_or_si128(second, lowerCase), letterA))));
        if (mask != 0) {
            const std::size_t at = from + static_cast<std::size_t>(std::countr_zero(mask));
            return at <= last ? at : std::string_view::npos;
        }
        from += 16;
    }
#endif
    for (; from <= last; ++from)
        if (text[from] == '<' && (text[from + 1] | 0x20) == 'a')
            return from;
    return std::string_view::npos;
}

// The lines of bytes joined with nothing between them, in place: every CR
// goes, and so does an LF right after it (the rules of forEachLine). In place
// because a run reads each file into one reused buffer, and a second buffer
// would cost one more copy of every byte of the tree.
void joinLines(std::string &bytes)
{
    char *const data = bytes.data();
    const char *const end = data + bytes.size();
    char *out = static_cast<char *>(std::memchr(data, '\r', bytes.size()));
    if (out == nullptr)
        return;
    const char *in = out;
    while (in < end) {
        ++in; // the CR
        if (in < end && *in == '\n')
            ++in;
        const void *cr = std::memchr(in, '\r', static_cast<std::size_t>(end - in));
        const char *stop = cr != nullptr ? static_cast<const char *>(cr) : end;
        std::memmove(out, in, static_cast<std::size_t>(stop - in));
        out += stop - in;
        in = stop;
    }
    bytes.resize(static_cast<std::size_t>(out - data));
}

} // namespace

void appendMapLine(std::string &map, std::string_view fullPath, std::string_view linkText)
{
    map.append(fullPath).append(": ").append(linkText).append("\r\n");
}

LinkMapper::LinkMapper(FileServices &files, MapCounters counters, MapListener &listener)
    : m_files(files)
    , m_counters(counters)
    , m_listener(listener)
{
}

bool LinkMapper::ExtractLinks(std::string_view fileBytes, const std::string &fullPath)
{
    m_bytes.assign(fileBytes);
    joinLines(m_bytes);
    return scanJoined(m_bytes, fullPath);
}

bool LinkMapper::scanJoined(std::string_view text, const std::string &fullPath)
{
    const char *const begin = text.data();
    const std::size_t size = text.size();
    bool hadLink = false;
    // The first ">" at or after the last tag: it stays the answer for every
    // later tag up to it, so each stretch is searched once, not once per tag.
    std::size_t close = 0;
    bool closeKnown = false;

    std::size_t i = 0;
    for (;;) {
        i = nextCandidate(begin, i, size);
        if (i == std::string_view::npos)
            break;
        if (!opensTag(begin + i)) {
            ++i;
            continue;
        }
        if (!closeKnown || close < i) {
            const void *gt = std::memchr(begin + i, '>', size - i);
            if (gt == nullptr)
                return false;
            close = static_cast<std::size_t>(static_cast<const char *>(gt) - begin);
            closeKnown = true;
        }
        if (close < i + openingLength + 1)
            return false;

        ++m_counters.linksFound;
        m_listener.linksFoundChanged(m_counters.linksFound);
        m_listener.mapLineAppended(
            fullPath, text.substr(i + openingLength + 1, close - i - openingLength - 1));
        hadLink = true;
        ++i;
    }

    if (hadLink) {
        ++m_counters.filesWithLinks;
        m_listener.filesWithLinksChanged(m_counters.filesWithLinks);
    }
    return true;
}

void LinkMapper::MapDirectory(const std::string &dir, const std::string &pattern)
{
    std::vector<std::string> names;
    std::string error;
    if (m_files.listFiles(dir, pattern, names, error)) {
        std::string path;
        for (const std::string &name : names) {
            path.assign(dir).append(name);
            m_listener.fileStarted(path);
            const bool read = m_files.readFile(path, m_bytes, error);
            ++m_counters.filesSearched;
            m_listener.filesSearchedChanged(m_counters.filesSearched);
            if (read) {
                joinLines(m_bytes);
                scanJoined(m_bytes, path);
            } else {
                m_listener.notRead(path, error);
            }
        }
    } else {
        m_listener.notRead(dir, error);
    }
    m_listener.directoryDone(dir);
}

void LinkMapper::MapTree(const std::string &dir, const std::string &pattern)
{
    FolderWalk(m_files, dir,
               [this, &pattern](const std::string &sub) { MapDirectory(sub, pattern); });
}

} // namespace engine
