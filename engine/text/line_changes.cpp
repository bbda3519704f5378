#include "engine/text/line_changes.h"

#include "engine/text/block.h"
#include "engine/text/finder.h"
#include "engine/text/line_replacer.h"
#include "engine/text/pair_list.h"
#include "engine/text/pairs_replacer.h"
#include "engine/text/pattern.h"

#include <algorithm>
#include <functional>

namespace engine {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The lines of text that one replacement changes, as editors number them:
// CR LF, LF and a lone CR each end a line. The occurrences are the run's own
// (left to right, never overlapping, never starting at the LF of a CR LF),
// so an old text that holds an LF joins the lines it spans into one change.
// Calls change(number, begin, contentEnd, lineEnd, occurrences) for each run
// of lines [begin, contentEnd) with its terminator [contentEnd, lineEnd);
// stops when change returns false.
template <typename ChangeFn>
void forEachChange(std::string_view text, std::string_view oldText, ChangeFn &&change)
{
    if (oldText.empty() || oldText.find('\r') != npos)
        return;
    const Finder finder(oldText, false);
    const auto next = [&](std::size_t from) {
        std::size_t at = finder.find(text, from);
        while (at != npos && text[at] == '\n' && at > 0 && text[at - 1] == '\r')
            at = finder.find(text, at + 1);
        return at;
    };
    // Lines ended before counted: those ended in [0, counted).
    std::int64_t number = 0;
    std::size_t counted = 0;
    const auto countTo = [&](std::size_t end) {
        const std::string_view part = text.substr(counted, end - counted);
        number += std::count(part.begin(), part.end(), '\n');
        for (std::size_t cr = part.find('\r'); cr != npos; cr = part.find('\r', cr + 1)) {
            if (cr + 1 >= part.size() || part[cr + 1] != '\n')
                ++number;
        }
        counted = end;
    };
    std::vector<std::size_t> occurrences;
    std::size_t at = next(0);
    while (at != npos) {
        std::size_t begin = at;
        while (begin > 0 && !isLineEnd(text[begin - 1]))
            --begin;
        occurrences.clear();
        std::size_t contentEnd = 0;
        std::size_t lineEnd = 0;
        // Every occurrence that starts before the end of the last line
        // touched belongs to the same change.
        do {
            occurrences.push_back(at);
            const std::size_t stop = at + oldText.size();
            // Each line is scanned for its end once, however many
            // occurrences it holds.
            if (stop > contentEnd) {
                contentEnd = stop;
                while (contentEnd < text.size() && !isLineEnd(text[contentEnd]))
                    ++contentEnd;
                lineEnd = contentEnd;
                if (lineEnd < text.size())
                    lineEnd += text.substr(lineEnd, 2) == "\r\n" ? 2 : 1;
            }
            at = next(stop);
        } while (at != npos && at < lineEnd);
        countTo(begin);
        if (!change(number + 1, begin, contentEnd, lineEnd, occurrences))
            return;
    }
}

} // namespace

std::vector<ChangedLine> changedLines(std::string_view text, std::string_view oldText,
                                      std::string_view newText, std::size_t atMost)
{
    std::vector<ChangedLine> lines;
    if (atMost == 0)
        return lines;
    forEachChange(text, oldText,
                  [&](std::int64_t number, std::size_t begin, std::size_t contentEnd,
                      std::size_t lineEnd, const std::vector<std::size_t> &occurrences) {
                      ChangedLine changed;
                      changed.number = number;
                      changed.oldLine.assign(text.substr(begin, contentEnd - begin));
                      changed.end.assign(text.substr(contentEnd, lineEnd - contentEnd));
                      std::size_t from = begin;
                      for (const std::size_t occurrence : occurrences) {
                          changed.newLine.append(text.substr(from, occurrence - from));
                          changed.oldSpans.push_back({occurrence - begin, oldText.size()});
                          changed.newSpans.push_back({changed.newLine.size(), newText.size()});
                          changed.newLine.append(newText);
                          from = occurrence + oldText.size();
                      }
                      changed.newLine.append(text.substr(from, contentEnd - from));
                      lines.push_back(std::move(changed));
                      return lines.size() < atMost;
                  });
    return lines;
}

namespace {

// The literal lines of a file: a block's (block.h) when the old text holds a
// line break.
std::vector<ChangedLine> literalLinesInFile(std::string_view bytes, bool isPage,
                                            std::string_view fallback, std::string_view oldText,
                                            std::string_view newText, bool ignoreIndent,
                                            TextEncoding *linesEncoding, std::size_t atMost)
{
    const auto changedLines = [&](std::string_view text, std::string_view oldBytes,
                                  std::string_view newBytes, std::size_t most) {
        if (!isBlock(oldBytes))
            return engine::changedLines(text, oldBytes, newBytes, most);
        const BlockText block(oldBytes, newBytes, ignoreIndent);
        return changedLinesByBlock(text, block, most);
    };
    if (linesEncoding)
        *linesEncoding = TextEncoding();
    // Bytes that are not UTF-8 are no characters: matched as they are.
    const bool typedOld = isTypedText(oldText);
    const bool typedNew = isTypedText(newText);
    const bool asBytes = (isAscii(oldText) && isAscii(newText)) ||
                         (!typedOld && !isAscii(oldText)) || (!typedNew && !isAscii(newText));
    const bool utf16 = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
    if (utf16) {
        // Its lines are code units: the line rules and the search on its
        // characters, as UTF-8, where CR and LF are the same characters.
        std::string text;
        if (!isAscii(oldText) && !typedOld)
            return {};
        if (!utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE', text) ||
            text.find('\0') != std::string::npos)
            return {};
        return changedLines(text, oldText, newText, atMost);
    }
    // A page's meta prescan costs more than a search of ASCII: only done
    // when the encoding is asked for or the texts need it.
    if (asBytes && !linesEncoding)
        return changedLines(bytes, oldText, newText, atMost);
    // Decided from the head a run decides it from, so both take the same
    // occurrences.
    const std::string_view head = bytes.substr(0, encodingHeadSize);
    const TextEncoding encoding =
        decideEncoding(head, head.size() == bytes.size(), isPage,
                       fallback.empty() ? defaultFallbackEncoding : fallback);
    if (linesEncoding && !encoding.isUtf8())
        *linesEncoding = encoding;
    if (asBytes || encoding.isUtf8())
        return changedLines(bytes, oldText, newText, atMost);
    if (encoding.kind != TextEncoding::Kind::SingleByte)
        return {};
    std::string oldBytes;
    std::string newBytes;
    bool referenced = false;
    if (!encodeText(oldText, encoding, false, oldBytes, referenced))
        return {};
    // Where the new text is needed and the file cannot hold it, the run
    // fails the file; its lines show the old text kept.
    if (!encodeText(newText, encoding, isPage, newBytes, referenced))
        newBytes = oldBytes;
    return changedLines(bytes, oldBytes, newBytes, atMost);
}

} // namespace

std::vector<ChangedLine> changedLinesInFile(std::string_view bytes, bool isPage,
                                            std::string_view fallback, std::string_view oldText,
                                            std::string_view newText, TextEncoding *linesEncoding,
                                            std::size_t atMost)
{
    return literalLinesInFile(bytes, isPage, fallback, oldText, newText, false, linesEncoding,
                              atMost);
}

namespace {

// The lines a list's run changes in a file (options.pairs), read as the run
// reads it: a UTF-16 file as UTF-8, a file in a single-byte encoding in its
// bytes with the pairs it can hold; under whole words or kept case, a file
// in another encoding than UTF-8 only while it is ASCII.
std::vector<ChangedLine> pairLinesInFile(std::string_view bytes, bool isPage,
                                         std::string_view fallback, std::string_view list,
                                         const MatchOptions &options, TextEncoding *linesEncoding,
                                         std::size_t atMost)
{
    if (linesEncoding)
        *linesEncoding = TextEncoding();
    const PairList read = readPairList(list, PairListFormat::Csv, options);
    std::string error;
    const std::shared_ptr<const PairsMatcher> matcher =
        read.errors.empty() ? PairsMatcher::compile(read.pairs, options, error) : nullptr;
    if (!matcher)
        return {};
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        std::string text;
        if (!utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE', text))
            return {};
        return changedLinesByPairs(text, *matcher, atMost);
    }
    const std::string_view head = bytes.substr(0, encodingHeadSize);
    const TextEncoding encoding =
        decideEncoding(head, head.size() == bytes.size(), isPage,
                       fallback.empty() ? defaultFallbackEncoding : fallback);
    if (encoding.isUtf8())
        return changedLinesByPairs(bytes, *matcher, atMost);
    if (linesEncoding)
        *linesEncoding = encoding;
    const bool optionsOn = options.wholeWord || options.keepCase;
    if (optionsOn || encoding.kind != TextEncoding::Kind::SingleByte)
        return isAscii(bytes) ? changedLinesByPairs(bytes, *matcher, atMost)
                              : std::vector<ChangedLine>();
    std::vector<TextPair> encoded;
    for (const TextPair &pair : read.pairs) {
        TextPair inFile;
        bool referenced = false;
        if (!encodeText(pair.oldText, encoding, false, inFile.oldText, referenced))
            continue;
        if (!encodeText(pair.newText, encoding, isPage, inFile.newText, referenced))
            inFile.newText = inFile.oldText;
        encoded.push_back(std::move(inFile));
    }
    const std::shared_ptr<const PairsMatcher> inFile =
        encoded.empty() ? nullptr : PairsMatcher::compile(std::move(encoded), options, error);
    return inFile ? changedLinesByPairs(bytes, *inFile, atMost) : std::vector<ChangedLine>();
}

} // namespace

std::vector<ChangedLine> changedLinesInFile(std::string_view bytes, bool isPage,
                                            std::string_view fallback, std::string_view oldText,
                                            std::string_view newText, const MatchOptions &options,
                                            TextEncoding *linesEncoding, std::size_t atMost)
{
    if (options.pairs)
        return pairLinesInFile(bytes, isPage, fallback, oldText, options, linesEncoding, atMost);
    if (options.literal())
        return literalLinesInFile(bytes, isPage, fallback, oldText, newText, options.ignoreIndent,
                                  linesEncoding, atMost);
    if (linesEncoding)
        *linesEncoding = TextEncoding();
    std::string error;
    const std::shared_ptr<const Pattern> pattern =
        Pattern::compile(oldText, newText, options, true, error);
    if (!pattern)
        return {};
    PatternMatcher matcher(*pattern);
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        std::string text;
        if (!utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE', text))
            return {};
        return changedLinesByPattern(text, matcher, atMost);
    }
    const std::string_view head = bytes.substr(0, encodingHeadSize);
    const TextEncoding encoding =
        decideEncoding(head, head.size() == bytes.size(), isPage,
                       fallback.empty() ? defaultFallbackEncoding : fallback);
    if (encoding.isUtf8())
        return changedLinesByPattern(bytes, matcher, atMost);
    std::string text;
    decodeText(bytes, encoding, text);
    std::vector<ChangedLine> lines = changedLinesByPattern(text, matcher, atMost);
    // A new text the page cannot hold goes in as references: the lines show
    // them as the run writes them.
    for (ChangedLine &line : lines) {
        std::string newLine;
        std::size_t from = 0;
        for (LineSpan &span : line.newSpans) {
            newLine.append(line.newLine, from, span.offset - from);
            const std::string piece = line.newLine.substr(span.offset, span.size);
            from = span.offset + span.size;
            std::string bytesOut;
            std::string asWritten;
            bool referenced = false;
            if (!encodeText(piece, encoding, isPage, bytesOut, referenced) ||
                !decodeText(bytesOut, encoding, asWritten))
                asWritten = piece;
            span.offset = newLine.size();
            span.size = asWritten.size();
            newLine.append(asWritten);
        }
        newLine.append(line.newLine, from);
        line.newLine = std::move(newLine);
    }
    if (linesEncoding)
        *linesEncoding = TextEncoding();
    return lines;
}

std::vector<std::int64_t> changedLineNumbers(std::string_view text, std::string_view oldText,
                                             std::string_view newText)
{
    (void)newText; // where a line changes does not depend on its new text
    std::vector<std::int64_t> numbers;
    forEachChange(text, oldText,
                  [&](std::int64_t number, std::size_t, std::size_t, std::size_t,
                      const std::vector<std::size_t> &) {
                      numbers.push_back(number);
                      return true;
                  });
    return numbers;
}

namespace {

// Lines as patch sees them: each up to and with its LF; the last may lack one.
std::vector<std::string_view> lfLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Lines [aStart, aEnd) of before give way to [bStart, bEnd) of after; what
// lies between two blocks is equal, line for line.
struct Block
{
    std::size_t aStart, aEnd, bStart, bEnd;
};

class LineMatcher
{
public:
    LineMatcher(const std::vector<std::string_view> &a, const std::vector<std::string_view> &b)
        : m_a(a)
        , m_b(b)
        , m_aHash(hashes(a))
        , m_bHash(hashes(b))
    {
    }

    bool equal(std::size_t i, std::size_t j) const
    {
        return m_aHash[i] == m_bHash[j] && m_a[i] == m_b[j];
    }

    // Walks both texts once. Where they part, the nearest equal pair within
    // lookAhead lines (by the sum of the steps on both sides) ends the
    // block; without one, lookAhead lines of each side make a block and the
    // walk goes on from there.
    std::vector<Block> blocks() const
    {
        constexpr std::size_t lookAhead = 64;
        std::vector<Block> found;
        const std::size_t n = m_a.size(), m = m_b.size();
        std::size_t i = 0, j = 0;
        while (i < n && j < m) {
            if (equal(i, j)) {
                ++i, ++j;
                continue;
            }
            bool resynced = false;
            for (std::size_t step = 1; step <= 2 * lookAhead && !resynced; ++step) {
                for (std::size_t k = 0; k <= step; ++k) {
                    const std::size_t l = step - k;
                    if (i + k >= n || j + l >= m || !equal(i + k, j + l))
                        continue;
                    found.push_back({i, i + k, j, j + l});
                    i += k, j += l;
                    resynced = true;
                    break;
                }
            }
            if (!resynced) {
                const std::size_t k = std::min(lookAhead, n - i), l = std::min(lookAhead, m - j);
                found.push_back({i, i + k, j, j + l});
                i += k, j += l;
            }
        }
        if (i < n || j < m)
            found.push_back({i, n, j, m});
        return found;
    }

private:
    static std::vector<std::size_t> hashes(const std::vector<std::string_view> &lines)
    {
        std::vector<std::size_t> result;
        result.reserve(lines.size());
        for (std::string_view line : lines)
            result.push_back(std::hash<std::string_view>()(line));
        return result;
    }

    const std::vector<std::string_view> &m_a;
    const std::vector<std::string_view> &m_b;
    std::vector<std::size_t> m_aHash;
    std::vector<std::size_t> m_bHash;
};

void appendLine(std::string &out, char mark, std::string_view line)
{
    out.push_back(mark);
    out.append(line);
    if (line.empty() || line.back() != '\n')
        out.append("\n\\ No newline at end of file\n");
}

// "start,count" as unified diffs number a range: an empty range names the
// line before it.
std::string range(std::size_t start, std::size_t count)
{
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

// A header's name as patch and git apply read it: a name with a blank, a
// quote, a backslash or a control character would be cut at the blank or
// misread, so it is quoted with C escapes; other bytes go as they are.
std::string headerName(std::string_view prefix, std::string_view path)
{
    const auto plain = [](unsigned char byte) {
        return byte > ' ' && byte != '"' && byte != '\\' && byte != 0x7f;
    };
    if (std::all_of(path.begin(), path.end(), plain))
        return std::string(prefix).append(path);
    std::string quoted = "\"";
    quoted.append(prefix);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (plain(byte) || byte == ' ') {
            quoted.push_back(c);
            continue;
        }
        quoted.push_back('\\');
        switch (byte) {
        case '"':
        case '\\':
            quoted.push_back(c);
            break;
        case '\t':
            quoted.push_back('t');
            break;
        case '\n':
            quoted.push_back('n');
            break;
        default:
            quoted.push_back(static_cast<char>('0' + (byte >> 6)));
            quoted.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
            quoted.push_back(static_cast<char>('0' + (byte & 7)));
        }
    }
    return quoted + "\"";
}

} // namespace

std::string unifiedDiff(std::string_view before, std::string_view after, std::string_view path)
{
    if (before == after)
        return {};
    constexpr std::size_t context = 3;
    const std::vector<std::string_view> a = lfLines(before), b = lfLines(after);
    const std::vector<Block> blocks = LineMatcher(a, b).blocks();

    std::string out;
    out.append("--- ").append(headerName("a/", path)).append("\n");
    out.append("+++ ").append(headerName("b/", path)).append("\n");
    std::size_t first = 0;
    while (first < blocks.size()) {
        // The blocks whose context touches make one hunk.
        std::size_t last = first;
        while (last + 1 < blocks.size() &&
               blocks[last + 1].aStart - blocks[last].aEnd <= 2 * context)
            ++last;
        const Block &head = blocks[first], &tail = blocks[last];
        const std::size_t lead = std::min(context, head.aStart);
        const std::size_t trail = std::min(context, a.size() - tail.aEnd);
        const std::size_t aStart = head.aStart - lead, bStart = head.bStart - lead;
        const std::size_t aEnd = tail.aEnd + trail, bEnd = tail.bEnd + trail;
        out.append("@@ -")
            .append(range(aStart, aEnd - aStart))
            .append(" +")
            .append(range(bStart, bEnd - bStart))
            .append(" @@\n");
        std::size_t i = aStart;
        for (std::size_t index = first; index <= last; ++index) {
            const Block &block = blocks[index];
            for (; i < block.aStart; ++i)
                appendLine(out, ' ', a[i]);
            for (std::size_t k = block.aStart; k < block.aEnd; ++k)
                appendLine(out, '-', a[k]);
            for (std::size_t k = block.bStart; k < block.bEnd; ++k)
                appendLine(out, '+', b[k]);
            i = block.aEnd;
        }
        for (; i < aEnd; ++i)
            appendLine(out, ' ', a[i]);
        first = last + 1;
    }
    return out;
}

} // namespace engine
