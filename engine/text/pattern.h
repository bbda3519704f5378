#pragma once

#include "engine/text/encoding.h"
#include "engine/text/line_changes.h"
#include "engine/text/line_replacer.h"
#include "engine/text/match_options.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// An old text and its new text under options that a byte-for-byte finder
// cannot take (match_options.h), compiled once for a run with PCRE2 and
// shared by its threads. Lines are matched one at a time, as characters
// (UTF-8 that tolerates invalid bytes, which then match nothing), ^ and $
// at the line's start and end, the line's end no part of it. Every view of
// a replacement (the run, its dry run and diff, the preview, the review)
// substitutes through PatternMatcher::substitute, so they agree.
class Pattern
{
public:
    // Null, with the reason in error ("missing closing parenthesis at
    // position 7"), when the old text cannot be a pattern or the new text
    // names a group the pattern lacks. caseSensitive false ignores letter
    // case (the search's option; keepCase ignores it anyway).
    static std::shared_ptr<const Pattern> compile(std::string_view oldText,
                                                  std::string_view newText,
                                                  const MatchOptions &options, bool caseSensitive,
                                                  std::string &error);
    ~Pattern();
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    const MatchOptions &options() const { return m_options; }

private:
    friend class PatternMatcher;
    Pattern() = default;

    struct Code;
    std::unique_ptr<Code> m_code;
    // The same pattern over many lines at once, ^ and $ at each line's
    // start and end: where a line may hold a match, found without a call per
    // line. Null where the pattern looks past a line's ends (lookarounds,
    // \A, \z, \Z, \G), which then makes every line a candidate.
    std::unique_ptr<Code> m_lines;
    // A text every match holds as it is, when one is known: a line without
    // it is no candidate, whatever m_lines.
    std::optional<Finder> m_literal;
    MatchOptions m_options;
    std::string m_newText;
    // The new text goes in as typed: no $ or \ to expand.
    bool m_plainNew = true;
    // With keepCase: the new text lower, UPPER and Capitalised.
    std::string m_lower;
    std::string m_upper;
    std::string m_capitalised;
};

// Work a line's match may take before it is given up: enough for any
// pattern a person writes against any line, far below what a runaway one
// needs on a long line.
inline constexpr std::uint32_t patternMatchLimit = 10'000'000;

// The matching state of one thread for one pattern.
class PatternMatcher
{
public:
    explicit PatternMatcher(const Pattern &pattern);
    ~PatternMatcher();
    PatternMatcher(const PatternMatcher &) = delete;
    PatternMatcher &operator=(const PatternMatcher &) = delete;

    const Pattern &pattern() const { return m_pattern; }

    enum class Result { Unchanged, Changed, TooMuchWork };
    // Replaces every match of line (one line, its end left off) left to
    // right as a global substitution takes them: an empty match advances by
    // a character, replaced text is never matched again. Appends the new
    // line to out only when it differs; counts each match in hits (a match
    // replaced by itself too); where given, records where each match stood
    // and where its replacement went, offsets within the line.
    Result substitute(std::string_view line, std::string &out, std::int64_t &hits,
                      std::vector<LineSpan> *oldSpans = nullptr,
                      std::vector<LineSpan> *newSpans = nullptr);
    // Whether line holds a match, in found.
    Result find(std::string_view line, bool &found);
    // Lines are found by an ASCII text every match holds: a line without it
    // holds no match in any encoding.
    bool findsLinesByAscii() const;
    // Where in text (whole lines, ended by CR LF, LF or CR) the first line
    // that may hold a match starts, from the line that starts at from on;
    // npos when none can. A line before it holds no match; the line it
    // gives may not either, which substitute or find then says.
    std::size_t nextCandidate(std::string_view text, std::size_t from);

private:
    // The replacement of the match in hand, appended to out; false when
    // PCRE2 refuses to expand it.
    bool appendReplacement(std::string_view line, std::size_t begin, std::size_t end,
                           std::string &out);

    const Pattern &m_pattern;
    struct State;
    std::unique_ptr<State> m_state;
};

// Where the next byte beyond ASCII is, before it was looked for.
inline constexpr std::size_t notFoundYet = static_cast<std::size_t>(-2);

// The longest text that every match of a regular expression holds as it
// is, read conservatively from the pattern: empty when none is certain.
std::string requiredLiteral(std::string_view pattern);

// The reason a file fails when a line needs too much work.
std::string tooMuchWork(std::int64_t lineNumber);

// Longest line a pattern is matched on: a line is held whole.
inline constexpr std::size_t patternLineLimit = 16 << 20;

// A pattern's replacement over a file that comes in pieces, with the
// contract of LineReplacer::take but line by line: lines end at CR LF, LF
// or a lone CR, each kept as it was, and what is left for the next call is
// the last line not yet ended. The file's own encoding decides its
// characters: a line beyond ASCII in another encoding than UTF-8 is read
// as characters, and written back in that encoding where it changes (with
// numeric character references in a page, for characters it cannot hold).
// A failure (a line that needs too much work, that does not read as its
// encoding, a replacement it cannot hold) ends the file: result.failure.
class PatternReplacer : public PieceReplacer
{
public:
    PatternReplacer(PatternMatcher &matcher, const TextEncoding &encoding, bool isPage);

    std::size_t take(std::string_view text, bool last, std::string &out, LineReplacement &result,
                     std::size_t outLimit = SIZE_MAX) override;

private:
    // The new content of one line, in the file's bytes, appended to out;
    // false when it stays as it is. Sets failure where it cannot be done.
    bool replaceLine(std::string_view line, std::string &out, LineReplacement &result);

    PatternMatcher &m_matcher;
    TextEncoding m_encoding;
    bool m_isPage;
    std::int64_t m_lineNumber = 0; // lines taken so far
    // A UTF-8 byte order mark is no character of the first line: ^ matches
    // after it. Set until the first call has passed over it.
    bool m_atStart = true;
    std::string m_line;
    std::string m_decoded;
    std::string m_replaced;
    std::string m_encoded;
};

// Looks for a pattern's match in a file fed in pieces of its bytes, line by
// line as the replacement reads it, in the encoding its first piece
// decides (a UTF-16 file whole, up to 64 MB). Stops wanting pieces once a
// line matched or the file cannot be searched (failure).
class PatternSearch
{
public:
    PatternSearch(PatternMatcher &matcher, bool isPage, std::string_view assumedEncoding);

    // The next piece; false when no more is needed.
    bool feed(std::string_view piece);
    // The file ended: its last line is searched.
    void finish();
    bool found() const { return m_found; }
    const std::string &failure() const { return m_failure; }

private:
    bool searchLines(std::string_view text, bool last);
    bool searchLine(std::string_view line);

    PatternMatcher &m_matcher;
    bool m_isPage;
    std::string m_assumed;
    bool m_decided = false;
    bool m_utf16 = false;
    TextEncoding m_encoding;
    // The encoding is decided when a line beyond ASCII first needs
    // matching, from the file's first piece: m_head once the call that gave
    // it has returned. Only with lines found by an ASCII text, which reads
    // the same in every encoding a file can be searched in as bytes.
    bool m_lazy = false;
    std::string_view m_firstPiece;
    std::string m_head;
    std::int64_t m_lineNumber = 0;
    std::string m_carry;
    std::string m_decoded;
    bool m_found = false;
    std::string m_failure;
};

// The lines a pattern changes in a text of UTF-8 (lines ended by CR LF, LF
// or a lone CR), as changedLines gives a literal text's; lines that need
// too much work are left out. At most atMost.
std::vector<ChangedLine> changedLinesByPattern(std::string_view text, PatternMatcher &matcher,
                                               std::size_t atMost);

} // namespace engine
