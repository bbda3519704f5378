#pragma once

#include "engine/text/finder.h"
#include "engine/text/line_changes.h"
#include "engine/text/line_replacer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// An old text that holds a line break is a block: the lines of a page in a
// row, whatever the line ends the page writes.
inline bool isBlock(std::string_view oldText)
{
    return oldText.find_first_of("\r\n") != std::string_view::npos;
}

// A block and its new text, prepared once for a run (or once for each
// legacy encoding met) and read by every thread. Each line break of the
// block (CR LF, LF or a lone CR) matches any of the three in a page; its
// first line may start inside a page line and its last end inside one. With
// indentation ignored, blanks (spaces and tabs) at the start and end of each
// line, the block's and the page's, are not compared, and the new text's
// lines take the indentation of the page line where the match starts on top
// of their own relative to the least of them. The new text's line breaks
// are written as the page writes the first break of the match. An empty new
// text that replaces whole lines takes their last line break and, with
// indentation ignored, their indentation too.
class BlockText
{
public:
    // The texts are bytes of the file's encoding. folded compares A-Z as
    // a-z (a search without letter case).
    BlockText(std::string_view oldText, std::string_view newText, bool ignoreIndent,
              bool folded = false);
    BlockText(const BlockText &) = delete;
    BlockText &operator=(const BlockText &) = delete;

    // Nothing but line breaks (and blanks, with indentation ignored): no
    // page holds such a block where a person would look for it.
    bool matchesNothing() const { return !m_anchor.has_value(); }
    bool ignoresIndent() const { return m_ignoreIndent; }

private:
    friend class BlockReplacer;

    bool m_ignoreIndent;
    bool m_folded;
    // The block's lines, trimmed of blanks when indentation is ignored.
    std::vector<std::string> m_lines;
    // The new text's lines, without the least indentation of its lines
    // when indentation is ignored.
    std::vector<std::string> m_newLines;
    // The longest of m_lines, which every match holds as it is: found first.
    std::optional<Finder> m_anchor;
    std::size_t m_anchorLine = 0;
};

// Where a match stood in the text of a call and what took its place.
struct BlockMatch
{
    std::size_t oldBegin = 0;
    std::size_t oldEnd = 0;
    std::string newText;
};

// A block's replacement over a file that comes in pieces, with the contract
// of PieceReplacer: the result equals the whole text at once. What it holds
// back between calls is the lines of one candidate block, never a page.
// Matches are taken left to right and never overlap.
class BlockReplacer : public PieceReplacer
{
public:
    explicit BlockReplacer(const BlockText &block);

    std::size_t take(std::string_view text, bool last, std::string &out, LineReplacement &result,
                     std::size_t outLimit = SIZE_MAX) override;
    // Records every match of the next calls, offsets within the text of
    // the call that took it.
    void recordMatches(std::vector<BlockMatch> *matches) { m_matches = matches; }
    // Stops at the first match, writing nothing: a search.
    void findOnly() { m_findOnly = true; }

private:
    enum class Try { No, Yes, NeedMore };
    struct Candidate;
    Try tryAt(std::string_view text, bool last, Candidate &c) const;
    // The new text for the match c, into m_replacement.
    void makeNew(std::string_view text, const Candidate &c);

    const BlockText &m_block;
    std::vector<BlockMatch> *m_matches = nullptr;
    bool m_findOnly = false;
    // The first byte still to take is not the start of a line; that line's
    // indentation was m_indent.
    bool m_midLine = false;
    std::string m_indent;
    std::string m_replacement;
};

// The lines a block's replacement changes in a whole text, each run of
// lines that a match touches one change numbered by its first line, with
// the spans of the matches and of their new texts. At most atMost.
std::vector<ChangedLine> changedLinesByBlock(std::string_view text, const BlockText &block,
                                             std::size_t atMost);

} // namespace engine
