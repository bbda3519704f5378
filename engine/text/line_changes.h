#pragma once

#include "engine/text/encoding.h"
#include "engine/text/match_options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A stretch of a line: where an occurrence stood, or where its new text went.
struct LineSpan
{
    std::size_t offset = 0;
    std::size_t size = 0;

    bool operator==(const LineSpan &) const = default;
};

// One line a replacement changes, numbered as editors number lines (CR LF,
// LF and a lone CR each end one): its number (from 1), the line before and
// after without its terminator, its terminator ("", "\n", "\r" or "\r\n",
// the same after as before, since a run keeps every line end) and where the
// old text stood in the old line and the new text stands in the new one. An
// old text holding an LF makes the lines it spans one change, numbered by
// its first line.
struct ChangedLine
{
    std::int64_t number = 0;
    std::string oldLine;
    std::string newLine;
    std::string end;
    std::vector<LineSpan> oldSpans;
    std::vector<LineSpan> newSpans;
};

// The lines of text that ReplaceLines(text, oldText, newText) changes, in
// order, the occurrences taken exactly as it takes them, so their spans add
// up to its count. A line without an occurrence is no change. Stops after
// atMost lines; holds only the lines it returns.
std::vector<ChangedLine> changedLines(std::string_view text, std::string_view oldText,
                                      std::string_view newText,
                                      std::size_t atMost = static_cast<std::size_t>(-1));

// The lines a replacement run changes in a file, taken as the run takes
// them in the file's own encoding (decided from bytes, the whole file, as
// the run decides it, fallback for a file that declares none and is not
// UTF-8): typed texts beyond ASCII are matched as the characters the file
// holds, a new text a single-byte page cannot hold stands as the numeric
// references the run writes, and a UTF-16 file's lines are its code units.
// linesEncoding, when not null, is set to the encoding of the returned
// lines' bytes: the file's, but UTF-8 for a UTF-16 file, whose lines come
// transcoded (without its byte order mark) so that every reader of them can
// take them as text. Without it, texts of ASCII alone decide no encoding.
// No lines where the run would leave the file as it is whole: a text it
// cannot hold, a file in a legacy encoding of several bytes a character
// with a text beyond ASCII, a UTF-16 file that is not valid UTF-16.
std::vector<ChangedLine> changedLinesInFile(std::string_view bytes, bool isPage,
                                            std::string_view fallback, std::string_view oldText,
                                            std::string_view newText, TextEncoding *linesEncoding,
                                            std::size_t atMost = static_cast<std::size_t>(-1));

// changedLinesInFile for a run under options: with any on, the lines the
// run's pattern (pattern.h) changes, ended by CR LF, LF or a lone CR, read
// as the run reads the file (a UTF-16 file or one in a legacy encoding
// comes as UTF-8, which linesEncoding then says); none when the texts make
// no pattern. All off: changedLinesInFile above.
std::vector<ChangedLine> changedLinesInFile(std::string_view bytes, bool isPage,
                                            std::string_view fallback, std::string_view oldText,
                                            std::string_view newText, const MatchOptions &options,
                                            TextEncoding *linesEncoding,
                                            std::size_t atMost = static_cast<std::size_t>(-1));

// The numbers of the lines changedLines would return, for a list that
// must stay small: no line's text is kept.
std::vector<std::int64_t> changedLineNumbers(std::string_view text, std::string_view oldText,
                                             std::string_view newText);

// A unified diff that turns before into after, lines split at LF as patch
// and git apply split them, so CR bytes are content and a last line without
// LF is followed by "\ No newline at end of file". Headers name
// "a/" + path and "b/" + path, in double quotes with C escapes when path
// holds a blank, a quote, a backslash or a control character, as both tools
// read them; three lines of context. Empty when the two
// are equal. Lines are matched by a linear walk that looks a bounded way
// ahead for the next equal pair, so a large or heavily changed text costs
// time in proportion to its size; the hunks may then be larger than the
// least possible, never wrong.
std::string unifiedDiff(std::string_view before, std::string_view after, std::string_view path);

} // namespace engine
