#include "engine/link_extraction.h"

#include "engine/file_services.h"
#include "engine/folder_walk.h"
#include "engine/ordered_pool.h"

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

// Where a file's links are: every tag that opens with "<a href" or "<A HREF"
// gives one link text, the stretch from its 9th character to the first ">"
// at or after it. Returns false when a tag has no such ">" or it is the 8th
// character; the links before stay in links.
bool findLinks(std::string_view text, std::vector<LinkSpan> &links)
{
    links.clear();
    const char *const begin = text.data();
    const std::size_t size = text.size();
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
        links.push_back({i + openingLength + 1, close - i - openingLength - 1});
        ++i;
    }
    return true;
}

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
    bool complete = false;
    std::vector<LinkSpan> links;
    std::string error;
};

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
    // On a worker: reads only the slot and the file services.
    void scan(MapSlot &slot) const
    {
        slot.read = m_mapper.m_files.readFileIn(slot.held.get(), slot.name, slot.path, slot.bytes,
                                                slot.error);
        if (slot.read) {
            joinLines(slot.bytes);
            slot.complete = findLinks(slot.bytes, slot.links);
        }
    }

    void announce(MapSlot &slot)
    {
        if (slot.isFile)
            m_mapper.m_listener.fileReached(slot.path);
    }

    void deliver(MapSlot &slot)
    {
        if (!slot.isFile) {
            if (!slot.read)
                m_mapper.fail(slot.path, slot.error);
            m_mapper.m_listener.directoryDone(slot.path);
            return;
        }
        ++m_mapper.m_report.filesSearched;
        m_mapper.m_listener.filesSearchedChanged(m_mapper.m_report.filesSearched);
        if (slot.read)
            m_mapper.report(slot.bytes, slot.path, slot.links, slot.complete);
        else
            m_mapper.fail(slot.path, slot.error);
    }

    LinkMapper &m_mapper;
    std::vector<std::string> m_names;
    std::string m_error;
    // Last: its workers use the members above until it is destroyed.
    OrderedPool<MapSlot> m_pool;
};

LinkMapper::LinkMapper(FileServices &files, MapListener &listener, MapReport start)
    : m_files(files)
    , m_listener(listener)
    , m_report(std::move(start))
{
}

LinkMapper::~LinkMapper() = default;

bool LinkMapper::ExtractLinks(std::string_view fileBytes, const std::string &fullPath)
{
    m_bytes.assign(fileBytes);
    joinLines(m_bytes);
    const bool complete = findLinks(m_bytes, m_links);
    report(m_bytes, fullPath, m_links, complete);
    return complete;
}

void LinkMapper::report(std::string_view text, const std::string &fullPath,
                        const std::vector<LinkSpan> &links, bool complete)
{
    for (const LinkSpan &link : links) {
        ++m_report.linksFound;
        m_listener.linksFoundChanged(m_report.linksFound);
        m_listener.mapLineAppended(fullPath, text.substr(link.start, link.size));
    }
    if (complete && !links.empty()) {
        ++m_report.filesWithLinks;
        m_listener.filesWithLinksChanged(m_report.filesWithLinks);
    }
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

void LinkMapper::MapTree(const std::string &dir, const std::string &pattern)
{
    Run run(*this);
    FolderWalk(m_files, dir,
               [&run, &pattern](const std::string &sub) { run.directory(sub, pattern); });
    run.finish();
}

} // namespace engine
