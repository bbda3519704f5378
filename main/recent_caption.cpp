/*
 * Builds recent-directories menu captions, shortening a long path to the root prefix, "..", and
 * its last two directory names.
 */
#include "main/recent_caption.h"

#include <QDir>

qsizetype SecondLastBackslash(const QString &path, QChar separator)
{
    int met = 0;
    // Starts at the next-to-last character, so a trailing separator is skipped: "/a/bb/cc/" meets
    // indices 5 then 2 and returns 3.
    for (qsizetype position = path.size() - 1; position >= 1; --position) {
        if (path.at(position - 1) == separator && ++met == 2)
            return position;
    }
    return 1;
}

QString RecentCaption(qint64 n, const QString &path, QChar separator, const QString &rootPrefix,
                      qsizetype compareLength)
{
    QString shown;
    const qsizetype length = compareLength >= 0 ? compareLength : path.size();
    if (length < 25) {
        shown = path;
    } else {
        const qsizetype s = SecondLastBackslash(path, separator);
        // With s = 3, mid gives "/bb/cc", dropping the last character, and the separator is added
        // back.
        shown = rootPrefix + QStringLiteral("..") + path.mid(s - 1, path.size() - s) + separator;
    }
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QLatin1Char('&') + QString::number(n) + QStringLiteral("  ") + shown;
}

QString RecentCaption(qint64 n, const QString &path)
{
    return RecentCaption(n, path, QDir::separator(), QDir::rootPath());
}

qsizetype lastSeparatorPosition(const QString &path)
{
    return path.lastIndexOf(QDir::separator()) + 1;
}
