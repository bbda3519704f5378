#pragma once

#include "engine/text/encoding.h"
#include "tools/held_lines.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The link map as the map box shows it and as Save As writes it, apart from
// the box. A run's lines are held as the map's own bytes, which costs a
// fraction of putting them into the box's text document; a view shows them
// line by line, and the box takes them as text when the user first turns to
// it (takeText). One map line is one line of the box: its path shown as every
// name is, its link text decoded from its page's encoding, any character
// that would break the line shown by a stand-in. A line whose bytes the box
// cannot show exactly (not UTF-8, or holding a line break) is kept aside as
// bytes when the box takes the lines, by its line number, so that Save As of
// an unedited map writes the map's own bytes.
class MapDocument
{
public:
    // A QTextDocument pays per block, and a map may hold hundreds of
    // thousands of lines: the box keeps this many map lines to a block,
    // separated inside it by LineSeparator, which draws, moves and searches
    // like a line break.
    static constexpr std::int64_t linesPerBlock = 16;

    MapDocument();
    ~MapDocument();

    // Forgets every line: the box was emptied.
    void clear();
    // Adds one map line ("fullPath: linkText"), held until the box takes it.
    void addLine(std::string_view fullPath, std::string_view linkText);
    // The encoding of the link texts of the lines added from now on; UTF-8
    // (or Latin-1 where not valid UTF-8) until set, and after clear.
    void setEncoding(const engine::TextEncoding &encoding);
    // The user changed the box: from now on Save As writes what it shows.
    void markEdited() { m_edited = true; }

    std::int64_t lineCount() const { return m_lines; }
    // Whether lines are held that the box has not taken.
    bool held() const { return m_held != nullptr; }
    // A held line as the box will show it.
    QString shownLine(std::int64_t line) const;
    // The held line with the most bytes, the widest as a rule, as shown.
    QString shownLongestLine() const;

    // Gives put the box's text of the held lines in pieces, in order: each
    // line followed by LineSeparator or, every linesPerBlock-th, by a line
    // feed. The lines are no longer held.
    void takeText(const std::function<void(const QString &)> &put);

    // What Save As writes, given the box's raw text (QTextDocument's
    // toRawText): each line of the box with CR LF, and one more CR LF.
    // Until the box is edited its lines are the map's lines, and those the
    // box could not show exactly come from the bytes kept aside; held lines
    // are written as they are.
    std::string saveBytes(const QString &raw) const;

    // The path of a line the box took (0-based), as the map's own bytes,
    // which its shown form may not give back (a name not UTF-8, one holding
    // ": "); false once the box was edited, or for a line it has not taken.
    bool pathOfLine(std::int64_t line, std::string &path) const;

private:
    // The encoding of line number first and of the lines after it, up to the
    // next entry's: one entry per change, so as a rule one for a whole map.
    struct EncodingFrom
    {
        std::int64_t first;
        engine::TextEncoding encoding;
    };
    const engine::TextEncoding *encodingOf(std::int64_t line) const;
    // A held line as the box shows it; number counts every line of the map.
    QString shown(const HeldLines::Line &line, std::int64_t number) const;

    std::int64_t m_lines = 0;
    std::vector<EncodingFrom> m_encodings;
    std::unique_ptr<HeldLines> m_held;
    std::vector<std::pair<std::int64_t, std::string>> m_inexactLines;
    // The path of the lines the box took, by the first of each run of lines
    // that share it: one a file, not one a line.
    std::vector<std::pair<std::int64_t, std::string>> m_linePaths;
    bool m_edited = false;
};
