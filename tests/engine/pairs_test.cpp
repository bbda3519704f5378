// A list of pairs replaced in one pass: the rule of which match wins, the
// pieces a run feeds, the counts of each pair, the lines a preview shows,
// and the list read from its file with every error and warning on its line.
#include "engine/text/pair_list.h"
#include "engine/text/pairs_replacer.h"

#include "engine/text/encoding.h"
#include "engine/text/line_changes.h"
#include "engine/text/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::ChangedLine;
using engine::MatchOptions;
using engine::PairList;
using engine::PairListFormat;
using engine::PairListNote;
using engine::PairsMatcher;
using engine::TextPair;

// Option sets in the aggregate's field order. The first field turns on regular expressions, which
// a list refuses, so every set leaves it off; the second and third are the whole-word and
// keep-case flags. literal has all three off, and literal() is true for it.
const MatchOptions literal{};
const MatchOptions word{false, true, false};
const MatchOptions keepCase{false, false, true};
const MatchOptions keepCaseWord{false, true, true};

// Compiles the list. On failure the error becomes a test failure and a null pointer comes back, so
// every caller asserts on the pointer before using it.
std::shared_ptr<const PairsMatcher> compiled(const std::vector<TextPair> &pairs,
                                             const MatchOptions &options)
{
    std::string error;
    auto matcher = PairsMatcher::compile(pairs, options, error);
    EXPECT_TRUE(matcher) << error;
    return matcher;
}

// The outcome of a replacement as the tests compare it: the text, the total hits, and each pair's
// hits in list order.
struct Replaced
{
    std::string text;
    std::int64_t hits = 0;
    std::vector<std::int64_t> pairHits;
};

// replacePairsWhenChanged writes to out only when the text changes, so an unchanged text is taken
// back from the input. It adds each pair's hits into r.pairHits, which starts empty here.
Replaced replacedWhole(const PairsMatcher &matcher, std::string_view text)
{
    Replaced r;
    std::string out;
    const engine::LineReplacement result =
        engine::replacePairsWhenChanged(text, matcher, out, &r.pairHits);
    if (!result.changed) {
        EXPECT_EQ(out, "") << "nothing is written for a text that stays";
    }
    r.text = result.changed ? out : std::string(text);
    r.hits = result.hits;
    return r;
}

// The text fed as a run feeds it: each piece after what the replacer left,
// take called again while it takes something. Between pieces no more than
// holdBack bytes may wait.
Replaced replacedInPieces(const PairsMatcher &matcher, std::string_view text,
                          const std::vector<std::size_t> &cuts, std::size_t outLimit = SIZE_MAX)
{
    Replaced r;
    engine::PairsReplacer replacer(matcher);
    std::string pending;
    std::size_t from = 0;
    // There is one pass more than there are cuts: the last pass runs to the end of the text and
    // tells take that nothing follows.
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        const std::size_t to = k < cuts.size() ? cuts[k] : text.size();
        const bool last = k == cuts.size();
        // What the last call left is kept in front, so a match split by a cut is whole again.
        pending.append(text.substr(from, to - from));
        from = to;
        for (;;) {
            std::string out;
            engine::LineReplacement result;
            // take finishes some bytes at the front of pending and returns how many. When it
            // changed them, out holds their new bytes; otherwise they are copied as they stand.
            // outLimit can make it stop after a change, so it is called in a loop.
            const std::size_t took = replacer.take(pending, last, out, result, outLimit);
            EXPECT_LE(took, pending.size());
            r.text += result.changed ? out : pending.substr(0, took);
            r.hits += result.hits;
            pending.erase(0, took);
            // A take of nothing means it waits for more bytes, and an empty pending means the
            // piece is used up.
            if (took == 0 || pending.empty())
                break;
        }
        if (last) {
            EXPECT_EQ(pending, "") << "the end of the text takes all of it";
        } else {
            // Between pieces at most holdBack bytes are kept back, which bounds what a run must
            // hold at any time.
            EXPECT_LE(pending.size(), matcher.holdBack()) << "cut at " << to;
        }
    }
    // The replacer keeps its own per-pair counts across all its calls.
    r.pairHits = replacer.pairHits();
    return r;
}

// Cut positions at each multiple of step below size: size 7 and step 3 give {3, 6}. A text no
// longer than step gets no cut and goes as one piece.
std::vector<std::size_t> everyCut(std::size_t size, std::size_t step)
{
    std::vector<std::size_t> cuts;
    for (std::size_t at = step; at < size; at += step)
        cuts.push_back(at);
    return cuts;
}

// One case of the one-pass rule: the list, its options, the text, what the text must become, and
// the total hits.
struct Case
{
    const char *name;
    std::vector<TextPair> pairs;
    MatchOptions options;
    std::string input;
    std::string expected;
    std::int64_t hits;
};

const std::vector<Case> &onePassCases()
{
    // Built once and shared by the tests that follow. A worked case: in "aaaa aaab aaaab" with a→1
    // and aaab→2, each "a" of the first word is one hit and "aaab" is one. In "aaaab" the longer
    // text fails at the first a, which becomes 1, then matches from the second a: 4 + 1 + 2 = 7
    // hits. Under kept case "Cat" gives "Dog", "DOG" gives "CAT", and the mixed "dOg" takes the
    // new text as given.
    static const std::vector<Case> cases = {
        {"a swap",
         {{"cat", "dog"}, {"dog", "cat"}},
         literal,
         "cat dog dogcat",
         "dog cat catdog",
         4},
        {"the leftmost wins over a longer one further on",
         {{"bcd", "X"}, {"ab", "Y"}},
         literal,
         "abcd",
         "Ycd",
         1},
        {"the longest of those at one place",
         {{"ab", "1"}, {"abc", "2"}},
         literal,
         "abcab",
         "21",
         2},
        {"the first in the list of the same old text",
         {{"a", "1"}, {"a", "2"}},
         literal,
         "aa",
         "11",
         2},
        {"a pair inside another",
         {{"cat", "dog"}, {"concatenate", "join"}},
         literal,
         "concatenate cat",
         "join dog",
         2},
        {"matches do not overlap", {{"aa", "b"}}, literal, "aaaaa", "bba", 2},
        {"a replacement is not matched again",
         {{"a", "b"}, {"b", "c"}, {"x", "xx"}},
         literal,
         "abx",
         "bcxx",
         3},
        {"a longer one that fails gives way to a shorter at the same place",
         {{"abcd", "X"}, {"ab", "Y"}},
         literal,
         "abce abcd",
         "Yce X",
         2},
        {"a longer one that fails leads on to one that began inside it",
         {{"abcd", "X"}, {"bce", "Y"}},
         literal,
         "abce",
         "aY",
         1},
        {"a longer one that fails gives way to one further on",
         {{"abcd", "X"}, {"bc", "Y"}},
         literal,
         "abce",
         "aYe",
         1},
        {"each short match after a long one that did not come",
         {{"a", "1"}, {"aaab", "2"}},
         literal,
         "aaaa aaab aaaab",
         "1111 2 12",
         7},
        {"an empty new text deletes", {{"a", ""}, {"b", "c"}}, literal, "abab", "cc", 4},
        {"a text replaced by itself counts and changes nothing",
         {{"a", "a"}},
         literal,
         "a a",
         "a a",
         2},
        {"line ends stay as they were",
         {{"x", "yy"}},
         literal,
         "x\r\nx\nx\rx",
         "yy\r\nyy\nyy\ryy",
         4},
        {"no match spans a line end",
         {{"ab", "X"}, {"b", "Y"}},
         literal,
         "a\nb a\r\nb a\rb",
         "a\nY a\r\nY a\rY",
         3},
        {"bytes that are not UTF-8 are bytes", {{"\xE9", "e"}}, literal, "caf\xE9", "cafe", 1},
        {"a byte order mark is a text's bytes without options",
         {{"\xEF\xBB\xBF"
           "a",
           "b"}},
         literal,
         "\xEF\xBB\xBF"
         "a",
         "b",
         1},
        {"whole words of a list",
         {{"cat", "dog"}, {"cats", "dogs"}},
         word,
         "cat cats catalog cat_x (cat) 2cat cat",
         "dog dogs catalog cat_x (dog) 2cat dog",
         4},
        {"a longer one that is no whole word gives way to a shorter",
         {{"foo bar", "X"}, {"foo", "Y"}},
         word,
         "foo barn foo bar",
         "Y barn X",
         2},
        {"letters beyond ASCII are word characters",
         {{"cat", "dog"}},
         word,
         "\xC3\xA9"
         "cat cat\xC3\xA9 cat\xCC\x81 \xE6\x97\xA5"
         "cat cat",
         "\xC3\xA9"
         "cat cat\xC3\xA9 cat\xCC\x81 \xE6\x97\xA5"
         "cat dog",
         1},
        {"bytes that are not UTF-8 are no word",
         {{"cat", "dog"}},
         word,
         "\xC3"
         "cat\xA9",
         "\xC3"
         "dog\xA9",
         1},
        {"kept case for each pair",
         {{"cat", "dog"}, {"dog", "cat"}},
         keepCase,
         "Cat DOG cat dOg C",
         "Dog CAT dog cat C",
         4},
        {"kept case folds beyond ASCII",
         {{"stra\xC3\x9F"
           "e",
           "road"},
          {"kilo", "k"}},
         keepCase,
         "STRA\xE1\xBA\x9E"
         "E \xE2\x84\xAA"
         "ILO STRASSE",
         "ROAD K STRASSE",
         2},
        {"kept case: the first of the old texts that fold alike",
         {{"Cat", "X"}, {"cat", "Y"}},
         keepCase,
         "cat CAT",
         "x X",
         2},
        {"kept case: a lower match makes the new text lower",
         {{"usa", "USA"}},
         keepCase,
         "usa Usa",
         "usa USA",
         2},
        {"kept case and whole words",
         {{"cat", "dog"}},
         keepCaseWord,
         "CAT CATS Cat",
         "DOG CATS Dog",
         2},
        {"kept case: no match spans bytes that are not UTF-8",
         {{"\xC3\xA9", "e"}, {"a\xC3\xA9", "x"}},
         keepCase,
         "\xC3\xC3\xA9 a\xC3\xC3\xA9",
         "\xC3"
         "e a\xC3"
         "e",
         2},
        {"kept case: a byte order mark is no character of the first line",
         {{"\xEF\xBB\xBF"
           "a",
           "b"},
          {"a", "c"}},
         keepCase,
         "\xEF\xBB\xBF"
         "a",
         "\xEF\xBB\xBF"
         "c",
         1},
    };
    return cases;
}

TEST(PairsReplace, OnePass)
{
    // Each case goes through the whole-text path, checked for both its text and its total hits.
    for (const Case &c : onePassCases()) {
        const auto matcher = compiled(c.pairs, c.options);
        ASSERT_TRUE(matcher) << c.name;
        const Replaced whole = replacedWhole(*matcher, c.input);
        EXPECT_EQ(whole.text, c.expected) << c.name;
        EXPECT_EQ(whole.hits, c.hits) << c.name;
    }
}

// Every cut of the cases' texts, and pieces of one, two and three bytes, with
// and without a limit that makes each change stop the call.
TEST(PairsReplace, PiecesGiveTheWholeResult)
{
    for (const Case &c : onePassCases()) {
        const auto matcher = compiled(c.pairs, c.options);
        ASSERT_TRUE(matcher) << c.name;
        const Replaced whole = replacedWhole(*matcher, c.input);
        // Every single cut from 0 to the size is tried, so an empty first piece or an empty last
        // piece must also give the whole result.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            const Replaced pieces = replacedInPieces(*matcher, c.input, {cut});
            EXPECT_EQ(pieces.text, whole.text) << c.name << ", cut at " << cut;
            EXPECT_EQ(pieces.pairHits, whole.pairHits) << c.name << ", cut at " << cut;
        }
        for (std::size_t step = 1; step <= 3; ++step) {
            // A limit of 1 makes each change stop the call, so every change needs another call of
            // take.
            for (const std::size_t limit : {SIZE_MAX, std::size_t{1}}) {
                const Replaced pieces =
                    replacedInPieces(*matcher, c.input, everyCut(c.input.size(), step), limit);
                EXPECT_EQ(pieces.text, whole.text) << c.name << ", pieces of " << step;
                EXPECT_EQ(pieces.hits, whole.hits) << c.name << ", pieces of " << step;
            }
        }
    }
}

TEST(PairsReplace, HitsOfEachPair)
{
    // Pairs 1 and 4 share the old text "cat", so the first takes every match and the fourth never
    // counts; "cats" is longer than "cat" and wins where both match.
    const auto matcher = compiled(
        {{"cat", "dog"}, {"dog", "cat"}, {"bird", "fish"}, {"cat", "lion"}, {"cats", "dogs"}},
        literal);
    ASSERT_TRUE(matcher);
    std::vector<std::int64_t> hits;
    std::string out;
    // The first text holds cat twice, dog twice (the second one after a CR LF) and cats once,
    // which makes 5 hits.
    const engine::LineReplacement first =
        engine::replacePairsWhenChanged("cat dog cats cat\r\ndog", *matcher, out, &hits);
    EXPECT_EQ(first.hits, 5);
    EXPECT_EQ(hits, (std::vector<std::int64_t>{2, 2, 0, 0, 1}));
    // A second file adds to the counts: a pair's pages are the files it hit.
    out.clear();
    // The same vector is passed again and the new hits are added to it: bird once, and cats once
    // more.
    engine::replacePairsWhenChanged("bird cats", *matcher, out, &hits);
    EXPECT_EQ(hits, (std::vector<std::int64_t>{2, 2, 1, 0, 2}));
}

// A simple reference of the one-pass rule: at each position every pair in
// list order, the longest that matches taken. Whole words and letter case
// of ASCII alone, which the random texts below keep to.
bool asciiWord(char c)
{
    // A word byte for the reference is an ASCII letter, a digit or the underscore. Bytes beyond
    // ASCII are none, which is why the random texts stay in ASCII.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Lowers ASCII through the C library; used to compare under kept case.
char asciiLower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Shapes a new text after the letters it replaced, for ASCII only. A first capital followed only
// by small letters, or a single capital, capitalizes the new text's first letter. No capital at
// all lowers the whole text, and no small letter at all raises it. Any other mix, or a match
// without letters, leaves it as given: "Cat" to "dog" gives "Dog", "DOG" gives "DOG", and "dOg"
// leaves "dog".
std::string shapedLike(const std::string &newText, std::string_view matched)
{
    int letters = 0, upper = 0, lower = 0;
    bool firstUpper = false, restLower = true;
    for (const char c : matched) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            continue;
        const bool isUpper = std::isupper(static_cast<unsigned char>(c)) != 0;
        if (letters == 0)
            firstUpper = isUpper;
        else if (isUpper)
            restLower = false;
        upper += isUpper;
        lower += !isUpper;
        ++letters;
    }
    std::string shaped = newText;
    if (letters == 0)
        return shaped;
    // A single capital letter counts as a capitalized word, not as capitals, so "C" to "dog" gives
    // "Dog", not "DOG".
    if (firstUpper && restLower && (letters == 1 || lower > 0)) {
        if (!shaped.empty())
            shaped[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shaped[0])));
    } else if (upper == 0) {
        std::transform(shaped.begin(), shaped.end(), shaped.begin(), asciiLower);
    } else if (lower == 0) {
        std::transform(shaped.begin(), shaped.end(), shaped.begin(), [](char c) {
            return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        });
    }
    return shaped;
}

Replaced referenceReplaced(const std::vector<TextPair> &pairs, const MatchOptions &options,
                           std::string_view text)
{
    Replaced r;
    // One count for each pair, in list order, all starting at zero.
    r.pairHits.assign(pairs.size(), 0);
    // True when old lies at position at, byte for byte, or ASCII-lowered under kept case. With
    // whole words the bytes just before and just after must not be word bytes; the ends of the
    // text count as none.
    const auto matchesAt = [&](std::size_t at, const std::string &old) {
        if (at + old.size() > text.size())
            return false;
        for (std::size_t k = 0; k < old.size(); ++k) {
            const char a = text[at + k];
            const char b = old[k];
            if (options.keepCase ? asciiLower(a) != asciiLower(b) : a != b)
                return false;
        }
        if (options.wholeWord) {
            if (at > 0 && asciiWord(text[at - 1]))
                return false;
            const std::size_t end = at + old.size();
            if (end < text.size() && asciiWord(text[end]))
                return false;
        }
        return true;
    };
    for (std::size_t at = 0; at < text.size();) {
        // best starts past the end, which means no match yet. Only a strictly longer old text
        // replaces it, so of equal old texts the first in the list wins.
        std::size_t best = pairs.size();
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const bool longer =
                best == pairs.size() || pairs[k].oldText.size() > pairs[best].oldText.size();
            if (longer && matchesAt(at, pairs[k].oldText))
                best = k;
        }
        // No pair matches here, so one byte is copied and the scan moves on by one.
        if (best == pairs.size()) {
            r.text += text[at++];
            continue;
        }
        const std::string_view matched = text.substr(at, pairs[best].oldText.size());
        // The match is consumed whole, so a replacement is never matched again and matches never
        // overlap.
        r.text += options.keepCase ? shapedLike(pairs[best].newText, matched) : pairs[best].newText;
        ++r.hits;
        ++r.pairHits[best];
        at += matched.size();
    }
    return r;
}

std::string randomText(std::mt19937 &random, std::string_view alphabet, std::size_t size)
{
    // Each byte is drawn evenly from the alphabet, which must not be empty.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (std::size_t k = 0; k < size; ++k)
        text += alphabet[pick(random)];
    return text;
}

std::vector<TextPair> randomPairs(std::mt19937 &random, std::string_view alphabet,
                                  std::size_t count, std::size_t longest, std::size_t shortest = 1)
{
    // Old texts run from shortest to longest bytes. Each new text draws a fresh length less one,
    // so with shortest 1 some new texts are empty and delete what they replace. Old texts may
    // repeat, because nothing keeps them apart.
    std::uniform_int_distribution<std::size_t> length(shortest, longest);
    std::vector<TextPair> pairs;
    for (std::size_t k = 0; k < count; ++k) {
        pairs.push_back({randomText(random, alphabet, length(random)),
                         randomText(random, alphabet, length(random) - 1)});
    }
    return pairs;
}

// A thousand pairs that overlap, share beginnings and hold each other, on
// texts of few letters so that they match all over.
TEST(PairsReplace, ThousandPairsAsTheReferenceDoes)
{
    // A kind pairs options with the letters used for old texts and for texts. The texts add line
    // ends, and for whole words a '.', which no old text holds.
    struct Kind
    {
        MatchOptions options;
        std::string_view pairLetters;
        std::string_view textLetters;
    };
    const Kind kinds[] = {
        {literal, "abc ", "abc \r\n"},
        {word, "ab_1 ", "ab_1 .\n"},
        {keepCase, "abAB ", "abAB \r\n"},
        {keepCaseWord, "abAB. ", "abAB. \r\n"},
    };
    // A fixed seed makes every failure repeat.
    std::mt19937 random(20240607);
    // Short old texts match almost everywhere; long ones leave places with
    // none, where the scan goes on through failure links.
    for (const Kind &kind : kinds) {
        // Old texts of 1 to 9 bytes, then of 5 to 13 bytes.
        for (const std::size_t shortest : {1, 5}) {
            const std::vector<TextPair> pairs =
                randomPairs(random, kind.pairLetters, 1000, shortest + 8, shortest);
            const auto matcher = compiled(pairs, kind.options);
            ASSERT_TRUE(matcher);
            for (int round = 0; round < 10; ++round) {
                const std::string text = randomText(random, kind.textLetters, 400);
                // The reference gives the expected text and per-pair counts, and both the whole
                // pass and pieces of 7 bytes must reproduce them.
                const Replaced expected = referenceReplaced(pairs, kind.options, text);
                const Replaced whole = replacedWhole(*matcher, text);
                ASSERT_EQ(whole.text, expected.text) << "text: " << text;
                ASSERT_EQ(whole.pairHits, expected.pairHits) << "text: " << text;
                const Replaced pieces = replacedInPieces(*matcher, text, everyCut(text.size(), 7));
                ASSERT_EQ(pieces.text, expected.text) << "text: " << text;
            }
        }
    }
}

// Old texts of many different bytes and many states: more than the rows of
// transitions hold, so that deep states keep edges of their own; and old
// texts of three letters that hold each other's beginnings and ends, so that
// the failure links of deep states lead to other deep states.
TEST(PairsReplace, ListTooLargeForRowsAsTheReferenceDoes)
{
    // Every byte from 1 to 255 except CR, LF and a to c, which makes 250 bytes, so the 6000 old
    // texts of up to 12 bytes spread over many bytes and states.
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n' && (b < 'a' || b > 'c'))
            bytes += static_cast<char>(b);
    }
    std::mt19937 random(7);
    std::vector<TextPair> pairs = randomPairs(random, bytes, 6000, 12);
    // Long enough that most places hold none, so that the scan goes on
    // through failure links rather than from a match.
    for (std::size_t k = 0; k < 1500; ++k)
        pairs.push_back({randomText(random, "abc", 7 + random() % 6), std::to_string(k)});
    const auto matcher = compiled(pairs, literal);
    ASSERT_TRUE(matcher);
    for (int round = 0; round < 10; ++round) {
        // The alphabet repeats "abc" eight times, so most bytes of the text are a, b or c, with a
        // few LF and 0xFF bytes among them.
        const std::string text = randomText(random, "abcabcabcabcabcabcabcabc\n\xFF", 500);
        const Replaced expected = referenceReplaced(pairs, literal, text);
        const Replaced whole = replacedWhole(*matcher, text);
        ASSERT_EQ(whole.text, expected.text) << "text: " << text;
        ASSERT_EQ(whole.pairHits, expected.pairHits) << "text: " << text;
    }
}

// One pair under an option replaces as a pattern with that option does, on
// texts of letters that fold beyond ASCII, marks, digits, line ends and
// bytes that are not UTF-8.
TEST(PairsReplace, OnePairAsItsPattern)
{
    // Pieces of the texts: letters whose case rules reach beyond ASCII, a combining mark, the
    // underscore and digits.
    const std::vector<std::string> letters = {
        "a",
        "A",
        "k",
        "K",
        "\xE2\x84\xAA" /* Kelvin */,
        "s",
        "S",
        "\xC5\xBF" /* long s */,
        "\xC3\x9F" /* sharp s */,
        "\xE1\xBA\x9E" /* capital sharp s */,
        "\xC3\xA9",
        "\xC3\x89",
        "\xCF\x83",
        "\xCF\x82" /* final sigma */,
        "\xCE\xA3",
        "\xC7\x85" /* Dz title */,
        "\xCC\x81" /* combining acute */,
        "_",
        "1",
        "\xD9\xA3" /* Arabic three */,
        "\xE6\x97\xA5",
    };
    // Separators, line ends, and two lone bytes that are not UTF-8 on their own.
    const std::vector<std::string> others = {" ", "-", ".", "\r\n", "\n", "\r", "\xC3", "\xA9"};
    std::mt19937 random(42);
    const auto pick = [&](const std::vector<std::string> &from) {
        return from[random() % from.size()];
    };
    // With withOthers on, about one piece in three comes from others.
    const auto text = [&](std::size_t size, bool withOthers) {
        std::string t;
        for (std::size_t k = 0; k < size; ++k)
            t += withOthers && random() % 3 == 0 ? pick(others) : pick(letters);
        return t;
    };
    for (const MatchOptions &options : {word, keepCase, keepCaseWord}) {
        for (int round = 0; round < 300; ++round) {
            // Each round draws an old text of 1 to 3 pieces and a new text of 0 to 2, and compiles
            // them both as one pattern and as a list of one pair.
            const std::string oldText = text(1 + random() % 3, false);
            const std::string newText = text(random() % 3, false);
            std::string error;
            const auto pattern = engine::Pattern::compile(oldText, newText, options, true, error);
            ASSERT_TRUE(pattern) << error;
            const auto matcher = compiled({{oldText, newText}}, options);
            ASSERT_TRUE(matcher);
            engine::PatternMatcher patternMatcher(*pattern);
            for (int k = 0; k < 5; ++k) {
                const std::string input = text(20, true);
                std::string byPattern;
                engine::LineReplacement expected;
                // The pattern replacer, given the whole input as its last piece, sets the expected
                // result; when it reports no change, the input stands.
                engine::PatternReplacer(patternMatcher, engine::TextEncoding(), false)
                    .take(input, true, byPattern, expected);
                const Replaced whole = replacedWhole(*matcher, input);
                ASSERT_EQ(whole.text, expected.changed ? byPattern : input)
                    << "old: " << oldText << " new: " << newText << " text: " << input;
                ASSERT_EQ(whole.hits, expected.hits) << "old: " << oldText << " text: " << input;
                // Pieces of one byte each must give what the whole text gave.
                const Replaced pieces =
                    replacedInPieces(*matcher, input, everyCut(input.size(), 1));
                ASSERT_EQ(pieces.text, whole.text) << "old: " << oldText << " text: " << input;
            }
        }
    }
}

// Gives the UTF-8 bytes of a code point by the standard layout: U+00E9 gives 0xC3 0xA9 (0xC0 |
// 0x03, then 0x80 | 0x29). Callers skip the surrogates.
std::string utf8Of(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Gives the expected result of one old and new text, compiled as a pattern, over one line. hits
// gets the pattern's count, and the line comes back as it was when nothing changed.
std::string byPattern(std::string_view oldText, std::string_view newText,
                      const MatchOptions &options, std::string_view line, std::int64_t &hits)
{
    std::string error;
    const auto pattern = engine::Pattern::compile(oldText, newText, options, true, error);
    EXPECT_TRUE(pattern) << error;
    engine::PatternMatcher matcher(*pattern);
    std::string out;
    hits = 0;
    if (matcher.substitute(line, out, hits) != engine::PatternMatcher::Result::Changed)
        out.assign(line);
    return out;
}

// Where the two disagree, the character at the first difference.
std::string firstDifference(std::string_view a, std::string_view b)
{
    // Shows sixteen bytes of each side, starting up to eight bytes before the first byte where
    // they differ: a difference at byte 20 shows bytes 12 to 27.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const std::size_t from = at >= 8 ? at - 8 : 0;
    return "at byte " + std::to_string(at) + ": \"" + std::string(a.substr(from, 16)) +
           "\" against \"" + std::string(b.substr(from, 16)) + "\"";
}

// Every character of Unicode before and after a whole word: what is a word
// character is what a pattern takes for one.
TEST(PairsReplace, WordCharactersAsPatternsHaveThem)
{
    std::string line;
    // Each code point c, except the surrogates, CR and LF, gives c, "x x", c and a space. Each x
    // then has c on one side and a space on the other, so it is replaced only where c is no word
    // character. Leaving out CR and LF keeps the whole text one line.
    for (char32_t c = 0; c < 0x110000; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c == '\r' || c == '\n')
            continue;
        line += utf8Of(c) + "x x" + utf8Of(c) + " ";
    }
    std::int64_t patternHits = 0;
    const std::string expected = byPattern("x", "y", word, line, patternHits);
    const auto matcher = compiled({{"x", "y"}}, word);
    ASSERT_TRUE(matcher);
    const Replaced whole = replacedWhole(*matcher, line);
    EXPECT_EQ(whole.hits, patternHits);
    // Comparing with EXPECT_TRUE keeps the long strings out of the message, and firstDifference
    // shows where they part.
    EXPECT_TRUE(whole.text == expected) << firstDifference(whole.text, expected);
}

// Every character of the scripts with letter case, alone as an old text
// under Keep Case, against all of them: the same matches as a pattern's.
TEST(PairsReplace, LetterCaseFoldsAsPatternsFoldIt)
{
    // Inclusive code point ranges; each character in them is tried as an old text.
    const std::pair<char32_t, char32_t> cased[] = {
        {0x0041, 0x058F},   {0x10A0, 0x10FF},   {0x13A0, 0x13FF},   {0x1C80, 0x1CBF},
        {0x1D00, 0x1FFF},   {0x2100, 0x218F},   {0x24B6, 0x24E9},   {0x2C00, 0x2D2F},
        {0xA640, 0xA69F},   {0xA720, 0xA7FF},   {0xAB30, 0xABBF},   {0xFF21, 0xFF5A},
        {0x10400, 0x104FF}, {0x10570, 0x105BF}, {0x10C80, 0x10CFF}, {0x118A0, 0x118FF},
        {0x16E40, 0x16E9F}, {0x1E900, 0x1E95F},
    };
    std::string all;
    std::vector<char32_t> characters;
    // all holds every character of the ranges in order, the one text that every old text is
    // matched against.
    for (const auto &[first, last] : cased) {
        for (char32_t c = first; c <= last; ++c) {
            characters.push_back(c);
            all += utf8Of(c);
        }
    }
    // Each character alone, replaced by "#" under kept case over all of them, must hit and replace
    // exactly where the pattern does.
    for (const char32_t c : characters) {
        const std::string oldText = utf8Of(c);
        std::int64_t patternHits = 0;
        const std::string expected = byPattern(oldText, "#", keepCase, all, patternHits);
        const auto matcher = compiled({{oldText, "#"}}, keepCase);
        ASSERT_TRUE(matcher);
        const Replaced whole = replacedWhole(*matcher, all);
        ASSERT_EQ(whole.hits, patternHits) << "U+" << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_TRUE(whole.text == expected) << "U+" << std::hex << static_cast<std::uint32_t>(c)
                                            << " " << firstDifference(whole.text, expected);
    }
}

// The text a preview's lines give when put back: the replaced text.
std::string rebuilt(std::string_view text, const std::vector<ChangedLine> &lines)
{
    // Walks the text line by line with the same line ends as the preview (CR LF, a lone CR or a
    // lone LF); lines count from 1. Each changed line, taken in order, must hold its line's old
    // text and end, and is put back as its new line and end; all other lines are copied.
    std::string out;
    std::size_t next = 0;
    std::int64_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        // The length of the line end: 2 for CR LF, 1 for a lone CR or LF, and 0 for a last line
        // with no end.
        const std::size_t ending = text.substr(end, 2) == "\r\n" ? 2 : end < text.size() ? 1 : 0;
        ++number;
        if (next < lines.size() && lines[next].number == number) {
            EXPECT_EQ(lines[next].oldLine, text.substr(start, end - start));
            EXPECT_EQ(lines[next].end, text.substr(end, ending));
            out += lines[next].newLine + lines[next].end;
            ++next;
        } else {
            out += text.substr(start, end + ending - start);
        }
        start = end + ending;
    }
    // Every changed line must have been used, so none names a line past the text's last.
    EXPECT_EQ(next, lines.size()) << "every line is one of the text";
    return out;
}

TEST(PairsChangedLines, LinesNumbersAndSpans)
{
    // The text's lines are "a cat" (CR LF), "same" (CR), "no" (LF), "ox cat ox" (CR LF), an empty
    // line (LF) and "cat" with no end. Spans are a start and a length within the line: "ox cat ox"
    // gives ox at 0 with 2, cat at 3 with 3, and ox at 7 with 2.
    const auto matcher = compiled({{"cat", "dog"}, {"same", "same"}, {"ox", "bison"}}, literal);
    ASSERT_TRUE(matcher);
    const std::string text = "a cat\r\nsame\rno\nox cat ox\r\n\ncat";
    const std::vector<ChangedLine> lines = engine::changedLinesByPairs(text, *matcher);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].number, 1);
    EXPECT_EQ(lines[0].oldLine, "a cat");
    EXPECT_EQ(lines[0].newLine, "a dog");
    EXPECT_EQ(lines[0].end, "\r\n");
    EXPECT_EQ(lines[0].oldSpans, (std::vector<engine::LineSpan>{{2, 3}}));
    // The line holding only a text replaced by itself is no change.
    EXPECT_EQ(lines[1].number, 4);
    EXPECT_EQ(lines[1].oldLine, "ox cat ox");
    EXPECT_EQ(lines[1].newLine, "bison dog bison");
    // In the new line each span moves by the longer texts before it: "bison" at 0 with 5, "dog" at
    // 6 with 3, and "bison" at 10 with 5.
    EXPECT_EQ(lines[1].oldSpans, (std::vector<engine::LineSpan>{{0, 2}, {3, 3}, {7, 2}}));
    EXPECT_EQ(lines[1].newSpans, (std::vector<engine::LineSpan>{{0, 5}, {6, 3}, {10, 5}}));
    EXPECT_EQ(lines[2].number, 6);
    EXPECT_EQ(lines[2].end, "");
    // The third argument caps how many changed lines come back: 2 gives the first two, and 0 gives
    // none.
    EXPECT_EQ(engine::changedLinesByPairs(text, *matcher, 2).size(), 2u);
    EXPECT_TRUE(engine::changedLinesByPairs(text, *matcher, 0).empty());
}

// A byte order mark is part of the first line without options, as the
// literal preview has it, and no part of it with one, as a pattern's.
TEST(PairsChangedLines, ByteOrderMark)
{
    const std::string text = "\xEF\xBB\xBF"
                             "cat";
    for (const MatchOptions &options : {literal, keepCase}) {
        const auto matcher = compiled({{"cat", "dog"}}, options);
        ASSERT_TRUE(matcher);
        const std::vector<ChangedLine> lines = engine::changedLinesByPairs(text, *matcher);
        ASSERT_EQ(lines.size(), 1u);
        // With literal options the old line is the whole text and the match starts at byte 3.
        // Under kept case the old line starts after those three bytes, and the match starts at 0.
        const std::size_t mark = options.literal() ? 3 : 0;
        EXPECT_EQ(lines[0].oldLine, text.substr(3 - mark));
        EXPECT_EQ(lines[0].oldSpans, (std::vector<engine::LineSpan>{{mark, 3}}));
        EXPECT_EQ(lines[0].newSpans, (std::vector<engine::LineSpan>{{mark, 3}}));
    }
}

// On random texts the lines put back give the replacer's text, and for one
// pair they are the lines of the single replacement, literal or pattern.
TEST(PairsChangedLines, TheReplacersMatches)
{
    std::mt19937 random(3);
    for (const MatchOptions &options : {literal, word, keepCase}) {
        for (int round = 0; round < 200; ++round) {
            // One to four pairs with old texts of up to 3 letters; new texts may be empty.
            const std::vector<TextPair> pairs = randomPairs(random, "abAB ", 1 + random() % 4, 3);
            const auto matcher = compiled(pairs, options);
            ASSERT_TRUE(matcher);
            const std::string text = randomText(random, "abAB \r\n", 60);
            const std::vector<ChangedLine> lines = engine::changedLinesByPairs(text, *matcher);
            // Whatever the list, the lines put back must give the text of the whole replacement.
            EXPECT_EQ(rebuilt(text, lines), replacedWhole(*matcher, text).text) << text;
            // Only a list of one pair whose new text differs from its old text is also held
            // against the single-text previews.
            if (pairs.size() != 1 || pairs[0].oldText == pairs[0].newText)
                continue;
            std::vector<ChangedLine> single;
            // Literal options go to the plain-text preview, and the others go to the pattern
            // preview with no cap on lines.
            if (options.literal()) {
                single = engine::changedLines(text, pairs[0].oldText, pairs[0].newText);
            } else {
                std::string error;
                const auto pattern = engine::Pattern::compile(pairs[0].oldText, pairs[0].newText,
                                                              options, true, error);
                ASSERT_TRUE(pattern) << error;
                engine::PatternMatcher patternMatcher(*pattern);
                single = engine::changedLinesByPattern(text, patternMatcher, SIZE_MAX);
            }
            ASSERT_EQ(lines.size(), single.size()) << text;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                EXPECT_EQ(lines[k].number, single[k].number) << text;
                EXPECT_EQ(lines[k].newLine, single[k].newLine) << text;
                EXPECT_EQ(lines[k].oldSpans, single[k].oldSpans) << text;
                EXPECT_EQ(lines[k].newSpans, single[k].newSpans) << text;
            }
        }
    }
}

TEST(PairsMatcher, RefusedLists)
{
    // Each refused list comes with its exact error; pairs are counted from 1.
    const struct
    {
        std::vector<TextPair> pairs;
        MatchOptions options;
        const char *error;
    } cases[] = {
        {{{"a", "b"}},
         {true, false, false},
         "a list of pairs is literal text, not regular expressions"},
        {{{"a", "b"}, {"", "c"}}, literal, "pair 2: the old text is empty"},
        {{{"a\rb", "c"}}, literal, "pair 1: the old text holds a line break"},
        {{{"a\nb", "c"}}, literal, "pair 1: the old text holds a line break"},
        {{{"caf\xE9", "c"}}, word, "pair 1: the old text is not UTF-8"},
        {{{"cafe", "caf\xE9"}}, keepCase, "pair 1: the new text is not UTF-8"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(PairsMatcher::compile(c.pairs, c.options, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // An empty list compiles and leaves any text as it was.
    const auto empty = PairsMatcher::compile({}, literal, error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(replacedWhole(*empty, "text").text, "text");
}

// Threads share one matcher, each with its own replacer.
TEST(PairsReplace, OneMatcherForManyThreads)
{
    std::mt19937 random(11);
    // 300 pairs of up to 6 letters under kept case and whole words, run over 20000 bytes of text.
    const std::vector<TextPair> pairs = randomPairs(random, "abcAB", 300, 6);
    const auto matcher = compiled(pairs, keepCaseWord);
    ASSERT_TRUE(matcher);
    const std::string text = randomText(random, "abcAB .\n", 20000);
    const Replaced expected = replacedWhole(*matcher, text);
    // Each thread writes only its own element of results, which is sized before any thread starts.
    // All threads read the one matcher through the shared pointer, and pieces of 997 bytes let
    // matches fall across cuts.
    std::vector<Replaced> results(4);
    std::vector<std::thread> threads;
    for (Replaced &result : results)
        threads.emplace_back(
            [&] { result = replacedInPieces(*matcher, text, everyCut(text.size(), 997)); });
    for (std::thread &thread : threads)
        thread.join();
    for (const Replaced &result : results) {
        EXPECT_TRUE(result.text == expected.text);
        EXPECT_EQ(result.pairHits, expected.pairHits);
    }
}

// The list as read from its file.
struct ListCase
{
    // One list file's case: its format and options, its bytes, the pairs read, the line of each
    // pair, and the error and warning texts in order.
    const char *name;
    PairListFormat format;
    MatchOptions options;
    std::string bytes;
    std::vector<TextPair> pairs;
    std::vector<std::int64_t> lines;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Collects the notes' texts and checks that each begins "line N: " with the note's own line
// number.
std::vector<std::string> textsOf(const std::vector<PairListNote> &notes)
{
    std::vector<std::string> texts;
    for (const PairListNote &note : notes) {
        texts.push_back(note.text);
        EXPECT_TRUE(note.text.starts_with("line " + std::to_string(note.line) + ": ")) << note.text;
    }
    return texts;
}

TEST(PairList, Read)
{
    constexpr PairListFormat tsv = PairListFormat::Tsv;
    constexpr PairListFormat csv = PairListFormat::Csv;
    const ListCase cases[] = {
        {"TSV lines end LF or CR LF, comments and empty lines are passed over",
         tsv,
         literal,
         "# colours\ncolor\tcolour\r\n\r\n\ngray\tgrey\n",
         {{"color", "colour"}, {"gray", "grey"}},
         {2, 5},
         {},
         {}},
        {"a byte order mark opens the first line",
         tsv,
         literal,
         "\xEF\xBB\xBF"
         "cat\tdog",
         {{"cat", "dog"}},
         {1},
         {},
         {}},
        {"a byte order mark before a comment",
         tsv,
         literal,
         "\xEF\xBB\xBF# list\ncat\tdog\n",
         {{"cat", "dog"}},
         {2},
         {},
         {}},
        {"an empty new text deletes", tsv, literal, "cat\t\n", {{"cat", ""}}, {1}, {}, {}},
        {"texts keep their blanks",
         tsv,
         literal,
         " cat \t dog \n",
         {{" cat ", " dog "}},
         {1},
         {},
         {}},
        {"TSV errors, each on its line",
         tsv,
         literal,
         "cat dog\na\tb\tc\n\tdog\nca\rt\tdog\nok\tfine\n",
         {{"ok", "fine"}},
         {5},
         {"line 1: malformed: no tab", "line 2: malformed: more than one tab",
          "line 3: the old text is empty", "line 4: a text of a list is one line"},
         {}},
        {"bytes that are not UTF-8, a comment's too",
         tsv,
         literal,
         "caf\xE9\tcafe\n# \xFF\ncat\tdog\nt\xC3\xA9\tte\n",
         {{"cat", "dog"}, {"t\xC3\xA9", "te"}},
         {3, 4},
         {"line 1: not valid UTF-8", "line 2: not valid UTF-8"},
         {}},
        {"the same old text twice",
         tsv,
         literal,
         "cat\tdog\nbird\tfish\ncat\tdog\ncat\tlion\n",
         {{"cat", "dog"}, {"bird", "fish"}},
         {1, 2},
         {"line 4: \"cat\" is already replaced on line 1 by another text"},
         {"line 3: the same pair as on line 1, read once"}},
        {"under Keep Case old texts differing in letter case are the same",
         tsv,
         keepCase,
         "cat\tdog\nCat\tbird\nCAT\tdog\n",
         {{"cat", "dog"}},
         {1},
         {"line 2: \"Cat\" is already replaced on line 1 by another text"},
         {"line 3: the same pair as on line 1, read once"}},
        {"without it they are two",
         tsv,
         literal,
         "cat\tdog\nCat\tbird\n",
         {{"cat", "dog"}, {"Cat", "bird"}},
         {1, 2},
         {},
         {}},
        {"texts held in other texts",
         tsv,
         literal,
         "dog\tcat\ncat\tdog\ncatalog\tlist\nhot dog\twiener\n",
         {{"dog", "cat"}, {"cat", "dog"}, {"catalog", "list"}, {"hot dog", "wiener"}},
         {1, 2, 3, 4},
         {},
         {"line 1: its new text holds \"cat\" (line 2), which one pass does not replace again",
          "line 2: its new text holds \"dog\" (line 1), which one pass does not replace again",
          "line 3: its old text holds \"cat\" (line 2): the longer wins where both match",
          "line 4: its old text holds \"dog\" (line 1): the longer wins where both match"}},
        {"under Whole Word a text held inside a word is none",
         tsv,
         word,
         "cat\tx\ncatalog\tlist\nhot cat\ty\n",
         {{"cat", "x"}, {"catalog", "list"}, {"hot cat", "y"}},
         {1, 2, 3},
         {},
         {"line 3: its old text holds \"cat\" (line 1): the longer wins where both match"}},
        {"CSV fields in quotes hold commas and quotes",
         csv,
         literal,
         "cat,dog\r\n\"a,b\",\"say \"\"hi\"\"\"\n,\n\"\",x\n\n#x,y",
         {{"cat", "dog"}, {"a,b", "say \"hi\""}, {"#x", "y"}},
         {1, 2, 6},
         {"line 3: the old text is empty", "line 4: the old text is empty"},
         {}},
        {"a CSV record over lines is numbered by its first",
         csv,
         literal,
         "\"two\nlines\",x\nok,fine\n",
         {{"ok", "fine"}},
         {3},
         {"line 1: a text of a list is one line"},
         {}},
        {"CSV errors, each on its line",
         csv,
         literal,
         "one\na,b,c\nab\"c,d\n\"ab\"c,d\ngood,1\na,\n\"open,x\nmore",
         {{"good", "1"}, {"a", ""}},
         {5, 6},
         {"line 1: a line needs exactly two fields", "line 2: a line needs exactly two fields",
          "line 3: malformed: a quote inside a field not in quotes",
          "line 4: malformed: text after a closing quote",
          "line 7: malformed: a quote is not closed"},
         {}},
        {"CSV with a byte order mark and bytes that are not UTF-8",
         csv,
         literal,
         "\xEF\xBB\xBF"
         "cat,dog\n\"x\n\xFF\",y\nz,w",
         {{"cat", "dog"}, {"z", "w"}},
         {1, 4},
         {"line 3: not valid UTF-8"},
         {}},
        {"a long text is shortened in a note",
         tsv,
         literal,
         "0123456789012345678901234567890123456789abc\tx\n0123456789012345678901234567890123456789a"
         "bc\ty\n",
         {{"0123456789012345678901234567890123456789abc", "x"}},
         {1},
         {"line 2: \"012345678901234567890123456789012345678...\" is already replaced on line 1 by "
          "another text"},
         {}},
    };
    // Shortened by characters, not bytes.
    std::string accents;
    // 41 characters of two bytes each: the note keeps the first 39 characters, 78 bytes, then
    // "...", just as the ASCII case keeps 39 of its 43 characters.
    for (int k = 0; k < 41; ++k)
        accents += "\xC3\xA9";
    // No options are passed here, unlike in the cases below.
    const PairList list = engine::readPairList(accents + "\tx\n" + accents + "\ty\n", tsv);
    EXPECT_EQ(textsOf(list.errors),
              std::vector<std::string>{"line 2: \"" + accents.substr(0, 39 * 2) +
                                       "...\" is already replaced on line 1 by another text"});
    for (const ListCase &c : cases) {
        const PairList list = engine::readPairList(c.bytes, c.format, c.options);
        EXPECT_EQ(list.pairs, c.pairs) << c.name;
        EXPECT_EQ(list.lines, c.lines) << c.name;
        EXPECT_EQ(textsOf(list.errors), c.errors) << c.name;
        EXPECT_EQ(textsOf(list.warnings), c.warnings) << c.name;
    }
}

TEST(PairList, FormatByName)
{
    // The extension of the last name in the path decides, in any letter case. Any other name, and
    // "csv" with no dot, is read as TSV.
    EXPECT_EQ(engine::pairListFormatFor("pairs.csv"), PairListFormat::Csv);
    EXPECT_EQ(engine::pairListFormatFor("PAIRS.CSV"), PairListFormat::Csv);
    EXPECT_EQ(engine::pairListFormatFor("dir.csv/pairs.tsv"), PairListFormat::Tsv);
    EXPECT_EQ(engine::pairListFormatFor("pairs.txt"), PairListFormat::Tsv);
    EXPECT_EQ(engine::pairListFormatFor("csv"), PairListFormat::Tsv);
}

// Thousands of pairs, each new text holding the next pair's old text: one
// warning a pair, each naming the right line.
TEST(PairList, WarningsOfALongList)
{
    constexpr int count = 5000;
    std::string bytes;
    // Pair k replaces "<k>" with "<k+1>!", so its new text holds the next pair's old text. The
    // brackets keep "<1>" from lying inside "<12>".
    for (int k = 0; k < count; ++k)
        bytes += "<" + std::to_string(k) + ">\t<" + std::to_string(k + 1) + ">!\n";
    const PairList list = engine::readPairList(bytes, PairListFormat::Tsv);
    ASSERT_EQ(list.pairs.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(list.errors.empty());
    // The last pair's new text holds "<5000>", which no pair replaces, so there are 4999 warnings.
    ASSERT_EQ(list.warnings.size(), static_cast<std::size_t>(count - 1));
    // Every 499th warning is checked: warning k is on line k + 1 and names line k + 2.
    for (int k = 0; k < count - 1; k += 499) {
        EXPECT_EQ(list.warnings[k].text, "line " + std::to_string(k + 1) +
                                             ": its new text holds \"<" + std::to_string(k + 1) +
                                             ">\" (line " + std::to_string(k + 2) +
                                             "), which one pass does not replace again");
    }
}

} // namespace
