#include "platform/settings/recent_dirs_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

namespace platform {

namespace {

const char *const groupPath = "Software\\Orvane\\MenuFiles";
constexpr int maxEntries = 5;

QString defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orvane/orvane.ini");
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
    if (settings.status() != QSettings::NoError)
        return entries;
    settings.beginGroup(groupName());
    for (int i = 1; i <= maxEntries; ++i) {
        const QVariant value = settings.value(valueName(i));
        // A name that is not UTF-8 was written as a byte array.
        QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                   : value.toString().toUtf8();
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        if (bytes.isEmpty())
            break;
        entries.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return entries;
}

void RecentDirsStore::save(const std::vector<std::string> &entries)
{
    QSettings settings(m_fileName, QSettings::IniFormat);
    settings.beginGroup(groupName());
    int i = 1;
    for (const std::string &entry : entries) {
        const QByteArray bytes(entry.data(), static_cast<qsizetype>(entry.size()));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        // Text where the name is UTF-8, so that the store reads as before;
        // else the exact bytes, which QSettings writes as @ByteArray(...).
        if (utf8.hasError())
            settings.setValue(valueName(i++), bytes);
        else
            settings.setValue(valueName(i++), text);
    }
    settings.endGroup();
    settings.sync();
}

} // namespace platform
