#pragma once

#include <string_view>

namespace engine {

// Whether a bare file name matches a file pattern such as "*.htm", "*.htm*"
// or "*.htm;*.css": the whole name must match one of the ";"-separated
// pieces (blanks around a piece are ignored, empty pieces too). "*" stands
// for any run of characters, "?" for exactly one (a whole UTF-8 sequence
// counts as one). ASCII letters match regardless of case; every other byte
// only itself. A piece ending in ".*" also takes names without an extension,
// so "*.*" matches every name, with or without a dot. A pattern with no piece
// at all matches every name, as a directory listed without a pattern would.
// Time is bounded by the product of name and piece lengths, never exponential.
bool matchesPattern(std::string_view name, std::string_view patterns);

// Whether patterns holds no piece at all: empty, or only blanks and ";".
// The runs treat such a pattern as no pattern, and ask for one.
bool isEmptyPattern(std::string_view patterns);

// The listing order of names: ASCII letter case ignored, bytes compared as
// unsigned; names equal but for case fall back to plain byte order, so the
// order is total and stable across runs.
bool nameLess(std::string_view a, std::string_view b);

} // namespace engine
