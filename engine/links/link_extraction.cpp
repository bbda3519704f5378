#include "engine/links/link_extraction.h"

#include "engine/files/file_services.h"
#include "engine/files/folder_walk.h"
#include "engine/runs/ordered_pool.h"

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

// One entry of a run's ordered stream: a file to map, or the end of a
// directory.
struct MapSlot
{
    bool isFile = true;
    std::string path; // a file's full path, or the directory
    std::string name; // a file's name in the directory
    std::shared_ptr<const HeldDirectory> held;
    std::string bytes;
    bool read = false; // for a directory: listed
    // False for a file too large to hold here, left to be scanned as it is read.
    bool whole = true;
    bool complete = false;
    std::vector<LinkSpan> links;
    TextEncoding encoding;
    std::string error;
    // Reached before a stop: a file read ahead after it is dropped.
    bool taken = false;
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
        , m_pool(
              mapper.m_files.workers(), 4, [this](MapSlot &slot) { scan(slot); },
              [this](MapSlot &slot) { announce(slot); }, [this](MapSlot &slot) { deliver(slot); })
    {
    }

    void directory(const std::string &dir, const std::string &pattern)
    {
        const bool listed = m_mapper.m_files.listFiles(dir, pattern, m_names, m_error);
        if (listed) {
            // Released as the last of its slots is reused.
            const std::shared_ptr<const HeldDirectory> held =
                m_names.empty() ? nullptr : m_mapper.m_files.holdDirectory(dir);
            for (const std::string &name : m_names) {
                if (m_mapper.stopped())
                    return;
                MapSlot &slot = m_pool.next();
                slot.isFile = true;
                slot.path.assign(dir).append(name);
                slot.name.assign(name);
                slot.held = held;
                m_pool.submit();
            }
        }
        MapSlot &slot = m_pool.next();
        slot.isFile = false;
        slot.held.reset();
        slot.path.assign(dir);
        slot.read = listed;
        slot.error.assign(listed ? std::string() : m_error);
        m_pool.submit(false);
    }

    void finish() { m_pool.finish(); }

private:
    // On a worker: reads only the slot and the file services. A file too
    // large to hold in a slot is left to deliver, which scans it as it reads.
    void scan(MapSlot &slot) const
    {
        slot.bytes.clear();
        slot.whole = true;
        bool afterCr = false;
        slot.read = m_mapper.m_files.readChunksIn(
            slot.held.get(), slot.name, slot.path,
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
                slot.encoding = m_mapper.decide(slot.bytes, true, slot.name);
        }
    }

    // On the calling thread, in its turn: the links of a file too large to
    // hold go to the listener as they are found. What is held is a piece
    // and the text of a link whose ">" has not come yet.
    void scanAsRead(MapSlot &slot)
    {
        std::string &text = slot.bytes;
        text.clear();
        bool afterCr = false;
        bool anyLink = false;
        bool first = true;
        LinkScan links;
        const auto link = [&](std::size_t start, std::size_t size) {
            m_mapper.reportLink(slot.path, std::string_view(text).substr(start, size));
            anyLink = true;
        };
        const bool read = m_mapper.m_files.readChunksIn(
            slot.held.get(), slot.name, slot.path,
            [&](std::string_view piece) {
                if (first && m_mapper.m_wantsEncodings)
                    m_mapper.m_listener.fileEncoding(m_mapper.decide(piece, false, slot.name));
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
            m_mapper.fail(slot.path, slot.error);
        else if (!links.broken() && anyLink)
            m_mapper.countFileWithLinks();
    }

    // A stop asked while a file is told of stops the run after that file:
    // files read ahead are neither told nor counted.
    void announce(MapSlot &slot)
    {
        // A note after the last file asks nothing: a stop then left nothing.
        slot.taken = slot.isFile ? !m_mapper.stopped() : !m_mapper.m_stop.stopped();
        if (slot.isFile && slot.taken)
            m_mapper.m_listener.fileReached(slot.path);
    }

    void deliver(MapSlot &slot)
    {
        if (!slot.taken)
            return;
        if (!slot.isFile) {
            if (!slot.read)
                m_mapper.fail(slot.path, slot.error);
            m_mapper.m_listener.directoryDone(slot.path);
            return;
        }
        ++m_mapper.m_report.filesSearched;
        m_mapper.m_listener.filesSearchedChanged(m_mapper.m_report.filesSearched);
        if (!slot.read)
            m_mapper.fail(slot.path, slot.error);
        else if (slot.whole)
            m_mapper.report(slot.bytes, slot.path, slot.links, slot.complete, slot.encoding);
        else
            scanAsRead(slot);
    }

    LinkMapper &m_mapper;
    std::vector<std::string> m_names;
    std::string m_error;
    // Last: its workers use the members above until it is destroyed.
    OrderedPool<MapSlot> m_pool;
};

LinkMapper::LinkMapper(FileServices &files, MapListener &listener, MapReport start,
                       std::size_t wholeFileLimit)
    : m_files(files)
    , m_listener(listener)
    , m_stop(&listener)
    , m_report(std::move(start))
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
    run.directory(dir, pattern);
    run.finish();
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
    FolderWalk(
        m_files, dir, [&run, &pattern](const std::string &sub) { run.directory(sub, pattern); }, {},
        [this] { return stopped(); });
    run.finish();
}

} // namespace engine
