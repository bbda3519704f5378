#include "engine/search.h"

#include "engine/file_services.h"
#include "engine/folder_walk.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

constexpr std::array<unsigned char, 256> makeFoldTable()
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return table;
}
constexpr std::array<unsigned char, 256> foldTable = makeFoldTable();

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

// Finds a needle in bytes, exactly or with A-Z folded. Candidates come from
// comparing the needle's first and last byte at 16 positions at once; only
// those are compared in full, so ordinary text costs a few instructions per
// 16 bytes. Folding needs no table on that path: with the needle folded, a
// letter matches a byte whose value ORed with 0x20 equals it, which is
// exactly its two cases; any other byte must be equal.
class Finder
{
public:
    Finder(std::string_view needle, bool foldCase)
        : m_needle(needle)
        , m_fold(foldCase)
    {
        if (m_fold) {
            for (char &c : m_needle)
                c = static_cast<char>(foldTable[static_cast<unsigned char>(c)]);
        }
        if (!m_needle.empty()) {
            m_firstMask = m_fold && isLowerLetter(m_needle.front()) ? 0x20 : 0;
            m_lastMask = m_fold && isLowerLetter(m_needle.back()) ? 0x20 : 0;
        }
    }

    const std::string &needle() const { return m_needle; }

    // First position >= from where the needle occurs in hay, or npos.
    std::size_t find(std::string_view hay, std::size_t from) const
    {
        const std::size_t m = m_needle.size();
        const std::size_t n = hay.size();
        if (n < m || from > n - m)
            return std::string_view::npos;
        const char *h = hay.data();
        std::size_t i = from;
#if defined(__SSE2__)
        const __m128i first = _mm_set1_epi8(m_needle.front());
        const __m128i last = _mm_set1_epi8(m_needle.back());
        const __m128i firstMask = _mm_set1_epi8(static_cast<char>(m_firstMask));
        const __m128i lastMask = _mm_set1_epi8(static_cast<char>(m_lastMask));
        for (; i + 15 + m <= n; i += 16) {
            const __m128i atFirst = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i)), firstMask);
            const __m128i atLast = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1)), lastMask);
            auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(atFirst, first), _mm_cmpeq_epi8(atLast, last))));
            while (candidates != 0) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates));
                if (matchesAt(h + at))
                    return at;
                candidates &= candidates - 1;
            }
        }
#endif
        for (; i + m <= n; ++i) {
            if (matchesAt(h + i))
                return i;
        }
        return std::string_view::npos;
    }

private:
    bool matchesAt(const char *p) const
    {
        if (!m_fold)
            return std::memcmp(p, m_needle.data(), m_needle.size()) == 0;
        for (std::size_t k = 0; k < m_needle.size(); ++k) {
            if (foldTable[static_cast<unsigned char>(p[k])] != static_cast<unsigned char>(m_needle[k]))
                return false;
        }
        return true;
    }

    std::string m_needle;
    bool m_fold;
    unsigned char m_firstMask = 0;
    unsigned char m_lastMask = 0;
};

// Looks for the needle in a file fed piece by piece. The bytes are searched
// as they are, which equals a search line by line: a line break is a CR
// (never in a match, see cannotMatch) or a CR LF whose LF could only be matched
// by a needle starting with LF, so such a hit is refused when a CR precedes it.
// The last needle-size bytes are carried from piece to piece, so a hit that
// straddles two pieces is found and its preceding byte is known.
class StreamSearch
{
public:
    explicit StreamSearch(const Finder &finder)
        : m_finder(finder)
        , m_needleSize(finder.needle().size())
        , m_leadingLineFeed(!finder.needle().empty() && finder.needle().front() == '\n')
        , m_cannotMatch(finder.needle().find('\r') != std::string::npos)
    {
    }

    // No line holds a CR, so reading can stop at once.
    bool cannotMatch() const { return m_cannotMatch; }
    bool found() const { return m_found; }

    // Feeds the next piece; true once the needle was found.
    bool feed(std::string_view piece)
    {
        if (m_found || m_cannotMatch || piece.empty())
            return m_found;
        if (m_needleSize == 0)
            return m_found = true;
        if (!m_carry.empty() && m_needleSize > 1 && straddles(piece))
            return m_found = true;
        for (std::size_t at = m_finder.find(piece, 0); at != std::string_view::npos;
             at = m_finder.find(piece, at + 1)) {
            const int before = at > 0 ? static_cast<unsigned char>(piece[at - 1])
                                      : (m_carry.empty() ? -1 : static_cast<unsigned char>(m_carry.back()));
            if (acceptable(before))
                return m_found = true;
        }
        keepTail(piece);
        return false;
    }

private:
    bool acceptable(int before) const { return !m_leadingLineFeed || before != '\r'; }

    // Hits that start in the carried bytes and end in piece.
    bool straddles(std::string_view piece)
    {
        m_joint.assign(m_carry);
        m_joint.append(piece.substr(0, m_needleSize - 1));
        // A carry of needle-size bytes had its first position searched whole.
        const std::size_t from = m_carry.size() == m_needleSize ? 1 : 0;
        for (std::size_t at = m_finder.find(m_joint, from); at != std::string_view::npos;
             at = m_finder.find(m_joint, at + 1)) {
            if (at >= m_carry.size())
                break;
            const int before = at > 0 ? static_cast<unsigned char>(m_joint[at - 1]) : -1;
            if (acceptable(before))
                return true;
        }
        return false;
    }

    void keepTail(std::string_view piece)
    {
        if (piece.size() >= m_needleSize) {
            m_carry.assign(piece.substr(piece.size() - m_needleSize));
        } else {
            m_carry.append(piece);
            if (m_carry.size() > m_needleSize)
                m_carry.erase(0, m_carry.size() - m_needleSize);
        }
    }

    const Finder &m_finder;
    std::size_t m_needleSize;
    bool m_leadingLineFeed;
    bool m_cannotMatch;
    bool m_found = false;
    std::string m_carry;
    std::string m_joint;
};

Containment containsWith(FileServices &files, const std::string &path, const Finder &finder,
                         std::string &error)
{
    StreamSearch search(finder);
    const bool read = files.readChunks(
        path,
        [&search](std::string_view piece) { return !search.feed(piece) && !search.cannotMatch(); },
        error);
    if (!read)
        return Containment::Unreadable;
    return search.found() ? Containment::Contains : Containment::DoesNotContain;
}

} // namespace

Containment ContainsCase(FileServices &files, const std::string &path, std::string_view text,
                         std::string &error)
{
    return containsWith(files, path, Finder(text, false), error);
}

Containment ContainsNoCase(FileServices &files, const std::string &path, std::string_view text,
                           std::string &error)
{
    return containsWith(files, path, Finder(text, true), error);
}

void SearchInDirectory(FileServices &files, const std::string &dir, const SearchRequest &request,
                       SearchListener &listener, SearchTally &tally)
{
    if (request.pattern.empty()) {
        listener.emptyPattern();
        return;
    }
    std::vector<std::string> names;
    std::string error;
    if (!files.listFiles(dir, request.pattern, names, error)) {
        tally.failures.push_back({dir, error});
        return;
    }
    const Finder finder(request.text, !request.caseSensitive);
    std::string path;
    for (const std::string &name : names) {
        path.assign(dir).append(name);
        listener.searching(path);
        const Containment result = containsWith(files, path, finder, error);
        if (result == Containment::Unreadable) {
            tally.failures.push_back({path, error});
            continue;
        }
        if ((result == Containment::Contains) == request.containing) {
            listener.taken(dir, name);
            ++tally.hitCount;
        }
        ++tally.filesDone;
    }
}

void SearchTree(FileServices &files, const std::string &dir, const SearchRequest &request,
                SearchListener &listener, SearchTally &tally)
{
    FolderWalk(files, dir, [&](const std::string &subdirectory) {
        SearchInDirectory(files, subdirectory, request, listener, tally);
    });
}

} // namespace engine
