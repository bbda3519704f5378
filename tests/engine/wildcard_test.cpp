#include "engine/files/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct MatchCase
{
    const char *name;
    const char *pattern;
    bool matches;
};

TEST(WildcardTest, MatchesWholeNamesIgnoringAsciiCase)
{
    const MatchCase cases[] = {
        {"index.htm", "*.htm", true},
        {"INDEX.HTM", "*.htm", true}, // letter case ignored
        {"index.htm", "*.HtM", true},
        {"index.html", "*.htm", false}, // whole name, not a prefix
        {"index.html", "*.htm*", true},
        {"index.htm", "*.htm*", true}, // a trailing * takes nothing too
        {"xindex.htm", "index.htm", false},
        {"page.htm.bak", "*.htm", false},
        {"page.htm.bak", "*.htm*", true},
        {"readme", "*.*", true}, // "*.*" takes names without a dot
        {"a.b.c", "*.*", true},
        {"readme", "*", true},
        {".htm", "*.htm", true},
        {"a.htm", "?.htm", true},
        {"ab.htm", "?.htm", false}, // ? is exactly one character
        {".htm", "?.htm", false},
        {"\xc3\xa9.htm", "?.htm", true}, // a UTF-8 character counts as one
        {"\xe9.htm", "?.htm", true},     // so does a Latin-1 byte
        {"\xc3\xa9.htm", "??.htm", false},
        {"\xc3\x89.htm", "\xc3\xa9.htm", false}, // only ASCII letters fold
        {"a_b", "A_B", true},
        {"readme", "readme.*", true}, // "name.*" takes "name"
        {"readme.txt", "readme.*", true},
        {"readmes", "readme.*", false},
        {"report.txt", "r*t.t?t", true},
        {"report.txu", "r*t.t?t", false},
        {"aaa", "a*a*a*a", false},
        {"abcabd", "*ab?", true}, // the star has to give back characters
        {"", "*", true},
        {"", "?", false},
        {"x", "", true}, // no pattern at all lists everything
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(engine::matchesPattern(c.name, c.pattern), c.matches)
            << "name \"" << c.name << "\" pattern \"" << c.pattern << "\"";
}

TEST(WildcardTest, SeveralPatternsSeparatedBySemicolons)
{
    const MatchCase cases[] = {
        {"a.htm", "*.htm;*.css", true},
        {"a.css", "*.htm;*.css", true},
        {"a.js", "*.htm;*.css", false},
        {"a.css", " *.htm ; *.css ", true}, // blanks around a piece ignored
        {"a.css", "*.htm;;*.css;", true},   // empty pieces ignored
        {"a.js", ";;", true},               // nothing but separators: no pattern
        {" a.css", "*.htm; a.css", false},  // a trimmed blank is not part of the piece
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(engine::matchesPattern(c.name, c.pattern), c.matches)
            << "name \"" << c.name << "\" pattern \"" << c.pattern << "\"";
}

// Exponential backtracking would not finish this in the lifetime of the test.
TEST(WildcardTest, ManyStarsStayCheap)
{
    const std::string name(5000, 'a');
    std::string pattern;
    for (int i = 0; i < 50; ++i)
        pattern += "*a";
    EXPECT_FALSE(engine::matchesPattern(name, pattern + "b"));
    EXPECT_TRUE(engine::matchesPattern(name, pattern));
}

TEST(WildcardTest, NameOrderIgnoresCaseThenFallsBackToBytes)
{
    std::vector<std::string> names = {"b.htm", "B.htm", "a.htm", "C.htm", "ab",
                                      "A",     "_x",    "\xe9",  "Zeta",  "a"};
    std::sort(names.begin(), names.end(),
              [](const std::string &x, const std::string &y) { return engine::nameLess(x, y); });
    // Folding to lower case puts "_" (0x5F) before the letters; bytes from
    // 0x80 come last.
    const std::vector<std::string> expected = {"_x",    "A",     "a",     "a.htm", "ab",
                                               "B.htm", "b.htm", "C.htm", "Zeta",  "\xe9"};
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(engine::nameLess("a", "a"));
    EXPECT_TRUE(engine::nameLess("A", "a"));
    EXPECT_FALSE(engine::nameLess("a", "A"));
}

} // namespace
