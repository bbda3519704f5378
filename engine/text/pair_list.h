#pragma once

#include "engine/text/match_options.h"
#include "engine/text/pairs_replacer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// How a list of pairs is written:
// Tsv: one pair a line, old text TAB new text; lines end LF or CR LF;
//      empty lines and lines that start with # are passed over (an old text
//      that starts with # needs CSV).
// Csv: RFC 4180, two fields a record; a field in double quotes may hold
//      commas, quotes doubled ("") and line breaks; empty lines are passed
//      over. A first record of headings is a pair like any other.
enum class PairListFormat { Tsv, Csv };

// CSV for a file name that ends in ".csv" in any letter case, else TSV.
PairListFormat pairListFormatFor(std::string_view fileName);

// One thing the reader says of one line, whole, as the command line and
// the windows show it: "line 7: the old text is empty".
struct PairListNote
{
    std::int64_t line = 0;
    std::string text;

    bool operator==(const PairListNote &) const = default;
};

struct PairList
{
    // The pairs that are right, in file order, and the line each stands on
    // (a CSV record's first): lines[k] is that of pairs[k].
    std::vector<TextPair> pairs;
    std::vector<std::int64_t> lines;
    // By line. A list with errors is not to be run: the pairs left are
    // those without, for showing.
    std::vector<PairListNote> errors;
    // By line: what one pass does that its writer may not expect.
    std::vector<PairListNote> warnings;
};

// Reads a list from the bytes of its file: UTF-8, with or without a byte
// order mark. Errors, each dropping its line's pair: bytes that are not
// UTF-8 (every such line, a comment too), a malformed line, an empty old
// text, a text holding a line break, an old text given a second, different
// new text. The same pair twice is read once, with a warning. Warnings:
// a pair whose new text holds another pair's old text, which the pass does
// not replace again; a pair whose old text holds another's, which it wins
// over where both match. Old texts are compared as options match them:
// with letter case folded under Keep Case, as whole words under Whole Word
// (regex is not taken). Linear in the size of the list: one scan of each
// text by the list's own matcher finds the texts held in it.
PairList readPairList(std::string_view bytes, PairListFormat format,
                      const MatchOptions &options = {});

// The pairs as a CSV list that readPairList reads back as they are: every
// field in quotes. How a run carries its list as one text.
std::string pairListCsv(const std::vector<TextPair> &pairs);

// How a list run names its texts where a run names its old and new text:
// "a list of 3 pairs".
std::string listNamed(std::string_view csv);

// The words of the notes, for the reader and for whoever explains them.
namespace pairListText {

inline constexpr std::string_view notUtf8 = "not valid UTF-8";
inline constexpr std::string_view noTab = "malformed: no tab";
inline constexpr std::string_view manyTabs = "malformed: more than one tab";
inline constexpr std::string_view notTwoFields = "a line needs exactly two fields";
inline constexpr std::string_view openQuote = "malformed: a quote is not closed";
inline constexpr std::string_view strayQuote = "malformed: a quote inside a field not in quotes";
inline constexpr std::string_view afterQuote = "malformed: text after a closing quote";
inline constexpr std::string_view emptyOld = "the old text is empty";
inline constexpr std::string_view lineBreak = "a text of a list is one line";

// "line 7: " + what.
std::string onLine(std::int64_t line, std::string_view what);
// A text in double quotes, shortened with "..." past 40 characters.
std::string quoted(std::string_view text);
// "\"cat\" is already replaced on line 3 by another text"
std::string alreadyReplaced(std::string_view oldText, std::int64_t firstLine);
// "the same pair as on line 3, read once"
std::string samePair(std::int64_t firstLine);
// "its new text holds \"dog\" (line 2), which one pass does not replace again"
std::string newTextHolds(std::string_view oldText, std::int64_t line);
// "its old text holds \"cat\" (line 3): the longer wins where both match"
std::string oldTextHolds(std::string_view oldText, std::int64_t line);

} // namespace pairListText

} // namespace engine
