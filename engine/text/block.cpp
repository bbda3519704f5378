/*
 * Finds and replaces a block of whole lines in text that arrives in pieces, optionally ignoring
 * indentation and ASCII letter case. BlockText splits the old block into lines and keeps its
 * longest line as the anchor to search for; the new lines have their common indentation removed.
 * BlockReplacer::take walks the text line by line, uses the anchor to skip lines that cannot begin
 * a match, and calls tryAt on each remaining candidate line. For each match, makeNew builds the
 * new text from the break and indentation found at that place. take also returns how far the text
 * could be settled, so the caller can hold back the rest and pass it in again with more bytes.
 * changedLinesByBlock runs one final pass over a whole text and groups the recorded matches into
 * changed lines.
 */
#include "engine/text/block.h"

#include <algorithm>

namespace engine {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isBreak(char c)
{
    return c == '\r' || c == '\n';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Lines split at CR LF, LF and a lone CR; a text ending in a break ends in
// an empty line.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!isBreak(text[at]))
            continue;
        lines.push_back(text.substr(start, at - start));
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            ++at;
        start = at + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::size_t leadingBlanks(std::string_view line)
{
    std::size_t n = 0;
    while (n < line.size() && isBlank(line[n]))
        ++n;
    return n;
}

std::string_view trimmed(std::string_view line)
{
    line.remove_prefix(leadingBlanks(line));
    while (!line.empty() && isBlank(line.back()))
        line.remove_suffix(1);
    return line;
}

std::size_t nextBreak(std::string_view text, std::size_t from)
{
    for (std::size_t at = from; at < text.size(); ++at) {
        if (isBreak(text[at]))
            return at;
    }
    return npos;
}

// The start of the line holding at, no earlier than floor.
std::size_t lineStartOf(std::string_view text, std::size_t at, std::size_t floor)
{
    while (at > floor && !isBreak(text[at - 1]))
        --at;
    return at;
}

bool allBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), isBlank);
}

} // namespace

BlockText::BlockText(std::string_view oldText, std::string_view newText, bool ignoreIndent,
                     bool folded)
    : m_ignoreIndent(ignoreIndent)
    , m_folded(folded)
{
    for (std::string_view line : splitLines(oldText)) {
        std::string kept(ignoreIndent ? trimmed(line) : line);
        if (folded)
            std::transform(kept.begin(), kept.end(), kept.begin(), [](char c) {
                return static_cast<char>(finding::foldTable[static_cast<unsigned char>(c)]);
            });
        m_lines.push_back(std::move(kept));
    }
    // With ignoreIndent, the smallest indentation of the non-blank new lines is cut from each of
    // them, and blank lines become empty: "    x", "      y" and "  " give "x", "  y" and "".
    const std::vector<std::string_view> newLines = splitLines(newText);
    std::size_t least = npos;
    if (ignoreIndent) {
        for (std::string_view line : newLines) {
            if (!allBlank(line))
                least = std::min(least, leadingBlanks(line));
        }
    }
    for (std::string_view line : newLines) {
        if (ignoreIndent)
            line = allBlank(line) ? std::string_view() : line.substr(least);
        m_newLines.emplace_back(line);
    }
    // The longest old line is the anchor because it rarely occurs by chance; m_anchorLine records
    // how many lines a match starts above it.
    const auto longest = std::max_element(
        m_lines.begin(), m_lines.end(),
        [](const std::string &a, const std::string &b) { return a.size() < b.size(); });
    // When every old line is empty there is no anchor, and take passes the whole text through with
    // no hits.
    if (!longest->empty()) {
        m_anchorLine = static_cast<std::size_t>(longest - m_lines.begin());
        m_anchor.emplace(*longest, folded);
    }
}

// The line whose end is tried and, once tried, where its match lies.
struct BlockReplacer::Candidate
{
    std::size_t from = 0;            // no match starts before
    std::size_t lineStart = npos;    // npos: the line started before the text
    std::size_t contentBegin = npos; // after lineStart's indentation
    std::size_t lineEnd = 0;         // its first break
    std::size_t start = 0;           // the match, once known
    std::size_t end = 0;
    std::size_t breakBegin = 0; // the match's first line break
    std::size_t breakEnd = 0;
    std::size_t lastLineStart = 0; // the line where the match ends
    std::size_t lastContentBegin = npos;
};

BlockReplacer::BlockReplacer(const BlockText &block)
    : m_block(block)
{
}

// Fits the block to the text with its first line ending where the candidate line's content ends,
// and fills in c. It returns NeedMore when the bytes in hand cannot decide the match and more text
// could still arrive.
BlockReplacer::Try BlockReplacer::tryAt(std::string_view text, bool last, Candidate &c) const
{
    const std::vector<std::string> &lines = m_block.m_lines;
    const bool ignore = m_block.m_ignoreIndent;
    const std::size_t size = text.size();
    const auto equal = [&](std::size_t at, const std::string &line) {
        if (!m_block.m_folded)
            return text.compare(at, line.size(), line) == 0;
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (finding::foldTable[static_cast<unsigned char>(text[at + k])] !=
                static_cast<unsigned char>(line[k]))
                return false;
        }
        return true;
    };
    // Where a line break starts at at: false when the next byte decides it.
    std::size_t breakSize = 0;
    // A CR at the very end of a non-final piece may be the first half of a CR LF, so its size is
    // not known yet; in the final piece it is a lone CR.
    const auto breakAt = [&](std::size_t at) {
        breakSize = 1;
        if (text[at] != '\r')
            return true;
        if (at + 1 == size)
            return last;
        breakSize = text[at + 1] == '\n' ? 2 : 1;
        return true;
    };
    const auto skipBlanks = [&](std::size_t at) {
        while (ignore && at < size && isBlank(text[at]))
            ++at;
        return at;
    };
    const Try tooShort = last ? Try::No : Try::NeedMore;

    // The first line ends the page line.
    const std::string &first = lines.front();
    // Example: with ignore and the line "  foo  " ending at 7, contentEnd becomes 5 and the first
    // block line "foo" must start at 2, which is no earlier than c.from.
    std::size_t contentEnd = c.lineEnd;
    if (ignore) {
        while (contentEnd > c.from && isBlank(text[contentEnd - 1]))
            --contentEnd;
    }
    if (contentEnd < c.from + first.size())
        return Try::No;
    c.start = contentEnd - first.size();
    if (!equal(c.start, first))
        return Try::No;
    if (!breakAt(c.lineEnd))
        return Try::NeedMore;
    c.breakBegin = c.lineEnd;
    c.breakEnd = c.lineEnd + breakSize;

    // The lines between are page lines whole.
    std::size_t at = c.breakEnd;
    // Each middle block line must fill a text line by itself; with ignore, blanks on either side
    // of it are allowed.
    for (std::size_t j = 1; j + 1 < lines.size(); ++j) {
        const std::string &line = lines[j];
        at = skipBlanks(at);
        if (size - at < line.size())
            return tooShort;
        if (!equal(at, line))
            return Try::No;
        at = skipBlanks(at + line.size());
        if (at == size)
            return tooShort;
        if (!isBreak(text[at]))
            return Try::No;
        if (!breakAt(at))
            return Try::NeedMore;
        at += breakSize;
    }

    // The last starts one.
    const std::string &lastLine = lines.back();
    c.lastLineStart = at;
    c.lastContentBegin = npos;
    // An empty last block line means the block ended in a line break, so the match ends at the
    // start of the next line.
    if (lastLine.empty()) {
        c.end = at;
    } else {
        at = skipBlanks(at);
        if (size - at < lastLine.size())
            return tooShort;
        if (!equal(at, lastLine))
            return Try::No;
        c.lastContentBegin = ignore ? at : c.lastLineStart;
        c.end = at + lastLine.size();
    }

    // Whole lines removed take their line break, and their indentation.
    const bool removes = m_block.m_newLines.size() == 1 && m_block.m_newLines.front().empty();
    const bool fromLineStart = c.lineStart != npos && c.lineStart >= c.from &&
                               c.start == (ignore ? c.contentBegin : c.lineStart);
    if (removes && fromLineStart) {
        if (!lastLine.empty()) {
            std::size_t after = skipBlanks(c.end);
            if (after == size) {
                if (!last)
                    return Try::NeedMore;
                c.end = after;
            } else if (isBreak(text[after])) {
                if (!breakAt(after))
                    return Try::NeedMore;
                c.end = after + breakSize;
            } else {
                // Other text follows the block on its last line, so only the matched part is
                // removed and the line itself stays.
                return Try::Yes;
            }
        }
        c.start = c.lineStart;
    }
    return Try::Yes;
}

void BlockReplacer::makeNew(std::string_view text, const Candidate &c)
{
    m_replacement.clear();
    const std::vector<std::string> &lines = m_block.m_newLines;
    if (lines.size() == 1 && lines.front().empty())
        return;
    // The new lines reuse the first break of the match, so a CR LF text stays CR LF.
    const std::string_view lineBreak = text.substr(c.breakBegin, c.breakEnd - c.breakBegin);
    std::string_view indent;
    // With ignoreIndent, new lines after the first get the matched line's indentation. When that
    // line began in an earlier piece, the indentation comes from m_indent, which was saved from
    // that piece.
    if (m_block.m_ignoreIndent)
        indent = c.lineStart == npos ? std::string_view(m_indent)
                                     : text.substr(c.lineStart, c.contentBegin - c.lineStart);
    m_replacement.append(lines.front());
    for (std::size_t k = 1; k < lines.size(); ++k) {
        m_replacement.append(lineBreak);
        if (!lines[k].empty())
            m_replacement.append(indent).append(lines[k]);
    }
}

// Tries each page line's end as the end of the block's first line, in
// order. The finder of the block's longest line skips the lines that cannot
// begin a match: a match holds that line, so none starts more than its
// number of lines above the next place it occurs. Only the lines of the
// candidate in hand stay untaken when the text runs out.
std::size_t BlockReplacer::take(std::string_view text, bool last, std::string &out,
                                LineReplacement &result, std::size_t outLimit)
{
    result = LineReplacement();
    const std::size_t size = text.size();
    const bool ignore = m_block.m_ignoreIndent;
    const std::size_t firstSize = m_block.m_lines.front().size();
    std::size_t copied = 0;
    // Copying starts only at the first change, so a piece with no match costs no copy and leaves
    // out as it was.
    const auto copyUpTo = [&](std::size_t end) {
        if (!result.changed) {
            out.reserve(out.size() + size + size / 16 + 2);
            result.changed = true;
        }
        out.append(text.data() + copied, end - copied);
        copied = end;
    };

    std::size_t from = 0;
    // lineStart is npos while the current line began in an earlier piece; the same holds for a
    // contentBegin that is not yet known.
    std::size_t lineStart = m_midLine ? npos : 0;
    std::size_t contentBegin = npos;
    std::size_t anchorAt = npos;
    std::size_t anchorFrom = npos; // where anchorAt was looked for from
    // The first byte that a match may take which starts in the line in
    // hand, its end not here yet: what waits for the next call.
    const auto holdFor = [&](std::size_t contentEnd) {
        if (ignore) {
            while (contentEnd > from && isBlank(text[contentEnd - 1]))
                --contentEnd;
        }
        // Example: with firstSize 3 and content ending at 17 on a line starting at 10, a match
        // could start at 14, so bytes from 14 on wait. When only blanks come before that point,
        // the whole line waits, so that its indentation is kept with it.
        const std::size_t floor = std::max(from, lineStart == npos ? 0 : lineStart);
        std::size_t hold = contentEnd >= floor + firstSize ? contentEnd - firstSize : floor;
        if (lineStart != npos && lineStart >= from && hold >= lineStart &&
            allBlank(text.substr(lineStart, hold - lineStart)))
            hold = lineStart;
        return hold;
    };

    std::size_t taken = size;
    if (!m_block.m_anchor)
        return taken;
    const Finder &anchor = *m_block.m_anchor;
    for (;;) {
        if (lineStart != npos && contentBegin == npos) {
            std::size_t at = lineStart;
            while (at < size && isBlank(text[at]))
                ++at;
            // A line that is blank up to the end of the piece cannot yet show where its content
            // begins, so it is held from its start.
            if (at == size && !last) {
                taken = std::max(from, lineStart);
                break;
            }
            contentBegin = at;
        }
        const std::size_t floor = std::max(from, lineStart == npos ? 0 : lineStart);
        // The anchor position is reused unless it was looked for from beyond floor, or it lies
        // before floor; otherwise it is searched again from floor.
        if (anchorFrom == npos || anchorFrom > floor || (anchorAt != npos && anchorAt < floor)) {
            anchorAt = anchor.find(text, floor);
            anchorFrom = floor;
        }
        if (anchorAt == npos && last) {
            taken = size;
            break;
        }
        // The line a match through the next anchor would start in.
        std::size_t target = anchorAt;
        // With no anchor in this piece, the earliest place a partial anchor could start, size
        // minus needle size plus one, stands in as its position.
        if (target == npos)
            target = std::max(
                floor, size >= anchor.needle().size() ? size - anchor.needle().size() + 1 : 0);
        target = lineStartOf(text, target, floor);
        // Moves up m_anchorLine lines from the anchor's line, treating a CR LF as a single break.
        // Example: with the anchor in the block's third line, the match can start at most two
        // lines above it.
        for (std::size_t up = 0; up < m_block.m_anchorLine && target > floor; ++up) {
            --target;
            if (text[target] == '\n' && target > floor && text[target - 1] == '\r')
                --target;
            target = lineStartOf(text, target, floor);
        }
        // When that line lies below the current one, the lines in between cannot begin a match and
        // are skipped.
        if (target > floor && isBreak(text[target - 1])) {
            lineStart = target;
            contentBegin = npos;
            continue;
        }

        const std::size_t lineEnd = nextBreak(text, floor);
        // A line with no break in the piece, or with a CR at its end, might still be the first
        // block line, so from its possible match start on it waits via holdFor.
        if (lineEnd == npos || (text[lineEnd] == '\r' && lineEnd + 1 == size && !last)) {
            taken = last ? size : holdFor(lineEnd == npos ? size : lineEnd);
            break;
        }
        Candidate c;
        c.from = from;
        c.lineStart = lineStart;
        c.contentBegin = contentBegin;
        c.lineEnd = lineEnd;
        const Try tried = tryAt(text, last, c);
        if (tried == Try::NeedMore) {
            taken = c.start;
            // The match start is held back, together with the line's indentation when only blanks
            // come before it.
            if (lineStart != npos && lineStart >= from &&
                allBlank(text.substr(lineStart, c.start - lineStart)))
                taken = lineStart;
            break;
        }
        if (tried == Try::No) {
            const std::size_t next = lineEnd + (text.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1);
            lineStart = next;
            contentBegin = npos;
            continue;
        }
        ++result.hits;
        if (m_findOnly)
            return size;
        makeNew(text, c);
        if (m_matches)
            m_matches->push_back({c.start, c.end, m_replacement});
        // A match whose replacement is the same as its text is counted and recorded but not copied
        // over, so an unchanged text leaves result.changed false.
        if (text.substr(c.start, c.end - c.start) != m_replacement) {
            copyUpTo(c.start);
            out.append(m_replacement);
            copied = c.end;
        }
        from = c.end;
        // When a match ends at a line break, the next line is a new one. Otherwise the search goes
        // on in the match's last line, and from stops a later match from starting inside this one.
        if (c.end == 0 || isBreak(text[c.end - 1])) {
            lineStart = c.end;
            contentBegin = npos;
        } else {
            lineStart = c.lastLineStart;
            contentBegin = c.lastContentBegin;
        }
        if (result.changed && out.size() >= outLimit && copied < size) {
            taken = copied;
            break;
        }
    }
    taken = std::max(taken, copied);
    if (result.changed)
        copyUpTo(taken);
    // Remembers whether the settled bytes end in the middle of a line, and if so that line's
    // indentation, for the next call's first line.
    if (taken > 0 && !last) {
        m_midLine = !isBreak(text[taken - 1]);
        if (m_midLine && lineStart != npos && lineStart < taken)
            m_indent.assign(
                text.substr(lineStart, leadingBlanks(text.substr(lineStart, taken - lineStart))));
    }
    return taken;
}

std::vector<ChangedLine> changedLinesByBlock(std::string_view text, const BlockText &block,
                                             std::size_t atMost)
{
    std::vector<ChangedLine> lines;
    if (atMost == 0)
        return lines;
    std::vector<BlockMatch> matches;
    BlockReplacer replacer(block);
    replacer.recordMatches(&matches);
    std::string unused;
    LineReplacement result;
    // The whole text is given as the final piece, so take settles all of it and records every
    // match.
    replacer.take(text, true, unused, result);

    std::int64_t number = 1;
    std::size_t counted = 0;
    // Counts lines incrementally. An LF or a lone CR ends a line, so a CR LF is counted once. Each
    // begin is later than the one before, so the text is counted only once in all.
    const auto countTo = [&](std::size_t end) {
        for (; counted < end; ++counted) {
            if (text[counted] == '\n' || (text[counted] == '\r' && (counted + 1 >= text.size() ||
                                                                    text[counted + 1] != '\n')))
                ++number;
        }
    };
    for (std::size_t m = 0; m < matches.size() && lines.size() < atMost;) {
        const std::size_t begin = lineStartOf(text, matches[m].oldBegin, 0);
        ChangedLine changed;
        std::size_t contentEnd = 0;
        std::size_t lineEnd = 0;
        std::size_t from = begin;
        // Matches that start before the end of the last line touched join
        // the same change.
        do {
            const BlockMatch &match = matches[m];
            changed.newLine.append(text.substr(from, match.oldBegin - from));
            changed.oldSpans.push_back({match.oldBegin - begin, match.oldEnd - match.oldBegin});
            changed.newSpans.push_back({changed.newLine.size(), match.newText.size()});
            changed.newLine.append(match.newText);
            from = match.oldEnd;
            contentEnd = std::max(contentEnd, match.oldEnd);
            contentEnd = std::min(nextBreak(text, contentEnd), text.size());
            lineEnd = contentEnd;
            if (lineEnd < text.size())
                lineEnd += text.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1;
            ++m;
        } while (m < matches.size() && matches[m].oldBegin < lineEnd);
        changed.newLine.append(text.substr(from, contentEnd - from));
        countTo(begin);
        changed.number = number;
        changed.oldLine.assign(text.substr(begin, contentEnd - begin));
        changed.end.assign(text.substr(contentEnd, lineEnd - contentEnd));
        lines.push_back(std::move(changed));
    }
    return lines;
}

} // namespace engine
