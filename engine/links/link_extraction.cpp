#include "engine/links/link_extraction.h"

#include "engine/files/file_services.h"
#include "engine/runs/scope_walk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

void appendMapLine(std::string &map, std::string_view fullPath, std::string_view linkText)
{
    map.append(fullPath).append(": ").append(linkText).append("\r\n");
}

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

// Appends the lines of piece to text joined with nothing between them:
// every CR goes, and so does an LF right after it (the rules of
// forEachLine), also when the CR ended the piece before; afterCr carries
// that from piece to piece.
void appendJoined(std::string &text, std::string_view piece, bool &afterCr)
{
    if (piece.empty())
        return;
    const char *const data = piece.data();
    const std::size_t size = piece.size();
    std::size_t at = afterCr && data[0] == '\n' ? 1 : 0;
    for (;;) {
        const void *cr = std::memchr(data + at, '\r', size - at);
        if (cr == nullptr) {
            text.append(data + at, size - at);
            afterCr = false;
            return;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char *>(cr) - data);
        text.append(data + at, end - at);
        at = end + 1;
        if (at == size) {
            afterCr = true;
            return;
        }
        if (data[at] == '\n')
            ++at;
    }
}

// Where a file's links are: every tag that opens with "<a href" or "<A HREF"
// gives one link text, the stretch from its 9th character to the first ">"
// at or after it. The joined text may come in pieces: until the last, a tag
// whose ">" has not come yet waits, with the text from it on, and so do the
// last bytes, where a tag may begin.
class LinkScan
{
public:
    // Calls link(start, size) for each link text found in text, in order,
    // with its place in text, where text holds what an earlier call left
    // followed by the next bytes. Returns how many bytes at the front of
    // text no later call needs. Stops for good at a tag without such a ">"
    // (once the text is known to have none) or with ">" as its 8th character;
    // the links before stay found.
    template <typename LinkFn> std::size_t scan(std::string_view text, bool last, LinkFn &&link)
    {
        if (m_broken)
            return text.size();
        const char *const begin = text.data();
        const std::size_t size = text.size();
        std::size_t i = m_next;
        for (;;) {
            const std::size_t at = nextCandidate(begin, i, size);
            if (at == std::string_view::npos)
                break;
            i = at;
            if (!opensTag(begin + i)) {
                ++i;
                continue;
            }
            if (!m_closeKnown || m_close < i) {
                const std::size_t from = std::max(i, m_searched);
                const void *gt = std::memchr(begin + from, '>', size - from);
                if (gt == nullptr) {
                    if (last)
                        return stop(size);
                    m_searched = size;
                    return keepFrom(i);
                }
                m_close = static_cast<std::size_t>(static_cast<const char *>(gt) - begin);
                m_closeKnown = true;
            }
            if (m_close < i + openingLength + 1)
                return stop(size);
            link(i + openingLength + 1, m_close - i - openingLength - 1);
            ++i;
        }
        if (last)
            return size;
        // Every position up to size - openingLength has been tried.
        return keepFrom(std::max(i, size >= openingLength ? size - openingLength + 1 : 0));
    }

    bool broken() const { return m_broken; }

private:
    std::size_t stop(std::size_t size)
    {
        m_broken = true;
        return size;
    }

    // The text before first goes; positions count from first on.
    std::size_t keepFrom(std::size_t first)
    {
        m_next = 0;
        m_searched -= std::min(m_searched, first);
        if (m_closeKnown && m_close >= first)
            m_close -= first;
        else
            m_closeKnown = false;
        return first;
    }

    // Where the next call tries first.
    std::size_t m_next = 0;
    // The first ">" at or after the last tag: it stays the answer for every
    // later tag up to it, so each stretch is searched once, not once per tag.
    std::size_t m_close = 0;
    bool m_closeKnown = false;
    // A tag that waits for its ">" has had the text up to here searched.
    std::size_t m_searched = 0;
    bool m_broken = false;
};

// A file's bytes and links, from its worker to its turn.
struct MapSlot
{
    std::string bytes;
    bool read = false;
    // False for a file too large to hold here, left to be scanned as it is read.
    bool whole = true;
    bool complete = false;
    std::vector<LinkSpan> links;
    TextEncoding encoding;
    std::string error;
};

// The links of a whole joined text, as LinkScan finds them; false when the
// scan stopped at a bad tag.
bool findLinks(std::string_view text, std::vector<LinkSpan> &links)
{
    links.clear();
    LinkScan scan;
    scan.scan(text, true, [&links](std::size_t start, std::size_t size) {
        links.push_back({start, size});
    });
    return !scan.broken();
}

} // namespace

// A mapping of one or more directories: the calling thread lists them and
// tells the listener, the files are read and scanned on the workers.
class LinkMapper::Run
{
public:
    explicit Run(LinkMapper &mapper)
        : m_mapper(mapper)
        , m_walk(mapper.m_files, mapper.m_walk, rules(mapper.m_files), steps())
    {
    }

    ScopeWalk<MapSlot> &walk() { return m_walk; }

private:
    // An empty pattern takes every file; the end of each directory is told.
    static WalkRules rules(FileServices &files)
    {
        WalkRules rules;
        rules.workers = files.workers();
        rules.askPattern = false;
        rules.holdDirectories = true;
        return rules;
    }

    ScopeWalk<MapSlot>::Steps steps()
    {
        ScopeWalk<MapSlot>::Steps steps;
        steps.work = [this](const WalkedFile &file, MapSlot &slot) { scan(file, slot); };
        steps.deliver = [this](const WalkedFile &file, MapSlot &slot) { deliver(file, slot); };
        steps.directoryFailed = [this](const FileFailure &failure) {
            m_mapper.fail(failure.path, failure.reason);
        };
        steps.directoryDone = [this](const std::string &dir) {
            m_mapper.m_listener.directoryDone(dir);
        };
        return steps;
    }

    // On a worker: reads only the slot and the file services. A file too
    // large to hold in a slot is left to deliver, which scans it as it reads.
    void scan(const WalkedFile &file, MapSlot &slot) const
    {
        slot.bytes.clear();
        slot.whole = true;
        bool afterCr = false;
        slot.read = m_mapper.m_files.readChunksIn(
            file.held.get(), file.name, file.path,
            [&](std::string_view piece) {
                if (slot.bytes.size() + piece.size() > m_mapper.m_wholeFileLimit) {
                    slot.whole = false;
                    return false;
                }
                appendJoined(slot.bytes, piece, afterCr);
                return true;
            },
            slot.error);
        if (slot.read && slot.whole) {
            slot.complete = findLinks(slot.bytes, slot.links);
            if (!slot.links.empty())
                slot.encoding = m_mapper.decide(slot.bytes, true, file.name);
        }
    }

    // On the calling thread, in its turn: the links of a file too large to
    // hold go to the listener as they are found. What is held is a piece
    // and the text of a link whose ">" has not come yet.
    void scanAsRead(const WalkedFile &file, MapSlot &slot)
    {
        std::string &text = slot.bytes;
        text.clear();
        bool afterCr = false;
        bool anyLink = false;
        bool first = true;
        LinkScan links;
        const auto link = [&](std::size_t start, std::size_t size) {
            m_mapper.reportLink(file.path, std::string_view(text).substr(start, size));
            anyLink = true;
        };
        const bool read = m_mapper.m_files.readChunksIn(
            file.held.get(), file.name, file.path,
            [&](std::string_view piece) {
                if (first && m_mapper.m_wantsEncodings)
                    m_mapper.m_listener.fileEncoding(m_mapper.decide(piece, false, file.name));
                first = false;
                appendJoined(text, piece, afterCr);
                text.erase(0, links.scan(text, false, link));
                return !links.broken();
            },
            slot.error);
        if (read)
            links.scan(text, true, link);
        // A long link text is not kept for the files after this one.
        if (text.capacity() > m_mapper.m_wholeFileLimit)
            std::string().swap(text);
        if (!read)
            m_mapper.fail(file.path, slot.error);
        else if (!links.broken() && anyLink)
            m_mapper.countFileWithLinks();
    }

    void deliver(const WalkedFile &file, MapSlot &slot)
    {
        ++m_mapper.m_report.filesSearched;
        m_mapper.m_listener.filesSearchedChanged(m_mapper.m_report.filesSearched);
        if (!slot.read)
            m_mapper.fail(file.path, slot.error);
        else if (slot.whole)
            m_mapper.report(slot.bytes, file.path, slot.links, slot.complete, slot.encoding);
        else
            scanAsRead(file, slot);
    }

    LinkMapper &m_mapper;
    // Last: its workers use the members above until it is destroyed.
    ScopeWalk<MapSlot> m_walk;
};

LinkMapper::LinkMapper(FileServices &files, MapListener &listener, MapReport start,
                       std::size_t wholeFileLimit)
    : m_files(files)
    , m_listener(listener)
    , m_report(std::move(start))
    , m_walk(&listener, m_report.stopped)
    , m_wholeFileLimit(wholeFileLimit)
    , m_wantsEncodings(listener.wantsEncodings())
{
}

LinkMapper::~LinkMapper() = default;

bool LinkMapper::ExtractLinks(std::string_view fileBytes, const std::string &fullPath)
{
    m_bytes.clear();
    bool afterCr = false;
    appendJoined(m_bytes, fileBytes, afterCr);
    const bool complete = findLinks(m_bytes, m_links);
    report(m_bytes, fullPath, m_links, complete,
           m_links.empty() ? TextEncoding() : decide(m_bytes, true, fullPath));
    return complete;
}

TextEncoding LinkMapper::decide(std::string_view head, bool whole, std::string_view name) const
{
    if (!m_wantsEncodings)
        return {};
    return decideEncoding(head, whole, isPageName(name));
}

void LinkMapper::report(std::string_view text, const std::string &fullPath,
                        const std::vector<LinkSpan> &links, bool complete,
                        const TextEncoding &encoding)
{
    if (m_wantsEncodings && !links.empty())
        m_listener.fileEncoding(encoding);
    for (const LinkSpan &link : links)
        reportLink(fullPath, text.substr(link.start, link.size));
    if (complete && !links.empty())
        countFileWithLinks();
}

void LinkMapper::reportLink(const std::string &fullPath, std::string_view linkText)
{
    ++m_report.linksFound;
    m_listener.linksFoundChanged(m_report.linksFound);
    m_listener.mapLineAppended(fullPath, linkText);
}

void LinkMapper::countFileWithLinks()
{
    ++m_report.filesWithLinks;
    m_listener.filesWithLinksChanged(m_report.filesWithLinks);
}

void LinkMapper::fail(const std::string &path, const std::string &reason)
{
    m_report.failed.push_back({path, reason});
    m_listener.fileFailed(m_report.failed.back());
}

void LinkMapper::MapDirectory(const std::string &dir, const std::string &pattern)
{
    Run run(*this);
    run.walk().directory(dir, pattern);
    run.walk().finish();
}

void LinkMapper::map(const RunScope &scope)
{
    if (scope.kind == RunScope::Kind::Files)
        return;
    MapDirectory(scope.directory, scope.pattern);
    if (scope.kind == RunScope::Kind::Tree)
        MapTree(scope.directory, scope.pattern);
}

void LinkMapper::MapTree(const std::string &dir, const std::string &pattern)
{
    Run run(*this);
    run.walk().tree(dir, pattern);
    run.walk().finish();
}

} // namespace engine
