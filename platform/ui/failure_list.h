#pragma once

#include "engine/files/run_listener.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <span>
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
    // A run's failures as one group; nothing when there are none.
    void addGroup(const QString &heading, std::span<const engine::FileFailure> failures,
                  bool withReasons = true);

    bool isEmpty() const { return m_count == 0; }
    // The groups separated by an empty line; "" when no file was added.
    QString text() const;

private:
    QString m_text;
    QString m_heading;
    bool m_headingShown = true;
    std::size_t m_count = 0;
};

// The failures a message names: the first `most`, each on a line of its own
// (led by a line break) as "path: reason", then "... and N more." on one
// more line when there are others.
QString failureLines(std::span<const engine::FileFailure> failures, std::size_t most);

// A failed file as a short list names it: "path (reason)".
QString failureName(const engine::FileFailure &failure);

// The first line of a stopped run's summary: how far it came, and of how
// many files when that was known beforehand (of < 0: not known).
QString stoppedAfter(std::int64_t files, std::int64_t of = -1);

// The short form a message shows: "a, b, c and 2 more." from the first
// names of a list of total entries.
QString shortList(const QStringList &firstNames, std::size_t total);

// shortList of at most `most` entries of items, each shown through name.
template <typename Items, typename Name>
QString shortList(const Items &items, Name name, std::size_t most)
{
    QStringList names;
    for (std::size_t i = 0; i < items.size() && i < most; ++i)
        names.append(name(items[i]));
    return shortList(names, items.size());
}

// A summary's line about a group of files: its heading for one file or, with
// the count as %1, for several, then the short list of them.
template <typename Items, typename Name>
QString countedList(const Items &items, const QString &one, const QString &several, Name name,
                    std::size_t most)
{
    return (items.size() == 1 ? one : several.arg(items.size())) + shortList(items, name, most);
}

} // namespace platform
