#pragma once

#include "engine/text/line_changes.h"
#include "engine/text/line_replacer.h"
#include "engine/text/match_options.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class PairScan;

// An old text and the text that replaces it, as bytes.
struct TextPair
{
    std::string oldText;
    std::string newText;

    bool operator==(const TextPair &) const = default;
};

// A list of pairs replaced in one pass, built once for a run and shared
// read-only by its threads. At each position of a text the leftmost match
// wins; among matches that start there, the longest; among those, the
// first in the list. A replacement is never matched again, so cat -> dog
// and dog -> cat swap the two. No match holds a line end (CR or LF).
//
// All old texts are found at once by one Aho-Corasick automaton whose
// states have a full row of transitions over the byte classes the old texts
// use, as long as the rows fit a few megabytes (the states nearest the
// root, which ordinary text visits, first); deeper states of a very large
// list keep their own edges and a failure link. Each byte of a text is
// looked at once for the whole list (again only where a match waited for a
// longer one that did not come), so the cost follows the text and its
// matches, not the number of pairs; a list whose rows outgrow the caches
// costs more a byte. A text byte that no old text starts with is passed
// over in a tight loop, sixteen at a time when at most three bytes start
// one (a list of paths that all begin with /).
//
// Options: Whole Word takes a match only where it neither starts nor ends
// inside a word (letter_case.h); a match that fails is passed over for a
// shorter one at the same place, then for one further on. Keep Case
// matches with letter case ignored by Unicode's simple case folding (the
// longest match is then the one of most characters) and shapes the new
// text after the text it replaces (lower, UPPER, Capitalised, else as
// typed), as a pattern with the same option does, character for character.
// With either option texts are read as UTF-8, as a pattern reads them: a
// byte that is not part of valid UTF-8 is no word character, and under
// Keep Case matches nothing and no match spans it. Without options, the
// bytes are compared as they are, in any encoding.
class PairsMatcher
{
public:
    // Null, with the reason in error, when options.regex is on (a list is
    // literal text), when an old text is empty or holds a CR or LF
    // ("pair 3: the old text is empty"), or when an option needs UTF-8 and
    // an old text, or under Keep Case a new text, is not. Pairs are
    // numbered from 1 in list order. Two pairs with the same old text (the
    // same folded, under Keep Case) may both be given: the first wins.
    static std::shared_ptr<const PairsMatcher>
    compile(std::vector<TextPair> pairs, const MatchOptions &options, std::string &error);
    ~PairsMatcher();
    PairsMatcher(const PairsMatcher &) = delete;
    PairsMatcher &operator=(const PairsMatcher &) = delete;

    std::size_t size() const { return m_pairs.size(); }
    const TextPair &pair(std::size_t index) const { return m_pairs[index]; }
    const MatchOptions &options() const { return m_options; }
    // Longest number of bytes a PairsReplacer leaves untaken at the end of
    // a call that did not stop early: less than the longest old text, a
    // few more for a character after a match under Whole Word, and under
    // Keep Case room for characters whose folded form is shorter.
    std::size_t holdBack() const { return m_holdBack; }

    // Calls found(pair, begin, end) for every occurrence of every old text
    // in text, overlapping ones too, in the order of their ends, the
    // longest first at each end, and each counted whole word under that
    // option; text stands alone (its ends are no word). Of old texts that
    // are the same, only the first pair is named. Stops when found returns
    // false. For questions about the list itself (does a new text hold an
    // old one?), not for replacing.
    void forEachOccurrence(std::string_view text,
                           const std::function<bool(std::size_t pair, std::size_t begin,
                                                    std::size_t end)> &found) const;

private:
    friend class PairsReplacer;
    friend class PairScan;
    PairsMatcher() = default;

    struct Automaton;
    std::unique_ptr<Automaton> m_automaton;
    std::vector<TextPair> m_pairs;
    MatchOptions m_options;
    std::size_t m_holdBack = 0;
    // With Keep Case: each pair's new text lower, UPPER and Capitalised.
    std::vector<std::string> m_lower;
    std::vector<std::string> m_upper;
    std::vector<std::string> m_capitalised;
};

// A list's replacement over one text that comes in pieces cut anywhere,
// even inside an old text, a character or a CR LF, with the same result as
// the whole text at once (the contract of PieceReplacer::take). Counts the
// hits of each pair over every call, a hit replaced by itself too; a file
// a pair changes is a page of that pair. Under either option, a UTF-8 byte
// order mark at the start of the text is no character of its first line
// and stays as it is, as a pattern's run reads it. One per text and thread;
// matcher must outlive it.
class PairsReplacer : public PieceReplacer
{
public:
    explicit PairsReplacer(const PairsMatcher &matcher);
    ~PairsReplacer() override;
    PairsReplacer(const PairsReplacer &) = delete;
    PairsReplacer &operator=(const PairsReplacer &) = delete;

    // As PieceReplacer::take; unless the call stopped early, at most
    // matcher.holdBack() bytes are left.
    std::size_t take(std::string_view text, bool last, std::string &out, LineReplacement &result,
                     std::size_t outLimit = SIZE_MAX) override;

    // Hits of each pair, by its index in the list, over all calls so far.
    const std::vector<std::int64_t> &pairHits() const { return m_pairHits; }

private:
    const PairsMatcher &m_matcher;
    std::unique_ptr<PairScan> m_scan;
    std::vector<std::int64_t> m_pairHits;
    // The last bytes taken, up to a character's worth: what a match at the
    // start of the next text follows, for Whole Word.
    std::string m_taken;
    bool m_atStart = true;
};

// The list's replacement of a whole text: appends the result to out only
// when it differs from input, and says so; adds each pair's hits to
// pairHits when given (sized to the list by the call).
LineReplacement replacePairsWhenChanged(std::string_view input, const PairsMatcher &matcher,
                                        std::string &out,
                                        std::vector<std::int64_t> *pairHits = nullptr);

// The lines of text (ended by CR LF, LF or a lone CR, numbered from 1) that
// the list changes, found by the very matching of PairsReplacer: each
// line's spans are every match on it, a match replaced by itself too; a
// line whose matches all replace themselves is no change. Without options
// the text is taken as it is, as changedLines takes it; with either, a
// UTF-8 byte order mark is no part of the first line, as
// changedLinesByPattern leaves it out. Stops after atMost lines.
std::vector<ChangedLine> changedLinesByPairs(std::string_view text, const PairsMatcher &matcher,
                                             std::size_t atMost = static_cast<std::size_t>(-1));

} // namespace engine
