/*
 * Keeps up to five recent directory paths in an INI file through QSettings, one value per slot
 * from file1 to file5, in one group. load makes an empty file on first start and otherwise reads
 * the slots in order, converting each with toPathBytes. save writes each entry with fromPathBytes
 * and syncs at once.
 */
#include "platform/recent_dirs_store.h"

#include "platform/codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace platform {

namespace {

const char *const groupPath = "Software\\Orvane\\MenuFiles";
constexpr int maxEntries = 5;

QString defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Orvane/orvane.ini");
}

// QSettings takes "\" in a group path as a level separator, so the three
// levels of the path survive as they are.
QString groupName()
{
    return QString::fromLatin1(groupPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString valueName(int i)
{
    return QStringLiteral("file") + QString::number(i);
}

} // namespace

RecentDirsStore::RecentDirsStore(const QString &fileName)
    : m_fileName(fileName.isEmpty() ? defaultFileName() : fileName)
{
}

std::vector<std::string> RecentDirsStore::load()
{
    std::vector<std::string> entries;
    if (!QFileInfo::exists(m_fileName)) {
        // First start: create the store, which holds nothing yet.
        QDir().mkpath(QFileInfo(m_fileName).absolutePath());
        QFile file(m_fileName);
        if (file.open(QIODevice::WriteOnly))
            file.close();
        return entries;
    }
    QSettings settings(m_fileName, QSettings::IniFormat);
    // An unreadable or malformed file gives no entries rather than an error.
    if (settings.status() != QSettings::NoError)
        return entries;
    settings.beginGroup(groupName());
    for (int i = 1; i <= maxEntries; ++i) {
        QString value = settings.value(valueName(i)).toString();
        // Text after a NUL is dropped, and a value that is empty after the cut ends the list, so
        // an empty file3 hides file4 and file5.
        const qsizetype nul = value.indexOf(QChar(u'\0'));
        if (nul >= 0)
            value.truncate(nul);
        if (value.isEmpty())
            break;
        entries.push_back(toPathBytes(value));
    }
    return entries;
}

void RecentDirsStore::save(const std::vector<std::string> &entries)
{
    QSettings settings(m_fileName, QSettings::IniFormat);
    settings.beginGroup(groupName());
    int i = 1;
    for (const std::string &entry : entries)
        settings.setValue(valueName(i++), fromPathBytes(entry));
    settings.endGroup();
    settings.sync();
}

} // namespace platform
