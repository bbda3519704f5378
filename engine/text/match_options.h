#pragma once

namespace engine {

// How an old text is matched. All off is the literal text of every earlier
// version, matched byte for byte by the finder; regex, wholeWord or
// keepCase on goes through a pattern (pattern.h).
struct MatchOptions
{
    // The old text is a regular expression in Perl syntax as PCRE2 reads
    // it, the new text a template: $1, ${1}, ${name}, $$, \U \L \u \l \E.
    bool regex = false;
    // A match counts only where it neither starts nor ends inside a word
    // (Unicode letters and digits, and _).
    bool wholeWord = false;
    // A literal text found with letter case ignored, replaced in the shape
    // of what it replaces: lower, UPPER, Capitalised, else as typed.
    bool keepCase = false;
    // An old text of several lines (block.h) compared without the blanks
    // at the start and end of its lines and the page's; nothing for a text
    // of one line.
    bool ignoreIndent = false;
    // The old text is a list of pairs, as pairListCsv writes it
    // (pair_list.h), replaced in one pass; the new text is not used.
    // wholeWord and keepCase apply to every pair.
    bool pairs = false;

    // Matched by the literal finder or, for a text of several lines, as a
    // block: no pattern, no list.
    bool literal() const { return !regex && !wholeWord && !keepCase && !pairs; }
    bool operator==(const MatchOptions &) const = default;
};

} // namespace engine
