#include "platform/failure_list.h"

#include "platform/codec.h"


namespace platform {

void FailureList::group(const QString &heading)
{
    m_heading = heading;
    m_headingShown = false;
}

void FailureList::add(std::string_view path, std::string_view reason)
{
    if (!m_headingShown) {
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

} // namespace platform
