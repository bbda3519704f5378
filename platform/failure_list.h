#pragma once

#include <QString>
#include <string_view>

namespace platform {

// The details part of a message that names only the first few files a run
// could not take: every such file, one a line, with its reason, under the
// heading of its group. Paths are shown through the codec with native
// separators.
class FailureList
{
public:
    // Starts a group; its heading ends in a colon, as "These files could not
    // be rewritten:". An empty group is left out.
    void group(const QString &heading);
    // One file of the current group: "path: reason", or the path alone when
    // reason is empty.
    void add(std::string_view path, std::string_view reason);

    bool isEmpty() const { return m_count == 0; }
    // The groups separated by an empty line; "" when no file was added.
    QString text() const;

private:
    QString m_text;
    QString m_heading;
    bool m_headingShown = true;
    std::size_t m_count = 0;
};

} // namespace platform
