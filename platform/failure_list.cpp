/*
 * Accumulates the details text group by group. A group's heading is written only when its first
 * file arrives, so a group with no files leaves no trace.
 */
#include "platform/failure_list.h"

#include "platform/codec.h"

#include <QCoreApplication>

namespace platform {

void FailureList::group(const QString &heading)
{
    m_heading = heading;
    m_headingShown = false;
}

void FailureList::add(std::string_view path, std::string_view reason)
{
    if (!m_headingShown) {
        // Each entry already ends in a newline, so this one more gives the empty line between
        // groups.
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
    ++m_count;
}

QString FailureList::text() const
{
    return m_text;
}

QString shortList(const QStringList &firstNames, std::size_t total)
{
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("FailureList", text);
    };
    QString text;
    const auto named = static_cast<std::size_t>(firstNames.size());
    for (std::size_t i = 0; i < named; ++i) {
        // " and " goes before the last name only when every file is named: ["a","b","c"] with a
        // total of 3 gives "a, b and c.", and with a total of 5 gives "a, b, c and 2 more."
        if (i > 0)
            text += (i + 1 == named && named == total) ? tr(" and ") : tr(", ");
        text += firstNames[static_cast<qsizetype>(i)];
    }
    if (named < total)
        text += tr(" and %1 more").arg(total - named);
    return text + QLatin1Char('.');
}

} // namespace platform
