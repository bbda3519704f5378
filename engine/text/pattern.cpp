#include "engine/text/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
#include <pcre2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace engine {

struct Pattern::Code
{
    pcre2_code *code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

struct PatternMatcher::State
{
    pcre2_match_data *data = nullptr;
    pcre2_match_data *linesData = nullptr;
    pcre2_match_context *context = nullptr;
    pcre2_jit_stack *stack = nullptr;
    std::string expanded;

    ~State()
    {
        pcre2_match_data_free(data);
        pcre2_match_data_free(linesData);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }
};

namespace {

std::string errorText(int code)
{
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char *>(buffer);
}

// A literal text as a pattern: every ASCII byte but a letter or digit
// escaped, which PCRE2 reads as that byte; characters beyond ASCII as
// they are.
std::string escapedLiteral(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain =
            b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        if (!plain) {
            // A NUL or a control byte as a hex escape: a backslash before it
            // would be read as an escape sequence of its own.
            if (b < 0x20 || b == 0x7F) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\x{";
                out += hex[b >> 4];
                out += hex[b & 15];
                out += '}';
                continue;
            }
            out += '\\';
        }
        out += c;
    }
    return out;
}

// What a word is made of: Unicode letters (with their combining marks),
// digits, and _.
constexpr std::string_view wordClass = "[\\p{L}\\p{M}\\p{N}_]";

std::string cased(std::string_view utf8, int how)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    if (how < 0) {
        text.toLower(icu::Locale::getRoot());
    } else if (how > 0) {
        text.toUpper(icu::Locale::getRoot());
    } else if (!text.isEmpty()) {
        // Capitalised: its first character in title case, the rest as typed.
        const UChar32 first = text.char32At(0);
        text.replace(0, U16_LENGTH(first), icu::UnicodeString(u_totitle(first)));
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

enum class Shape { Lower, Upper, Capitalised, Other };

// The letter case of a match as keep case reads it.
Shape shapeOf(std::string_view utf8)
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
        return Shape::Other;
    if (firstUpper && restLower && (letters == 1 || lower > 0))
        return Shape::Capitalised;
    if (upper == 0)
        return Shape::Lower;
    if (lower == 0)
        return Shape::Upper;
    return Shape::Other;
}

// Where the line that starts at at ends: its first CR or LF, or the end.
std::size_t endOfLine(std::string_view text, std::size_t at)
{
    const char *p = text.data() + at;
    const std::size_t rest = text.size() - at;
    const void *lf = std::memchr(p, '\n', rest);
    const std::size_t lfAt =
        lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - p) : rest;
    const void *cr = std::memchr(p, '\r', lfAt);
    return at + (cr ? static_cast<std::size_t>(static_cast<const char *>(cr) - p) : lfAt);
}

// Whether a pattern may be matched over many lines at once and find every
// line that holds a match: only what looks beyond the subject's ends could
// see past a line's (^ and $ are each line's under MULTILINE; \b sees a line
// end as the non-word it is at a subject's end). Anything that may be a
// lookaround, a verb or an anchor of the subject is taken to be one.
bool matchableOverLines(std::string_view pattern)
{
    for (std::size_t at = 0; at + 1 < pattern.size(); ++at) {
        const char c = pattern[at];
        const char next = pattern[at + 1];
        if (c == '\\') {
            if (next == 'A' || next == 'z' || next == 'Z' || next == 'G')
                return false;
            ++at;
        } else if (c == '(' && (next == '*' || (next == '?' && at + 2 < pattern.size() &&
                                                std::string_view("=!<").find(pattern[at + 2]) !=
                                                    std::string_view::npos))) {
            return false;
        }
    }
    return true;
}

// How much of text is whole lines: up to the last line end, or all of it
// when last. A CR at the very end may be the first half of a CR LF.
std::size_t wholeLines(std::string_view text, bool last)
{
    if (last)
        return text.size();
    std::size_t end = text.find_last_of("\r\n");
    if (end != std::string_view::npos && end + 1 == text.size() && text[end] == '\r')
        end = end == 0 ? std::string_view::npos : text.find_last_of("\r\n", end - 1);
    return end == std::string_view::npos ? 0 : end + 1;
}

// The high bit of each byte of word that equals the byte of ones.
inline std::uint64_t bytesEqual(std::uint64_t word, std::uint64_t ones)
{
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t x = word ^ ones;
    return ~(((x & low7) + low7) | x | low7);
}

// How many bytes bytesEqual marked: their high bits summed in the top byte
// by one multiplication, without a popcount instruction the build may lack.
inline std::int64_t marked(std::uint64_t flags)
{
    return static_cast<std::int64_t>(((flags >> 7) * 0x0101010101010101ull) >> 56);
}

#if defined(__GNUC__) && defined(__x86_64__)
// lineEnds' count, 32 bytes at a time where the processor can; leaves at
// where the narrower loop goes on.
__attribute__((target("avx2,popcnt"))) std::int64_t lineEndsWide(const char *p, std::size_t size,
                                                                 std::size_t &at)
{
    const __m256i lfs = _mm256_set1_epi8('\n');
    const __m256i crs = _mm256_set1_epi8('\r');
    std::int64_t ends = 0;
    for (; at + 33 <= size; at += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + at + 1));
        const auto lf = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lfs)));
        const auto cr = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, crs)));
        const auto lfNext =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(next, lfs)));
        ends += __builtin_popcount(lf) + __builtin_popcount(cr & ~lfNext);
    }
    return ends;
}
#endif

// The lines that whole lines of text end: CR LF, LF and a lone CR each end
// one. Many bytes at a time: every line a run passes over is counted here.
std::int64_t lineEnds(std::string_view text)
{
    const char *p = text.data();
    const std::size_t size = text.size();
    std::int64_t ends = 0;
    std::size_t at = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (wide)
        ends = lineEndsWide(p, size, at);
#endif
    constexpr std::uint64_t lfs = 0x0A0A0A0A0A0A0A0Aull;
    constexpr std::uint64_t crs = 0x0D0D0D0D0D0D0D0Dull;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + at, sizeof word);
        const std::uint64_t lf = bytesEqual(word, lfs);
        const std::uint64_t cr = bytesEqual(word, crs);
        ends += marked(lf);
        if (cr != 0) {
            // A CR ends a line unless an LF follows it, in this word or
            // as the next one's first byte.
            std::uint64_t lfAfter = lf >> 8;
            if (at + 8 < size && p[at + 8] == '\n')
                lfAfter |= 0x80ull << 56;
            ends += marked(cr & ~lfAfter);
        }
    }
    for (; at < size; ++at) {
        if (p[at] == '\n' || (p[at] == '\r' && (at + 1 == size || p[at + 1] != '\n')))
            ++ends;
    }
    return ends;
}

// Where the first byte beyond ASCII at or after from is, or npos.
std::size_t firstHighByte(std::string_view text, std::size_t from)
{
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    std::size_t at = from;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (word & highBits)
            break;
    }
    for (; at < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) >= 0x80)
            return at;
    return std::string_view::npos;
}

// Whether PCRE2 would expand anything in a replacement template.
bool expands(std::string_view text)
{
    return text.find_first_of("$\\") != std::string_view::npos;
}

constexpr std::uint32_t substituteOptions =
    PCRE2_SUBSTITUTE_EXTENDED | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;

// A template checked before any file is read: substituted once over an
// empty subject, with a pattern of the same groups that matches it, so a
// group the pattern lacks or a bad escape is named at once.
bool checkTemplate(std::string_view pattern, std::uint32_t options, std::string_view newText,
                   std::string &error)
{
    const std::string probe = "(?:" + std::string(pattern) + ")|";
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(probe.data()), probe.size(),
                                         options, &code, &offset, nullptr);
    // A pattern that opens with its own settings cannot be wrapped; its
    // template is then checked at its first match.
    if (!compiled)
        return true;
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(compiled, nullptr);
    std::string out(256, '\0');
    PCRE2_SIZE size = out.size();
    const int rc =
        pcre2_substitute(compiled, reinterpret_cast<PCRE2_SPTR>(""), 0, 0, substituteOptions, data,
                         nullptr, reinterpret_cast<PCRE2_SPTR>(newText.data()), newText.size(),
                         reinterpret_cast<PCRE2_UCHAR *>(out.data()), &size);
    pcre2_match_data_free(data);
    pcre2_code_free(compiled);
    if (rc >= 0 || rc == PCRE2_ERROR_NOMEMORY)
        return true;
    error = "the new text: " + errorText(rc);
    return false;
}

} // namespace

namespace {

bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

// The longest text that every match of a regular expression holds as it
// is: the longest run of plain characters outside any group, none of them
// made optional or repeated. Read conservatively: nothing where an
// alternation, inline options or quoting could make a run wrong.
std::string requiredLiteral(std::string_view pattern)
{
    constexpr std::size_t npos = std::string_view::npos;
    if (pattern.find('|') != npos || pattern.find("\\Q") != npos || pattern.find("(*") != npos)
        return {};
    std::string best;
    std::string run;
    int depth = 0;
    const auto endRun = [&] {
        if (depth == 0 && run.size() > best.size())
            best = run;
        run.clear();
    };
    const auto quantified = [&](std::size_t at) {
        return at < pattern.size() && std::string_view("*+?{").find(pattern[at]) != npos;
    };
    // Skips from at (the first character after an escape's letter) over
    // what that escape takes: braces, angle brackets, quotes, digits.
    const auto skipArgument = [&](std::size_t at, char letter) -> std::size_t {
        if (at < pattern.size() &&
            (pattern[at] == '{' || pattern[at] == '<' || pattern[at] == '\'')) {
            const char close = pattern[at] == '{' ? '}' : pattern[at] == '<' ? '>' : '\'';
            const std::size_t end = pattern.find(close, at + 1);
            return end == npos ? npos : end + 1;
        }
        const auto digits = [&](std::size_t from, std::size_t most, bool hex) {
            while (from < pattern.size() && most-- > 0 &&
                   (hex ? std::isxdigit(static_cast<unsigned char>(pattern[from]))
                        : std::isdigit(static_cast<unsigned char>(pattern[from]))))
                ++from;
            return from;
        };
        if (letter == 'c' || letter == 'p' || letter == 'P')
            return at + 1;
        if (letter == 'x')
            return digits(at, 2, true);
        if (letter == 'g' && at < pattern.size() && (pattern[at] == '-' || pattern[at] == '+'))
            ++at;
        if (letter == 'g' || std::isdigit(static_cast<unsigned char>(letter)))
            return digits(at, npos, false);
        return at;
    };
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        if (c == '\\') {
            if (at + 1 >= pattern.size())
                return {};
            const char escaped = pattern[at + 1];
            if (isAsciiAlnum(escaped) || static_cast<unsigned char>(escaped) >= 0x80) {
                endRun();
                const std::size_t next = skipArgument(at + 2, escaped);
                if (next == npos)
                    return {};
                at = next - 1;
                continue;
            }
            ++at;
            if (quantified(at + 1))
                endRun();
            else
                run += escaped;
            continue;
        }
        switch (c) {
        case '(':
            if (at + 1 < pattern.size() && pattern[at + 1] == '?' &&
                (at + 2 >= pattern.size() ||
                 std::string_view(":<P=!'>").find(pattern[at + 2]) == npos))
                return {}; // inline options, comments, recursion
            endRun();
            ++depth;
            continue;
        case ')':
            endRun();
            if (--depth < 0)
                return {};
            continue;
        case '[': {
            endRun();
            std::size_t end = at + 1;
            if (end < pattern.size() && pattern[end] == '^')
                ++end;
            if (end < pattern.size() && pattern[end] == ']')
                ++end;
            for (; end < pattern.size() && pattern[end] != ']'; ++end) {
                if (pattern[end] == '\\') {
                    ++end;
                } else if (pattern.compare(end, 2, "[:") == 0) {
                    end = pattern.find(":]", end + 2);
                    if (end == npos)
                        return {};
                    ++end;
                }
            }
            if (end >= pattern.size())
                return {};
            at = end;
            continue;
        }
        case '.':
        case '^':
        case '$':
        case '*':
        case '+':
        case '?':
            endRun();
            continue;
        case '{': {
            // A count ({2}, {2,}, {2,5}) is passed over; any other brace
            // stands for itself, but is left out all the same.
            endRun();
            const std::size_t close = pattern.find('}', at);
            if (close != npos &&
                pattern.substr(at + 1, close - at - 1).find_first_not_of("0123456789,") == npos)
                at = close;
            continue;
        }
        default:
            if (quantified(at + 1))
                endRun();
            else
                run += c;
        }
    }
    endRun();
    return best;
}

std::shared_ptr<const Pattern> Pattern::compile(std::string_view oldText, std::string_view newText,
                                                const MatchOptions &options, bool caseSensitive,
                                                std::string &error)
{
    error.clear();
    if (options.regex && options.keepCase) {
        error = "Keep Case works on a literal text, not on a regular expression";
        return nullptr;
    }
    if (oldText.empty()) {
        error = "the old text is empty";
        return nullptr;
    }
    std::string source = options.regex ? std::string(oldText) : escapedLiteral(oldText);
    if (options.wholeWord) {
        source = "(?<!" + std::string(wordClass) + ")(?:" + source + ")(?!" +
                 std::string(wordClass) + ")";
    }
    std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP;
    if (!caseSensitive || options.keepCase)
        flags |= PCRE2_CASELESS;
    int code = 0;
    PCRE2_SIZE offset = 0;
    auto pattern = std::shared_ptr<Pattern>(new Pattern());
    pattern->m_code = std::make_unique<Code>();
    pattern->m_code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()),
                                          source.size(), flags, &code, &offset, nullptr);
    if (!pattern->m_code->code) {
        // The position in the text as typed, counted in characters from 1.
        if (options.regex) {
            const std::string_view before = oldText.substr(0, std::min(offset, oldText.size()));
            const auto characters = std::count_if(before.begin(), before.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            });
            error = errorText(code) + " at position " + std::to_string(characters + 1);
        } else {
            error = "the old text cannot be matched as a word: " + errorText(code);
        }
        return nullptr;
    }
    // Without JIT (a machine it does not know), PCRE2 interprets: slower,
    // the same matches.
    pcre2_jit_compile(pattern->m_code->code, PCRE2_JIT_COMPLETE);
    if (!options.regex || matchableOverLines(oldText)) {
        pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
        pattern->m_lines = std::make_unique<Code>();
        pattern->m_lines->code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                          flags | PCRE2_MULTILINE, &code, &offset, context);
        pcre2_compile_context_free(context);
        if (pattern->m_lines->code)
            pcre2_jit_compile(pattern->m_lines->code, PCRE2_JIT_COMPLETE);
        else
            pattern->m_lines.reset();
    }
    // Lines without the text every match holds are passed over by the
    // finder. Letter case ignored, only ASCII is folded alike by both, and
    // k and s have folds beyond it (the Kelvin sign, the long s).
    const std::string literal = options.regex ? requiredLiteral(oldText) : std::string(oldText);
    const bool foldsAlike = isAscii(literal) && literal.find_first_of("kKsS") == std::string::npos;
    if (literal.size() >= 2 && (!(flags & PCRE2_CASELESS) || foldsAlike))
        pattern->m_literal.emplace(literal, (flags & PCRE2_CASELESS) != 0);
    pattern->m_options = options;
    pattern->m_newText.assign(newText);
    pattern->m_plainNew = !options.regex || !expands(newText);
    if (options.regex && !pattern->m_plainNew && !checkTemplate(oldText, flags, newText, error))
        return nullptr;
    if (options.keepCase) {
        pattern->m_lower = cased(newText, -1);
        pattern->m_upper = cased(newText, 1);
        pattern->m_capitalised = cased(newText, 0);
    }
    return pattern;
}

Pattern::~Pattern() = default;

PatternMatcher::PatternMatcher(const Pattern &pattern)
    : m_pattern(pattern)
    , m_state(std::make_unique<State>())
{
    m_state->data = pcre2_match_data_create_from_pattern(pattern.m_code->code, nullptr);
    if (pattern.m_lines)
        m_state->linesData = pcre2_match_data_create_from_pattern(pattern.m_lines->code, nullptr);
    m_state->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(m_state->context, patternMatchLimit);
    pcre2_set_depth_limit(m_state->context, patternMatchLimit);
    pcre2_set_heap_limit(m_state->context, 64 * 1024); // KiB
    m_state->stack = pcre2_jit_stack_create(std::size_t{32} << 10, std::size_t{8} << 20, nullptr);
    if (m_state->stack)
        pcre2_jit_stack_assign(m_state->context, nullptr, m_state->stack);
}

PatternMatcher::~PatternMatcher() = default;

bool PatternMatcher::appendReplacement(std::string_view line, std::size_t begin, std::size_t end,
                                       std::string &out)
{
    const Pattern &p = m_pattern;
    if (p.m_options.keepCase) {
        switch (shapeOf(line.substr(begin, end - begin))) {
        case Shape::Lower:
            out += p.m_lower;
            return true;
        case Shape::Upper:
            out += p.m_upper;
            return true;
        case Shape::Capitalised:
            out += p.m_capitalised;
            return true;
        case Shape::Other:
            break;
        }
        out += p.m_newText;
        return true;
    }
    if (p.m_plainNew) {
        out += p.m_newText;
        return true;
    }
    std::string &buffer = m_state->expanded;
    if (buffer.size() < 256)
        buffer.resize(256);
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE size = buffer.size();
        const int rc = pcre2_substitute(
            p.m_code->code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), begin,
            substituteOptions | PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY,
            m_state->data, m_state->context, reinterpret_cast<PCRE2_SPTR>(p.m_newText.data()),
            p.m_newText.size(), reinterpret_cast<PCRE2_UCHAR *>(buffer.data()), &size);
        if (rc >= 0) {
            out.append(buffer.data(), size);
            return true;
        }
        if (rc != PCRE2_ERROR_NOMEMORY)
            return false;
        buffer.resize(size + 1);
    }
    return false;
}

PatternMatcher::Result PatternMatcher::substitute(std::string_view line, std::string &out,
                                                  std::int64_t &hits,
                                                  std::vector<LineSpan> *oldSpans,
                                                  std::vector<LineSpan> *newSpans)
{
    pcre2_code *code = m_pattern.m_code->code;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(line.data());
    const std::size_t outStart = out.size();
    std::size_t copied = 0;
    std::size_t start = 0;
    std::uint32_t flags = 0;
    bool changed = false;
    while (start <= line.size()) {
        const int rc =
            pcre2_match(code, subject, line.size(), start, flags, m_state->data, m_state->context);
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (flags == 0 || start >= line.size())
                break;
            // No other match where the empty one was: on by a character.
            flags = 0;
            ++start;
            while (start < line.size() && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80)
                ++start;
            continue;
        }
        if (rc < 0) {
            out.resize(outStart);
            return Result::TooMuchWork;
        }
        const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(m_state->data);
        const std::size_t begin = vector[0];
        // \K in a lookahead can put the start behind the end: taken as empty.
        const std::size_t end = std::max(vector[0], vector[1]);
        ++hits;
        const std::size_t newAt = out.size() - outStart + (begin - copied);
        out.append(line.data() + copied, begin - copied);
        const std::size_t before = out.size();
        if (!appendReplacement(line, begin, end, out)) {
            out.resize(outStart);
            return Result::TooMuchWork;
        }
        if (oldSpans)
            oldSpans->push_back({begin, end - begin});
        if (newSpans)
            newSpans->push_back({newAt, out.size() - before});
        if (!changed && std::string_view(out).substr(before) != line.substr(begin, end - begin))
            changed = true;
        copied = end;
        flags = begin == end ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
        start = end;
    }
    if (!changed) {
        out.resize(outStart);
        return Result::Unchanged;
    }
    out.append(line.data() + copied, line.size() - copied);
    return Result::Changed;
}

PatternMatcher::Result PatternMatcher::find(std::string_view line, bool &found)
{
    const int rc = pcre2_match(m_pattern.m_code->code, reinterpret_cast<PCRE2_SPTR>(line.data()),
                               line.size(), 0, 0, m_state->data, m_state->context);
    found = rc >= 0;
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH)
        return Result::TooMuchWork;
    return Result::Unchanged;
}

bool PatternMatcher::findsLinesByAscii() const
{
    return m_pattern.m_literal && isAscii(m_pattern.m_literal->needle());
}

std::size_t PatternMatcher::nextCandidate(std::string_view text, std::size_t from)
{
    if (from >= text.size())
        return from;
    if (m_pattern.m_literal) {
        std::size_t at = m_pattern.m_literal->find(text, from);
        if (at == std::string_view::npos)
            return at;
        while (at > from && text[at - 1] != '\n' && text[at - 1] != '\r')
            --at;
        return at;
    }
    if (!m_pattern.m_lines)
        return from;
    const int rc = pcre2_match(m_pattern.m_lines->code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                               text.size(), from, 0, m_state->linesData, m_state->context);
    if (rc == PCRE2_ERROR_NOMATCH)
        return std::string_view::npos;
    // Too much work over many lines: each line is asked on its own.
    if (rc < 0)
        return from;
    std::size_t at = pcre2_get_ovector_pointer(m_state->linesData)[0];
    // A match may start on a line's end (a class that takes CR or LF): the
    // line before is then given, and the next found again after it.
    at = std::min(at, text.size());
    while (at > from && text[at - 1] != '\n' && text[at - 1] != '\r')
        --at;
    return at;
}

// The start of the first line from at on that may hold a match in a file
// of encoding, or npos. A UTF-8 file's lines are found by the pattern over
// many lines; in a single-byte encoding, so are its ASCII lines, whose bytes
// are their characters, up to the first line that is not; in any other,
// every line is matched.
namespace {

std::size_t candidateLine(PatternMatcher &matcher, const TextEncoding &encoding,
                          std::string_view lines, std::size_t at, std::size_t &nextHigh)
{
    if (encoding.isUtf8() || matcher.findsLinesByAscii())
        return matcher.nextCandidate(lines, at);
    if (encoding.kind != TextEncoding::Kind::SingleByte)
        return at;
    // Found once for the lines after it, not again from each candidate.
    if (nextHigh == notFoundYet || (nextHigh != std::string_view::npos && nextHigh < at))
        nextHigh = firstHighByte(lines, at);
    std::size_t high = nextHigh;
    if (high != std::string_view::npos)
        while (high > at && lines[high - 1] != '\n' && lines[high - 1] != '\r')
            --high;
    return std::min(matcher.nextCandidate(lines, at), high);
}

// A line that may hold a match: its text [begin, end), the next line's start.
struct CandidateLine
{
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// The first line of lines from at on that may hold a match, with the lines
// passed over and itself counted into lineNumber; at moves to its start, or
// to the end of lines when none is left, and the answer is false.
bool nextCandidateLine(PatternMatcher &matcher, const TextEncoding &encoding,
                       std::string_view lines, std::size_t &at, std::size_t &nextHigh,
                       std::int64_t &lineNumber, CandidateLine &line)
{
    if (at >= lines.size())
        return false;
    std::size_t candidate = candidateLine(matcher, encoding, lines, at, nextHigh);
    if (candidate == std::string_view::npos)
        candidate = lines.size();
    lineNumber += lineEnds(lines.substr(at, candidate - at));
    at = candidate;
    if (candidate == lines.size())
        return false;
    line.begin = candidate;
    line.end = endOfLine(lines, candidate);
    line.next = line.end;
    if (line.end < lines.size())
        line.next = line.end + (lines.substr(line.end, 2) == "\r\n" ? 2 : 1);
    ++lineNumber;
    return true;
}

} // namespace

std::string tooMuchWork(std::int64_t lineNumber)
{
    return "the pattern needs too much work on line " + std::to_string(lineNumber);
}

PatternReplacer::PatternReplacer(PatternMatcher &matcher, const TextEncoding &encoding, bool isPage)
    : m_matcher(matcher)
    , m_encoding(encoding)
    , m_isPage(isPage)
{
}

bool PatternReplacer::replaceLine(std::string_view line, std::string &out, LineReplacement &result)
{
    std::int64_t hits = 0;
    // ASCII reads the same in UTF-8 and every single-byte encoding.
    const bool asItIs =
        m_encoding.isUtf8() || (m_encoding.kind == TextEncoding::Kind::SingleByte && isAscii(line));
    if (asItIs) {
        const PatternMatcher::Result r = m_matcher.substitute(line, out, hits);
        result.hits += hits;
        if (r == PatternMatcher::Result::TooMuchWork) {
            result.failure = tooMuchWork(m_lineNumber);
            return false;
        }
        return r == PatternMatcher::Result::Changed;
    }
    if (!decodeText(line, m_encoding, m_decoded)) {
        result.failure =
            "line " + std::to_string(m_lineNumber) + " is not valid " + m_encoding.name;
        return false;
    }
    m_replaced.clear();
    const PatternMatcher::Result r = m_matcher.substitute(m_decoded, m_replaced, hits);
    result.hits += hits;
    if (r == PatternMatcher::Result::TooMuchWork) {
        result.failure = tooMuchWork(m_lineNumber);
        return false;
    }
    if (r == PatternMatcher::Result::Unchanged)
        return false;
    // Written back only where the line reads back as it was.
    bool references = false;
    if (!encodeText(m_decoded, m_encoding, false, m_encoded, references) || m_encoded != line) {
        result.failure = "line " + std::to_string(m_lineNumber) +
                         " does not read back the same in " + m_encoding.name;
        return false;
    }
    if (!encodeText(m_replaced, m_encoding, m_isPage, m_encoded, references)) {
        result.failure = "the new text cannot be written in " + m_encoding.name;
        return false;
    }
    result.referenced = result.referenced || references;
    out += m_encoded;
    return true;
}

std::size_t PatternReplacer::take(std::string_view text, bool last, std::string &out,
                                  LineReplacement &result, std::size_t outLimit)
{
    if (m_atStart) {
        m_atStart = false;
        // The lines begin after the mark, which stays where it is.
        static constexpr std::string_view mark = "\xEF\xBB\xBF";
        if (m_encoding.isUtf8() && text.starts_with(mark)) {
            const std::size_t outStart = out.size();
            const std::size_t taken = take(text.substr(mark.size()), last, out, result, outLimit);
            if (!result.failure.empty())
                return 0;
            if (result.changed)
                out.insert(outStart, mark);
            return taken + mark.size();
        }
    }
    result = LineReplacement();
    const std::string_view lines = text.substr(0, wholeLines(text, last));
    std::size_t nextHigh = notFoundYet;
    const std::size_t outStart = out.size();
    std::size_t copied = 0; // text before this is in out already, once changed
    std::size_t at = 0;
    // Lines no match can be in are passed over, counted, not copied.
    for (CandidateLine line;
         nextCandidateLine(m_matcher, m_encoding, lines, at, nextHigh, m_lineNumber, line);) {
        const std::size_t end = line.end;
        const std::size_t next = line.next;
        m_line.clear();
        const bool changed = replaceLine(lines.substr(at, end - at), m_line, result);
        if (!result.failure.empty()) {
            out.resize(outStart);
            result.changed = false;
            return 0;
        }
        if (changed) {
            if (!result.changed) {
                out.reserve(out.size() + text.size() + text.size() / 16 + 2);
                result.changed = true;
            }
            out.append(text.data() + copied, at - copied);
            out += m_line;
            copied = end;
        }
        at = next;
        if (changed && out.size() - outStart >= outLimit)
            break;
    }
    if (result.changed)
        out.append(text.data() + copied, at - copied);
    return at;
}

PatternSearch::PatternSearch(PatternMatcher &matcher, bool isPage, std::string_view assumedEncoding)
    : m_matcher(matcher)
    , m_isPage(isPage)
    , m_assumed(assumedEncoding.empty() ? defaultFallbackEncoding : assumedEncoding)
{
}

bool PatternSearch::searchLine(std::string_view line)
{
    if (m_lazy && !isAscii(line)) {
        m_lazy = false;
        m_encoding = decideEncoding(m_head.empty() ? m_firstPiece : std::string_view(m_head), false,
                                    m_isPage, m_assumed);
        std::string().swap(m_head);
    }
    std::string_view text = line;
    if (!m_encoding.isUtf8() &&
        !(m_encoding.kind == TextEncoding::Kind::SingleByte && isAscii(line))) {
        if (!decodeText(line, m_encoding, m_decoded)) {
            m_failure = "line " + std::to_string(m_lineNumber) + " is not valid " + m_encoding.name;
            return false;
        }
        text = m_decoded;
    }
    bool found = false;
    if (m_matcher.find(text, found) == PatternMatcher::Result::TooMuchWork) {
        m_failure = tooMuchWork(m_lineNumber);
        return false;
    }
    m_found = found;
    return !found;
}

// Searches the whole lines of text; what is left of it (a line not ended
// yet) stays in m_carry. False once no more is needed.
bool PatternSearch::searchLines(std::string_view text, bool last)
{
    const std::string_view lines = text.substr(0, wholeLines(text, last));
    std::size_t nextHigh = notFoundYet;
    std::size_t at = 0;
    bool more = true;
    for (CandidateLine line; more && nextCandidateLine(m_matcher, m_encoding, lines, at, nextHigh,
                                                       m_lineNumber, line);) {
        more = searchLine(lines.substr(line.begin, line.end - line.begin));
        at = line.next;
    }
    if (more && !last) {
        if (text.size() - at > patternLineLimit) {
            m_failure = "a line over " + std::to_string(patternLineLimit >> 20) +
                        " MB is not matched by a pattern";
            return false;
        }
        m_carry.assign(text.substr(at));
    }
    return more;
}

bool PatternSearch::feed(std::string_view piece)
{
    if (!m_decided) {
        m_decided = true;
        m_utf16 = piece.substr(0, 2) == "\xFF\xFE" || piece.substr(0, 2) == "\xFE\xFF";
        const bool marked = piece.starts_with("\xEF\xBB\xBF");
        m_lazy = !m_utf16 && !marked && m_matcher.findsLinesByAscii();
        if (m_lazy) {
            m_firstPiece = piece;
            const bool more = searchLines(piece, false);
            // A later piece may need it.
            if (more && m_lazy)
                m_head.assign(piece);
            m_firstPiece = {};
            return more;
        }
        if (!m_utf16)
            m_encoding = decideEncoding(piece, false, m_isPage, m_assumed);
        // A byte order mark is no character of the first line.
        if (m_encoding.isUtf8() && marked)
            piece.remove_prefix(3);
    }
    if (m_utf16) {
        if (m_carry.size() + piece.size() > (64u << 20)) {
            m_failure = "a UTF-16 file over 64 MB is not searched";
            return false;
        }
        m_carry.append(piece);
        return true;
    }
    if (m_carry.empty())
        return searchLines(piece, false);
    std::string joined = std::move(m_carry);
    m_carry.clear();
    joined.append(piece);
    return searchLines(joined, false);
}

void PatternSearch::finish()
{
    if (m_found || !m_failure.empty())
        return;
    if (m_utf16) {
        std::string text;
        if (m_carry.size() < 2 ||
            !utf16ToUtf8(std::string_view(m_carry).substr(2), m_carry[0] == '\xFE', text)) {
            m_failure = "not valid UTF-16";
            return;
        }
        m_encoding = TextEncoding();
        searchLines(text, true);
        return;
    }
    const std::string rest = std::move(m_carry);
    m_carry.clear();
    searchLines(rest, true);
}

std::vector<ChangedLine> changedLinesByPattern(std::string_view text, PatternMatcher &matcher,
                                               std::size_t atMost)
{
    std::vector<ChangedLine> lines;
    std::int64_t number = 0;
    // A byte order mark is no character of the first line, as the run reads it.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::size_t at = 0;
    while (at < text.size() && lines.size() < atMost) {
        std::size_t candidate = matcher.nextCandidate(text, at);
        if (candidate == std::string_view::npos)
            break;
        number += lineEnds(text.substr(at, candidate - at));
        at = candidate;
        const std::size_t end = endOfLine(text, at);
        std::size_t next = end;
        if (end < text.size())
            next = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        ++number;
        ChangedLine changed;
        std::int64_t hits = 0;
        const std::string_view line = text.substr(at, end - at);
        if (matcher.substitute(line, changed.newLine, hits, &changed.oldSpans, &changed.newSpans) ==
            PatternMatcher::Result::Changed) {
            changed.number = number;
            changed.oldLine.assign(line);
            changed.end.assign(text.substr(end, next - end));
            lines.push_back(std::move(changed));
        }
        at = next;
    }
    return lines;
}

} // namespace engine
