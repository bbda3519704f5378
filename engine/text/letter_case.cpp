/*
 * Gives literal matchers the same view of words and letter case as PCRE2, using ICU but capped at
 * the Unicode version PCRE2 was built with. A single PatternUnicode, built on first use, holds
 * that version. isWordCharacter and foldedCharacter check it, so a character PCRE2 does not know
 * is no word character and folds to itself. foldedText folds each character of a UTF-8 text.
 * letterShapeOf reads a matched text's case, and inLetterShape puts a new text into that shape.
 */
#include "engine/text/letter_case.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace engine {

namespace {

// The Unicode version of PCRE2's tables as ICU's age of a character:
// ICU may know characters PCRE2 does not, which a pattern then sees as
// unassigned (neither letters nor cased).
struct PatternUnicode
{
    UVersionInfo version{};

    PatternUnicode()
    {
        std::array<char, 32> text{};
        // For a string option, pcre2_config returns a positive length on success; otherwise ICU's
        // own version is used, so every character counts as known.
        if (pcre2_config(PCRE2_CONFIG_UNICODE_VERSION, text.data()) > 0)
            u_versionFromString(version, text.data());
        else
            u_getUnicodeVersion(version);
    }

    // Ages are compared part by part, most significant first, and the first difference decides:
    // age 15.1 against version 15.0 gives false; an equal age is known.
    bool knows(UChar32 c) const
    {
        // ASCII is in every Unicode version, so the age lookup is skipped.
        if (c < 0x80)
            return true;
        UVersionInfo age;
        u_charAge(c, age);
        for (std::size_t k = 0; k < U_MAX_VERSION_LENGTH; ++k) {
            if (age[k] != version[k])
                return age[k] < version[k];
        }
        return true;
    }
};

const PatternUnicode &patternUnicode()
{
    static const PatternUnicode unicode;
    return unicode;
}

} // namespace

bool isWordCharacter(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    const auto character = static_cast<UChar32>(c);
    // The age is asked only of what would count, the rarer case.
    return (U_GET_GC_MASK(character) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 &&
           patternUnicode().knows(character);
}

char32_t foldedCharacter(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    const auto character = static_cast<UChar32>(c);
    const UChar32 folded = u_foldCase(character, U_FOLD_CASE_DEFAULT);
    // A character that does not change, or that PCRE2 does not know, stays as given, as caseless
    // matching would leave it.
    if (folded == character || !patternUnicode().knows(character))
        return c;
    return static_cast<char32_t>(folded);
}

bool foldedText(std::string_view utf8, std::string &folded)
{
    folded.clear();
    folded.reserve(utf8.size());
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(utf8.data());
    const auto size = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t at = 0; at < size;) {
        UChar32 c = 0;
        // U8_NEXT moves at past the character and gives a negative c for an ill-formed sequence;
        // folded then keeps the part built so far.
        U8_NEXT(bytes, at, size, c);
        if (c < 0)
            return false;
        std::array<std::uint8_t, U8_MAX_LENGTH> encoded{};
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(encoded.data(), length, static_cast<UChar32>(foldedCharacter(c)));
        folded.append(reinterpret_cast<const char *>(encoded.data()),
                      static_cast<std::size_t>(length));
    }
    return true;
}

// The same reading as the pattern's Keep Case, so that a list and a single
// text shape their new texts alike.
LetterShape letterShapeOf(std::string_view utf8)
{
    int upper = 0;
    int lower = 0;
    bool firstUpper = false;
    bool restLower = true;
    int letters = 0;
    std::int32_t at = 0;
    const auto size = static_cast<std::int32_t>(utf8.size());
    while (at < size) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t *>(utf8.data()), at, size, c);
        if (c < 0 || !u_isalpha(c))
            continue;
        // Title case counts as upper, so "ǅ" can start a Capitalised text.
        const bool isUpper = u_isUUppercase(c) || u_istitle(c);
        const bool isLower = u_isULowercase(c);
        if (letters == 0)
            firstUpper = isUpper;
        else if (!isLower)
            restLower = false;
        upper += isUpper;
        lower += isLower;
        ++letters;
    }
    if (letters == 0)
        return LetterShape::Other;
    // "Hello" is Capitalised; a lone "A" is too, rather than Upper, because letters is 1.
    if (firstUpper && restLower && (letters == 1 || lower > 0))
        return LetterShape::Capitalised;
    // Letters without case count as neither upper nor lower, so a text of only CJK letters comes
    // out Lower.
    if (upper == 0)
        return LetterShape::Lower;
    if (lower == 0)
        return LetterShape::Upper;
    return LetterShape::Other;
}

std::string inLetterShape(std::string_view utf8, LetterShape shape)
{
    if (shape == LetterShape::Other)
        return std::string(utf8);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    if (shape == LetterShape::Lower) {
        // The root locale keeps mappings free of locale rules such as Turkish dotless i.
        text.toLower(icu::Locale::getRoot());
    } else if (shape == LetterShape::Upper) {
        text.toUpper(icu::Locale::getRoot());
    } else if (!text.isEmpty()) {
        const UChar32 first = text.char32At(0);
        // U16_LENGTH spans a surrogate pair, so a supplementary first character is replaced whole
        // by its title-case form.
        text.replace(0, U16_LENGTH(first), icu::UnicodeString(u_totitle(first)));
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace engine
