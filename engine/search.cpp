#include "engine/search.h"

#include "engine/file_services.h"
#include "engine/folder_walk.h"
#include "engine/ordered_pool.h"
#include "engine/wildcard.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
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

bool isLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

// A rough guess of how often a byte turns up in web pages, so that the finder
// probes the needle's two rarest bytes ("x" and "d" of "oldtext", not "t"):
// fewer false candidates to compare in full.
int commonness(unsigned char b, bool folded)
{
    static constexpr std::string_view letters = "etaoinsrhldcumfpgwybvkxjqz";
    if (b >= 'a' && b <= 'z')
        return 220 - 8 * static_cast<int>(letters.find(static_cast<char>(b)));
    if (b >= 'A' && b <= 'Z')
        return commonness(static_cast<unsigned char>(b + ('a' - 'A')), folded) / (folded ? 1 : 4);
    if (b == ' ')
        return 255;
    if (std::string_view("<>/\"=").find(static_cast<char>(b)) != std::string_view::npos)
        return 200;
    if (b == '\r' || b == '\n')
        return 150;
    if (b >= '0' && b <= '9')
        return 100;
    if (std::string_view(".,-:;_#'()&\t").find(static_cast<char>(b)) != std::string_view::npos)
        return 90;
    if (b >= 0x80)
        return 10;
    return b < 0x20 ? 5 : 40;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANE_WIDE_SEARCH 1
#endif

// Finds a needle in bytes, exactly or with A-Z folded. Candidates come from
// comparing two of the needle's bytes, its rarest, at 16 or 32 positions at
// once; only those are compared in full, so ordinary text costs a few
// instructions per 32 bytes. Folding needs no table on that path: with the
// needle folded, a letter matches a byte whose value ORed with 0x20 equals
// it, which is exactly its two cases; any other byte must be equal.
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
        const auto rarer = [this](std::size_t a, std::size_t b) {
            return commonness(static_cast<unsigned char>(m_needle[a]), m_fold) <
                   commonness(static_cast<unsigned char>(m_needle[b]), m_fold);
        };
        for (std::size_t k = 1; k < m_needle.size(); ++k) {
            if (rarer(k, m_probe1)) {
                m_probe2 = m_probe1;
                m_probe1 = k;
            } else if (m_probe2 == m_probe1 || rarer(k, m_probe2)) {
                m_probe2 = k;
            }
        }
        if (!m_needle.empty()) {
            m_mask1 = m_fold && isLowerLetter(m_needle[m_probe1]) ? 0x20 : 0;
            m_mask2 = m_fold && isLowerLetter(m_needle[m_probe2]) ? 0x20 : 0;
        }
#if defined(ORVANE_WIDE_SEARCH)
        m_avx2 = __builtin_cpu_supports("avx2");
#endif
    }

    const std::string &needle() const
    {
        return m_needle;
    }

    // First position >= from where the needle occurs in hay, or npos.
    std::size_t find(std::string_view hay, std::size_t from) const
    {
        const std::size_t m = m_needle.size();
        const std::size_t n = hay.size();
        if (n < m || from > n - m)
            return std::string_view::npos;
        const char *h = hay.data();
        std::size_t i = from;
#if defined(ORVANE_WIDE_SEARCH)
        if (m_avx2) {
            const std::size_t at = findAvx2(h, i, n);
            if (at != std::string_view::npos)
                return at;
        }
#endif
#if defined(__SSE2__)
        const __m128i byte1 = _mm_set1_epi8(m_needle[m_probe1]);
        const __m128i byte2 = _mm_set1_epi8(m_needle[m_probe2]);
        const __m128i mask1 = _mm_set1_epi8(static_cast<char>(m_mask1));
        const __m128i mask2 = _mm_set1_epi8(static_cast<char>(m_mask2));
        for (; i + 15 + m <= n; i += 16) {
            const __m128i at1 = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m_probe1)), mask1);
            const __m128i at2 = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m_probe2)), mask2);
            auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(at1, byte1), _mm_cmpeq_epi8(at2, byte2))));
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
#if defined(ORVANE_WIDE_SEARCH)
    // The same as the 16-byte loop of find, 32 bytes at a time where the
    // processor can; leaves i where the narrower loops go on.
    __attribute__((target("avx2"))) std::size_t findAvx2(const char *h, std::size_t &i,
                                                         std::size_t n) const
    {
        const std::size_t m = m_needle.size();
        const __m256i byte1 = _mm256_set1_epi8(m_needle[m_probe1]);
        const __m256i byte2 = _mm256_set1_epi8(m_needle[m_probe2]);
        const __m256i mask1 = _mm256_set1_epi8(static_cast<char>(m_mask1));
        const __m256i mask2 = _mm256_set1_epi8(static_cast<char>(m_mask2));
        for (; i + 31 + m <= n; i += 32) {
            const __m256i at1 = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i + m_probe1)), mask1);
            const __m256i at2 = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i + m_probe2)), mask2);
            auto candidates = static_cast<unsigned>(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(at1, byte1), _mm256_cmpeq_epi8(at2, byte2))));
            while (candidates != 0) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates));
                if (matchesAt(h + at))
                    return at;
                candidates &= candidates - 1;
            }
        }
        return std::string_view::npos;
    }
#endif

    bool matchesAt(const char *p) const
    {
        if (!m_fold)
            return std::memcmp(p, m_needle.data(), m_needle.size()) == 0;
        for (std::size_t k = 0; k < m_needle.size(); ++k) {
            if (foldTable[static_cast<unsigned char>(p[k])] !=
                static_cast<unsigned char>(m_needle[k]))
                return false;
        }
        return true;
    }

    std::string m_needle;
    bool m_fold;
    // Offsets in the needle of the two bytes compared first.
    std::size_t m_probe1 = 0;
    std::size_t m_probe2 = 0;
    unsigned char m_mask1 = 0;
    unsigned char m_mask2 = 0;
    bool m_avx2 = false;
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
            const int before =
                at > 0 ? static_cast<unsigned char>(piece[at - 1])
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

// dir, when not null, holds the directory where path is name.
Containment containsWith(FileServices &files, const HeldDirectory *dir, const std::string &name,
                         const std::string &path, const Finder &finder, std::string &error)
{
    StreamSearch search(finder);
    const bool read = files.readChunksIn(
        dir, name, path,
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
    return containsWith(files, nullptr, std::string(), path, Finder(text, false), error);
}

Containment ContainsNoCase(FileServices &files, const std::string &path, std::string_view text,
                           std::string &error)
{
    return containsWith(files, nullptr, std::string(), path, Finder(text, true), error);
}

namespace {

// One entry of a run's ordered stream: a file to search, or a note about a
// directory (its empty pattern, or why it could not be listed).
struct SearchSlot
{
    enum class Kind { File, EmptyPattern, Unlisted };
    Kind kind = Kind::File;
    std::string dir;
    std::string name;
    std::string path; // dir + name for a file
    std::shared_ptr<const HeldDirectory> held;
    Containment result = Containment::DoesNotContain;
    std::string error;
};

} // namespace

// A search of one or more directories: the calling thread lists them and
// tells the listener, the files are read and searched on the workers.
class SearchRun::Batch
{
public:
    explicit Batch(SearchRun &run)
        : m_files(run.m_files)
        , m_request(run.m_request)
        , m_finder(run.m_request.text, !run.m_request.caseSensitive)
        , m_listener(run.m_listener)
        , m_report(run.m_report)
        // Results are a few bytes and each worker reads one piece at a
        // time, so many slots cost nothing and ride over uneven files.
        , m_pool(
              m_files.workers(), 16, [this](SearchSlot &slot) { search(slot); },
              [this](SearchSlot &slot) { announce(slot); },
              [this](SearchSlot &slot) { deliver(slot); })
    {
    }
    void directory(const std::string &dir)
    {
        if (isEmptyPattern(m_request.pattern)) {
            note(SearchSlot::Kind::EmptyPattern, dir, std::string());
            return;
        }
        if (!m_files.listFiles(dir, m_request.pattern, m_names, m_error)) {
            note(SearchSlot::Kind::Unlisted, dir, m_error);
            return;
        }
        // Released as the last of its slots is reused.
        const std::shared_ptr<const HeldDirectory> held =
            m_names.empty() ? nullptr : m_files.holdDirectory(dir);
        for (const std::string &name : m_names) {
            SearchSlot &slot = m_pool.next();
            slot.kind = SearchSlot::Kind::File;
            slot.held = held;
            slot.dir.assign(dir);
            slot.name.assign(name);
            slot.path.assign(dir).append(name);
            m_pool.submit();
        }
    }

    void finish() { m_pool.finish(); }

private:
    void note(SearchSlot::Kind kind, const std::string &dir, const std::string &error)
    {
        SearchSlot &slot = m_pool.next();
        slot.kind = kind;
        slot.held.reset();
        slot.dir.assign(dir);
        slot.error.assign(error);
        m_pool.submit(false);
    }

    // On a worker: reads only the slot and what never changes during a run.
    void search(SearchSlot &slot) const
    {
        slot.result =
            containsWith(m_files, slot.held.get(), slot.name, slot.path, m_finder, slot.error);
    }

    void announce(SearchSlot &slot)
    {
        if (slot.kind == SearchSlot::Kind::File)
            m_listener.fileReached(slot.path);
    }

    void deliver(SearchSlot &slot)
    {
        switch (slot.kind) {
        case SearchSlot::Kind::EmptyPattern:
            m_listener.patternMissing(slot.dir);
            return;
        case SearchSlot::Kind::Unlisted:
            fail(slot.dir, slot.error);
            return;
        case SearchSlot::Kind::File:
            break;
        }
        if (slot.result == Containment::Unreadable) {
            fail(slot.path, slot.error);
            return;
        }
        if ((slot.result == Containment::Contains) == m_request.containing) {
            m_listener.taken(slot.dir, slot.name);
            ++m_report.hitCount;
        }
        ++m_report.filesDone;
    }

    void fail(const std::string &path, const std::string &reason)
    {
        m_report.failed.push_back({path, reason});
        m_listener.fileFailed(m_report.failed.back());
    }

    FileServices &m_files;
    const SearchRequest &m_request;
    const Finder m_finder;
    SearchListener &m_listener;
    SearchReport &m_report;
    std::vector<std::string> m_names;
    std::string m_error;
    // Last: its workers use the members above until it is destroyed.
    OrderedPool<SearchSlot> m_pool;
};

SearchRun::SearchRun(FileServices &files, SearchRequest request, SearchListener &listener)
    : m_files(files)
    , m_request(std::move(request))
    , m_listener(listener)
{
}

void SearchRun::SearchInDirectory(const std::string &dir)
{
    Batch batch(*this);
    batch.directory(dir);
    batch.finish();
}

void SearchRun::Search(const RunScope &scope)
{
    if (scope.kind == RunScope::Kind::Files)
        return;
    SearchInDirectory(scope.directory);
    if (scope.kind == RunScope::Kind::Tree)
        SearchTree(scope.directory);
}

void SearchRun::SearchTree(const std::string &dir)
{
    Batch batch(*this);
    FolderWalk(m_files, dir, [&batch](const std::string &sub) { batch.directory(sub); });
    batch.finish();
}

} // namespace engine
