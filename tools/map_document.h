#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The link map as the map box shows it and as Save As writes it, apart from
// the box. One map line is one line of the box: its path and link text
// decoded through the codec, any character that would break the line shown
// by a stand-in. A line whose bytes the box cannot show exactly (not UTF-8,
// or holding a line break) is kept aside as bytes too, by its line number, so
// that Save As of an unedited map writes the map's own bytes.
class MapDocument
{
public:
    // A QTextDocument pays per block, and a map may hold hundreds of
    // thousands of lines: the box keeps this many map lines to a block,
    // separated inside it by LineSeparator, which draws, moves and searches
    // like a line break.
    static constexpr std::int64_t linesPerBlock = 16;

    // Forgets every line: the box was emptied.
    void clear();
    // Adds one map line ("fullPath: linkText"); its text waits in pending()
    // until the box takes it.
    void addLine(std::string_view fullPath, std::string_view linkText);
    // The text of the lines added since the box last took them, each line
    // followed by LineSeparator or, every linesPerBlock-th, by a line feed.
    QString &pending() { return m_pending; }
    // The user changed the box: from now on Save As writes what it shows.
    void markEdited() { m_edited = true; }

    std::int64_t lineCount() const { return m_lines; }

    // What Save As writes, given the box's raw text (QTextDocument's
    // toRawText): each line of the box with CR LF, and one more CR LF.
    // Until the box is edited its lines are the map's lines, and those the
    // box could not show exactly come from the bytes kept aside.
    std::string saveBytes(const QString &raw) const;

private:
    std::int64_t m_lines = 0;
    std::vector<std::pair<std::int64_t, std::string>> m_inexactLines;
    bool m_edited = false;
    QString m_pending;
    // The current file's path as shown: every link of a file shares it.
    std::string m_lineFile;
    QString m_lineFileText;
    bool m_lineFileExact = true;
};
