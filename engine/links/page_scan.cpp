#include "engine/links/page_scan.h"

#include "engine/text/ascii.h"
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

void PageScan::clear()
{
    references.clear();
    links.clear();
    anchors.clear();
    base.clear();
    hasBase = false;
}

bool PageScan::hasAnchor(std::string_view name) const
{
    return std::binary_search(anchors.begin(), anchors.end(), name,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

namespace {

// What a byte is to the tokenizer of a tag: a blank, or a byte that ends a
// name or a value. One load a byte in the loops that run over every tag,
// instead of a comparison for each.
enum CharClass : unsigned char { Blank = 1, Slash = 2, Greater = 4, Equals = 8 };

constexpr std::array<unsigned char, 256> charClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (const char c : {' ', '\t', '\n', '\r', '\f'})
        classes[static_cast<unsigned char>(c)] = Blank;
    classes['/'] = Slash;
    classes['>'] = Greater;
    classes['='] = Equals;
    return classes;
}();

bool isOf(char c, unsigned classes)
{
    return (charClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

bool isBlank(char c)
{
    return isOf(c, Blank);
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool equalsLower(std::string_view text, std::string_view lowerName)
{
    if (text.size() != lowerName.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (asciiLower(text[i]) != lowerName[i])
            return false;
    return true;
}

// How many lines end in text[from, to): at each LF, and at each CR that no
// LF follows (a CR LF ends its line at the LF, which may lie past to). Pages
// are counted up to their last reference, so sixteen bytes a step.
std::int64_t countLineEnds(std::string_view text, std::size_t from, std::size_t to)
{
    const char *const data = text.data();
    std::int64_t count = 0;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    // The byte after each of the sixteen must be there too.
    const std::size_t end = text.empty() ? 0 : std::min(to, text.size() - 1);
    while (from + 16 <= end) {
        // Each byte of sums counts the ends at its place, for at most 255
        // steps before the bytes are added up.
        std::size_t steps = std::min<std::size_t>(255, (end - from) / 16);
        __m128i sums = zero;
        for (; steps > 0; --steps, from += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + from));
            const __m128i next =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + from + 1));
            const __m128i ends =
                _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed),
                             _mm_andnot_si128(_mm_cmpeq_epi8(next, lineFeed),
                                              _mm_cmpeq_epi8(bytes, carriageReturn)));
            sums = _mm_sub_epi8(sums, ends);
        }
        const __m128i total = _mm_sad_epu8(sums, zero);
        count += _mm_cvtsi128_si64(total) + _mm_extract_epi16(total, 4);
    }
#endif
    for (; from < to; ++from)
        count += data[from] == '\n' ||
                 (data[from] == '\r' && (from + 1 >= text.size() || data[from + 1] != '\n'));
    return count;
}

// The tags whose attributes matter; every other tag is Other.
enum class Tag { Other, A, Area, Link, Base, Img, Source, SrcOnly, RawText };

// Where the "<" of a page are, sixty-four bytes at a time: pages hold one
// every few dozen bytes, so a mask of a block's, taken once, answers for
// several tags, where a search from each tag's end would load its bytes again
// and stop at each.
class Openings
{
public:
    explicit Openings(std::string_view html)
        : m_data(html.data())
        , m_size(html.size())
    {
    }

    // The next "<" at or after from, or npos.
    std::size_t next(std::size_t from)
    {
        for (;;) {
            if (from >= m_end) {
                if (from + block > m_size)
                    return last(from);
                m_start = from;
                m_end = from + block;
                m_mask = maskOf(m_data + from);
            }
            const std::uint64_t ahead = m_mask & (~std::uint64_t{0} << (from - m_start));
            if (ahead != 0)
                return m_start + static_cast<std::size_t>(std::countr_zero(ahead));
            from = m_end;
        }
    }

private:
    static constexpr std::size_t block = 64;

    // Bit i set: the block's byte i is "<".
    static std::uint64_t maskOf(const char *bytes)
    {
        std::uint64_t mask = 0;
#if defined(__SSE2__)
        const __m128i lessThan = _mm_set1_epi8('<');
        for (int i = 0; i < 4; ++i) {
            const __m128i part =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + std::ptrdiff_t{16} * i));
            mask |= static_cast<std::uint64_t>(
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(part, lessThan))))
                    << (16 * i);
        }
#else
        for (std::size_t i = 0; i < block; ++i)
            mask |= static_cast<std::uint64_t>(bytes[i] == '<') << i;
#endif
        return mask;
    }

    // The bytes after the last whole block.
    std::size_t last(std::size_t from) const
    {
        for (; from < m_size; ++from)
            if (m_data[from] == '<')
                return from;
        return std::string_view::npos;
    }

    const char *m_data;
    std::size_t m_size;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    std::uint64_t m_mask = 0;
};

// Every "<" of a page comes here with its name: by length first, since
// most names are none of these.
Tag tagOf(std::string_view name)
{
    // One letter: "a" or a tag of no interest ("p", "b"); two letters or
    // seven, or more than eight: none of these.
    if (name.size() == 1)
        return asciiLower(name[0]) == 'a' ? Tag::A : Tag::Other;
    char buffer[8];
    if (name.size() > sizeof buffer || name.size() == 2 || name.size() == 7)
        return Tag::Other;
    for (std::size_t i = 0; i < name.size(); ++i)
        buffer[i] = asciiLower(name[i]);
    const std::string_view n(buffer, name.size());
    switch (n.size()) {
    case 1:
        return n == "a" ? Tag::A : Tag::Other;
    case 3:
        return n == "img" ? Tag::Img : Tag::Other;
    case 4:
        return n == "link"   ? Tag::Link
               : n == "area" ? Tag::Area
               : n == "base" ? Tag::Base
                             : Tag::Other;
    case 5:
        if (n == "frame" || n == "embed" || n == "audio" || n == "video")
            return Tag::SrcOnly;
        return n == "style" || n == "title" ? Tag::RawText : Tag::Other;
    case 6:
        if (n == "source")
            return Tag::Source;
        return n == "script" || n == "iframe" ? Tag::SrcOnly : Tag::Other; // script: see rawTextEnd
    case 8:
        return n == "textarea" ? Tag::RawText : Tag::Other;
    default:
        return Tag::Other;
    }
}

// Where the text of a raw-text element ends: at its end tag, "</" and its
// name in any letter case followed by a blank, "/" or ">"; the end of the
// file when there is none.
std::size_t rawTextEnd(std::string_view html, std::size_t from, std::string_view lowerName)
{
    for (;;) {
        const std::size_t at = html.find("</", from);
        if (at == std::string_view::npos)
            return html.size();
        const std::size_t after = at + 2 + lowerName.size();
        if (after < html.size() && equalsLower(html.substr(at + 2, lowerName.size()), lowerName) &&
            (isBlank(html[after]) || html[after] == '/' || html[after] == '>'))
            return at;
        from = at + 2;
    }
}

class Scanner
{
public:
    Scanner(std::string_view html, PageScan &scan)
        : m_html(html)
        , m_scan(scan)
    {
    }

    void run()
    {
        const std::string_view html = m_html;
        const std::size_t n = html.size();
        Openings openings(html);
        std::size_t pos = 0;
        while (pos < n) {
            const std::size_t i = openings.next(pos);
            if (i == std::string_view::npos)
                break;
            if (i + 1 >= n)
                break;
            const char c = html[i + 1];
            if (isLetter(c))
                pos = tag(i + 1, false);
            else if (c == '/')
                pos = i + 2 < n && isLetter(html[i + 2]) ? tag(i + 2, true) : skipTo(i + 2);
            else if (c == '!')
                pos = skipMarkup(i);
            else if (c == '?')
                pos = skipTo(i + 2);
            else
                pos = i + 1;
        }
        std::sort(m_scan.anchors.begin(), m_scan.anchors.end());
        m_scan.anchors.erase(std::unique(m_scan.anchors.begin(), m_scan.anchors.end()),
                             m_scan.anchors.end());
    }

private:
    // Past the next ">" at or after from, or the end.
    std::size_t skipTo(std::size_t from) const
    {
        const std::size_t gt = m_html.find('>', from);
        return gt == std::string_view::npos ? m_html.size() : gt + 1;
    }

    // "<!" at i: a comment up to "-->" ("<!-->" and "<!--->" end at once),
    // else a doctype or the like, up to ">".
    std::size_t skipMarkup(std::size_t i) const
    {
        if (m_html.compare(i + 2, 2, "--") != 0)
            return skipTo(i + 2);
        const std::size_t body = i + 4;
        if (m_html.compare(body, 1, ">") == 0)
            return body + 1;
        if (m_html.compare(body, 2, "->") == 0)
            return body + 2;
        const std::size_t end = m_html.find("-->", body);
        return end == std::string_view::npos ? m_html.size() : end + 3;
    }

    // A tag whose name starts at from; returns where the text goes on.
    std::size_t tag(std::size_t from, bool endTag)
    {
        const std::string_view html = m_html;
        const std::size_t n = html.size();
        std::size_t j = from;
        while (j < n && !isOf(html[j], Blank | Slash | Greater))
            ++j;
        const std::string_view name = html.substr(from, j - from);
        // Most tags hold no attribute ("<p>", "</li>"): nothing to keep.
        if (j < n && html[j] == '>') {
            if (endTag)
                return j + 1;
            return afterTag(tagOf(name), name, j + 1);
        }
        return attributes(name, j, endTag);
    }

    // The attributes of a tag from j on, the tag's name read; returns where
    // the text goes on. Apart from tag, which most tags never leave.
    std::size_t attributes(std::string_view name, std::size_t j, bool endTag)
    {
        const std::string_view html = m_html;
        const std::size_t n = html.size();
        const Tag kind = endTag ? Tag::Other : tagOf(name);
        const std::size_t references = m_scan.references.size();
        const std::size_t linkBytes = m_scan.links.size();
        const std::size_t anchors = m_scan.anchors.size();
        const bool hadBase = m_scan.hasBase;
        unsigned seen = 0;
        for (;;) {
            while (j < n && isOf(html[j], Blank | Slash))
                ++j;
            if (j >= n)
                break;
            if (html[j] == '>')
                return afterTag(kind, name, j + 1);
            // The first character of a name may be "=".
            const std::size_t nameStart = j++;
            while (j < n && !isOf(html[j], Blank | Slash | Greater | Equals))
                ++j;
            const std::string_view attribute = html.substr(nameStart, j - nameStart);
            while (j < n && isBlank(html[j]))
                ++j;
            std::size_t valueStart = j;
            std::string_view value;
            if (j < n && html[j] == '=') {
                ++j;
                while (j < n && isBlank(html[j]))
                    ++j;
                if (j >= n)
                    break;
                if (html[j] == '"' || html[j] == '\'') {
                    const std::size_t close = html.find(html[j], j + 1);
                    if (close == std::string_view::npos)
                        break;
                    valueStart = j + 1;
                    value = html.substr(valueStart, close - valueStart);
                    j = close + 1;
                } else {
                    valueStart = j;
                    while (j < n && !isOf(html[j], Blank | Greater))
                        ++j;
                    value = html.substr(valueStart, j - valueStart);
                }
            }
            if (!endTag)
                attributeFound(kind, attribute, value, valueStart, seen);
        }
        // The file ended inside the tag: a browser drops the whole tag.
        m_scan.references.resize(references);
        m_scan.links.resize(linkBytes);
        m_scan.anchors.resize(anchors);
        if (!hadBase) {
            m_scan.hasBase = false;
            m_scan.base.clear();
        }
        return n;
    }

    // Where the text goes on after a start tag that ends before at: past
    // the text of a raw-text element.
    std::size_t afterTag(Tag kind, std::string_view name, std::size_t at) const
    {
        if (kind == Tag::RawText || (kind == Tag::SrcOnly && equalsLower(name, "script")))
            return rawTextEnd(m_html, at, lowerName(name));
        return at;
    }

    static std::string_view lowerName(std::string_view name)
    {
        static constexpr std::string_view names[] = {"script", "style", "textarea", "title"};
        for (std::string_view known : names)
            if (equalsLower(name, known))
                return known;
        return names[0];
    }

    // Bits of seen: an attribute counts at its first occurrence only.
    enum Seen : unsigned { Href = 1, Src = 2, Srcset = 4, Id = 8, Name = 16 };

    static bool first(unsigned &seen, unsigned bit)
    {
        const bool isFirst = (seen & bit) == 0;
        seen |= bit;
        return isFirst;
    }

    void attributeFound(Tag kind, std::string_view attribute, std::string_view value,
                        std::size_t at, unsigned &seen)
    {
        switch (attribute.size()) {
        case 2:
            if (equalsLower(attribute, "id") && first(seen, Id) && !value.empty())
                m_scan.anchors.emplace_back(value);
            return;
        case 3:
            if (equalsLower(attribute, "src") && first(seen, Src) &&
                (kind == Tag::Img || kind == Tag::Source || kind == Tag::SrcOnly))
                add(value, at);
            return;
        case 4:
            if (equalsLower(attribute, "href") && first(seen, Href)) {
                if (kind == Tag::A || kind == Tag::Area || kind == Tag::Link)
                    add(value, at);
                else if (kind == Tag::Base && !m_scan.hasBase) {
                    m_scan.hasBase = true;
                    m_scan.base.assign(value);
                }
            } else if (kind == Tag::A && equalsLower(attribute, "name") && first(seen, Name) &&
                       !value.empty()) {
                m_scan.anchors.emplace_back(value);
            }
            return;
        case 6:
            if (equalsLower(attribute, "srcset") && first(seen, Srcset) &&
                (kind == Tag::Img || kind == Tag::Source))
                srcset(value, at);
            return;
        default:
            return;
        }
    }

    // The URLs of a srcset: candidates separated by commas, each a URL and
    // descriptors ("2x", "100w"); a comma inside parentheses separates nothing.
    void srcset(std::string_view value, std::size_t at)
    {
        std::size_t i = 0;
        const std::size_t n = value.size();
        while (i < n) {
            while (i < n && (isBlank(value[i]) || value[i] == ','))
                ++i;
            if (i >= n)
                break;
            const std::size_t start = i;
            while (i < n && !isBlank(value[i]))
                ++i;
            std::size_t end = i;
            const bool commaEnded = value[end - 1] == ',';
            while (end > start && value[end - 1] == ',')
                --end;
            if (end > start)
                add(value.substr(start, end - start), at + start);
            if (commaEnded)
                continue;
            int depth = 0;
            for (; i < n; ++i) {
                if (value[i] == '(')
                    ++depth;
                else if (value[i] == ')' && depth > 0)
                    --depth;
                else if (value[i] == ',' && depth == 0)
                    break;
            }
        }
    }

    void add(std::string_view link, std::size_t at)
    {
        m_scan.references.push_back({lineAt(at), m_scan.links.size(), link.size()});
        m_scan.links.append(link);
    }

    // Lines counted from the last position asked for; positions come in order.
    std::int64_t lineAt(std::size_t at)
    {
        m_line += countLineEnds(m_html, m_counted, at);
        m_counted = at;
        return m_line;
    }

    std::string_view m_html;
    PageScan &m_scan;
    std::size_t m_counted = 0;
    std::int64_t m_line = 1;
};

} // namespace

void scanPage(std::string_view html, PageScan &scan)
{
    scan.clear();
    Scanner(html, scan).run();
}

} // namespace engine
