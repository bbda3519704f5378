/*
 * Builds the text of run failure reports. FailureList gathers failed files under group headings
 * for a message's details. failureLines, failureName, shortList and stoppedAfter make the shorter
 * lines a message shows itself. Paths are shown through showName, and reasons are decoded as UTF-8
 * with fromBytes.
 */
#include "platform/ui/failure_list.h"

#include "platform/ui/codec.h"

#include <QCoreApplication>

#include <algorithm>

namespace platform {

void FailureList::group(const QString &heading)
{
    m_heading = heading;
    // The heading waits for the first add, so a group that gets no files leaves no heading behind.
    m_headingShown = false;
}

void FailureList::add(std::string_view path, std::string_view reason)
{
    if (!m_headingShown) {
        // A blank line separates groups, because the previous group's last line already ends in a
        // line break. Example: "A:\nx\n" followed by group B with file y gives "A:\nx\n\nB:\ny\n".
        if (!m_text.isEmpty())
            m_text += QLatin1Char('\n');
        if (!m_heading.isEmpty())
            m_text += m_heading + QLatin1Char('\n');
        m_headingShown = true;
    }
    m_text += showName(path);
    if (!reason.empty())
        m_text += QLatin1String(": ") + fromBytes(reason);
    m_text += QLatin1Char('\n');
    // isEmpty is decided by m_count rather than the text, since a heading is only written along
    // with its first file.
    ++m_count;
}

void FailureList::addGroup(const QString &heading, std::span<const engine::FileFailure> failures,
                           bool withReasons)
{
    group(heading);
    for (const engine::FileFailure &failure : failures)
        add(failure.path, withReasons ? std::string_view(failure.reason) : std::string_view());
}

QString FailureList::text() const
{
    return m_text;
}

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FailureList", text);
}

} // namespace

QString failureLines(std::span<const engine::FileFailure> failures, std::size_t most)
{
    QString text;
    const std::size_t shown = std::min(failures.size(), most);
    for (std::size_t i = 0; i < shown; ++i)
        text += QLatin1Char('\n') + showName(failures[i].path) + QLatin1String(": ") +
                fromBytes(failures[i].reason);
    if (failures.size() > shown)
        text += QLatin1Char('\n') + tr("... and %1 more.").arg(failures.size() - shown);
    return text;
}

QString failureName(const engine::FileFailure &failure)
{
    return showName(failure.path) + QStringLiteral(" (") + fromBytes(failure.reason) +
           QLatin1Char(')');
}

QString shortList(const QStringList &firstNames, std::size_t total)
{
    QString text;
    const auto named = static_cast<std::size_t>(firstNames.size());
    for (std::size_t i = 0; i < named; ++i) {
        // Only the last name of a fully named list is joined with "and". Example: a, b, c of 3
        // gives "a, b and c.", while with total 5 it gives "a, b, c and 2 more.".
        if (i > 0)
            text += (i + 1 == named && named == total) ? tr(" and ") : tr(", ");
        text += firstNames[static_cast<qsizetype>(i)];
    }
    if (named < total)
        text += tr(" and %1 more").arg(total - named);
    return text + QLatin1Char('.');
}

QString stoppedAfter(std::int64_t files, std::int64_t of)
{
    const QString number = QString::number(files);
    // A negative of means the total was not known beforehand.
    if (of >= 0)
        return QCoreApplication::translate("RunSummary", "Stopped after %1 of %2 files.")
            .arg(number, QString::number(of));
    // Exactly one file gets its own singular sentence.
    return files == 1
               ? QCoreApplication::translate("RunSummary", "Stopped after 1 file.")
               : QCoreApplication::translate("RunSummary", "Stopped after %1 files.").arg(number);
}

} // namespace platform
