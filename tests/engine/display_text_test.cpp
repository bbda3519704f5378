/*
 * Checks restoreLoneLineFeeds, which takes a text as loaded and the same text as shown with every
 * break CR LF, against cases where the loaded lone LFs must come back and where they must not: an
 * edit on one side of an LF keeps it, edits on both sides turn the LFs between them into CR LF,
 * and a newly typed break stays CR LF.
 */
#include "engine/text/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RestoreLoneLineFeeds, KeepsThemWhereTheTextAroundThemIsUnchanged)
{
    struct Case
    {
        const char *why;
        std::string loaded;
        std::string shown;
        std::string expected;
    };
    const Case cases[] = {
        {"unchanged", "a\nb\r\nc\r\n", "a\r\nb\r\nc\r\n", "a\nb\r\nc\r\n"},
        {"unchanged, CR LF only", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"lone LF first and after CR LF", "\nb\r\n\nc\r\n", "\r\nb\r\n\r\nc\r\n", "\nb\r\n\nc\r\n"},
        {"edit after the LF", "a\nb\r\nc\r\n", "a\r\nbX\r\nc\r\n", "a\nbX\r\nc\r\n"},
        {"edit before the LF", "a\r\nb\nc\r\n", "aX\r\nb\r\nc\r\n", "aX\r\nb\nc\r\n"},
        {"typed break stays CR LF", "ab\ncd\r\n", "a\r\nb\r\ncd\r\n", "a\r\nb\ncd\r\n"},
        {"line removed between two LFs", "a\nb\nc\r\n", "a\r\nc\r\n", "a\nc\r\n"},
        {"edits on both sides take the LFs between", "a\nb\nc\r\n", "Xa\r\nb\r\ncY\r\n",
         "Xa\r\nb\r\ncY\r\n"},
        {"all removed", "a\nb\r\n", "", ""},
        {"nothing loaded", "", "x\r\n", "x\r\n"},
        {"empty line typed next to the LF", "a\nb\r\n", "a\r\n\r\nb\r\n", "a\n\r\nb\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(engine::restoreLoneLineFeeds(c.loaded, c.shown), c.expected) << c.why;
}

} // namespace
