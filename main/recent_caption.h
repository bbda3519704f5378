#pragma once

#include <QChar>
#include <QString>

// The position (1-based) of the second separator met when looking from the
// next-to-last character of path towards its start; 1 when fewer than two are
// met.
qsizetype SecondLastBackslash(const QString &path, QChar separator);

// The menu text of recent item n for the directory path: the whole path while
// it is shorter than 25 characters, else the root prefix, "..", and the last
// two directory names. An "&" of the path is doubled so that the menu shows it
// as typed; the digit after the leading "&" is the access key. compareLength,
// when not negative, takes the place of the path's length in the
// shorter-than-25 test.
QString RecentCaption(qint64 n, const QString &path, QChar separator, const QString &rootPrefix,
                      qsizetype compareLength = -1);

// The same with this platform's separator and root prefix.
QString RecentCaption(qint64 n, const QString &path);
// The position (1-based) of the last separator of path, 0 when it has none.
qsizetype lastSeparatorPosition(const QString &path);
