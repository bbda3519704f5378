#pragma once

#include "engine/text/finder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Replaces every occurrence of oldText within each line of input (lines as in
// lines.h) by newText and appends the result to out. Every other byte stays as
// it was, line ends included. Occurrences are taken left to right and never overlap: the search
// resumes right after the text just inserted, so newText is never searched
// again. Letter case counts; an empty newText deletes; an empty oldText, or
// one holding a CR, matches nothing. Returns the number of replacements.
// Linear in the size of input; no limit on line length or positions.
std::int64_t ReplaceLines(std::string_view input, std::string_view oldText,
                          std::string_view newText, std::string &out);

struct LineReplacement
{
    std::int64_t hits = 0;
    bool changed = false;
    // Some new text went in as numeric character references.
    bool referenced = false;
    // Not empty: the text cannot be replaced, for this reason; out then
    // holds nothing to write.
    std::string failure{};
};

// ReplaceLines for a run that leaves unchanged files alone: appends to out
// only when the result differs from input, and says so. An unchanged input
// costs one scan and no copy.
LineReplacement replaceLinesWhenChanged(std::string_view input, std::string_view oldText,
                                        std::string_view newText, std::string &out);

// A replacement over a text that comes in pieces: what a run reads a file
// with, whatever matches the old text.
class PieceReplacer
{
public:
    virtual ~PieceReplacer() = default;
    // Takes the front of text, which continues the bytes taken so far: as
    // much of it as the bytes still to come cannot change, or all of it when
    // last is true, which ends the text (an empty text then only ends it).
    // The result of the bytes taken is appended to out only when it differs
    // from them, which result says. Stops early, behind the change that
    // brought out to outLimit bytes or more, so that out need not grow with
    // the text. Returns how many bytes it took; the caller passes the rest
    // again, followed by the next bytes.
    virtual std::size_t take(std::string_view text, bool last, std::string &out,
                             LineReplacement &result, std::size_t outLimit = SIZE_MAX) = 0;
};

// ReplaceLines on a text that comes in pieces cut anywhere, even inside a
// line or an occurrence, with the same result as the whole text at once. A
// replacer is for one text; its texts must outlive it.
class LineReplacer : public PieceReplacer
{
public:
    LineReplacer(std::string_view oldText, std::string_view newText);
    // With a finder of oldText built once for many texts: a long old text
    // costs its tables once a run, not once a file. finder must outlive it.
    LineReplacer(const Finder &finder, std::string_view newText);
    // It may point at its own finder.
    LineReplacer(const LineReplacer &) = delete;
    LineReplacer &operator=(const LineReplacer &) = delete;

    // As PieceReplacer::take; unless the call stopped early, fewer than
    // oldText.size() bytes are left.
    std::size_t take(std::string_view text, bool last, std::string &out, LineReplacement &result,
                     std::size_t outLimit = SIZE_MAX) override;

private:
    std::size_t nextOccurrence(std::string_view text, std::size_t from) const;

    std::string_view m_oldText;
    std::string_view m_newText;
    std::optional<Finder> m_ownFinder;
    const Finder *m_finder;
    bool m_searchable;
    bool m_sameText;
    // The last byte taken is a CR: an LF that comes next belongs to it.
    bool m_afterCr = false;
};

} // namespace engine
