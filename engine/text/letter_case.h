#pragma once

#include <string>
#include <string_view>

namespace engine {

// The characters of words and their letter case as a pattern's Whole Word
// and Keep Case read them (pattern.h), for matchers that find literal texts
// without PCRE2 and must agree with it character for character.

// Whether c belongs to a word: a Unicode letter, combining mark or digit,
// or _ ([\p{L}\p{M}\p{N}_]). A character newer than the Unicode version
// PCRE2 was built with is none, as PCRE2 sees it unassigned.
bool isWordCharacter(char32_t c);

// c as caseless matching compares it: Unicode's simple case folding, one
// character for one ("K", "k" and the Kelvin sign all give "k"; "ß" stays
// "ß"). A character newer than PCRE2's Unicode folds to itself.
char32_t foldedCharacter(char32_t c);

// utf8 with every character folded; false, with folded undefined, for text
// that is not valid UTF-8.
bool foldedText(std::string_view utf8, std::string &folded);

// The letter case of a matched text as Keep Case reads it: its letters all
// lower, all UPPER, Capitalised (the first upper or title case, the others
// lower, at least one of them lower unless it is the only letter), else
// Other, as for a text without letters.
enum class LetterShape { Lower, Upper, Capitalised, Other };
LetterShape letterShapeOf(std::string_view utf8);

// text in shape: lower or UPPER by Unicode's full case mapping ("ß" upper
// is "SS"), Capitalised with its first character in title case and the rest
// as typed; Other leaves it as typed.
std::string inLetterShape(std::string_view utf8, LetterShape shape);

} // namespace engine
