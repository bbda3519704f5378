#include "engine/text/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::vector<std::string> linesOf(std::string_view text)
{
    std::vector<std::string> lines;
    engine::forEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

struct LineCase
{
    std::string text;
    std::vector<std::string> lines;
    std::string withCrLf;
    std::string joined;
};

TEST(LinesTest, SplitsByTheLineRules)
{
    const LineCase cases[] = {
        {"", {}, "", ""},                               // empty text has no lines
        {"a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n", "ab"}, // CR LF is one terminator
        {"a\rb", {"a", "b"}, "a\r\nb\r\n", "ab"},       // lone CR ends a line
        {"a\nb\n", {"a\nb\n"}, "a\nb\n\r\n", "a\nb\n"}, // lone LF is a character
        {"a\r\n\r\nb",
         {"a", "", "b"},
         "a\r\n\r\nb\r\n",
         "ab"},                                           // empty line kept; last line unended
        {"\r\n", {""}, "\r\n", ""},                       // one empty line
        {"a\r\r\n", {"a", ""}, "a\r\n\r\n", "a"},         // CR then CR LF: two lines
        {"a\n\rb", {"a\n", "b"}, "a\n\r\nb\r\n", "a\nb"}, // LF before CR stays in the line
        {"x\r\n\n", {"x", "\n"}, "x\r\n\n\r\n", "x\n"},   // only one LF joins the CR
        {"\x80\xff\0\xe9\r\n"s,
         {"\x80\xff\0\xe9"s},
         "\x80\xff\0\xe9\r\n"s,
         "\x80\xff\0\xe9"s}, // high bytes and NUL pass untouched
    };
    for (const LineCase &c : cases) {
        EXPECT_EQ(linesOf(c.text), c.lines) << "text: " << testing::PrintToString(c.text);
        EXPECT_EQ(engine::withCrLfLines(c.text), c.withCrLf)
            << "text: " << testing::PrintToString(c.text);
        EXPECT_EQ(engine::joinedLines(c.text), c.joined)
            << "text: " << testing::PrintToString(c.text);
    }
}

// A text already in CR LF form comes back byte for byte: that is what lets a
// run leave an unchanged file alone.
TEST(LinesTest, CrLfTextIsAFixedPoint)
{
    const std::string texts[] = {"", "a\r\n", "a\r\n\r\nb\r\n", "\x01\x80\r\n"};
    for (const std::string &text : texts)
        EXPECT_EQ(engine::withCrLfLines(text), text) << testing::PrintToString(text);
}

TEST(LinesTest, LongTextKeepsEveryLine)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += std::to_string(i) + (i % 2 ? "\r" : "\r\n");
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 100000u);
    EXPECT_EQ(lines.front(), "0");
    EXPECT_EQ(lines.back(), "99999");
    EXPECT_EQ(engine::withCrLfLines(text).size(), text.size() + 50000);
}

} // namespace
