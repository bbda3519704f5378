#pragma once

#include <QString>
#include <string>
#include <vector>

namespace platform {

// Where the recent directories survive a restart: a per-user INI file (the
// XDG config directory) with the group "Software\Orvane\MenuFiles" and the
// values file1 to file5. Every failure is silent. A value is the directory's
// path as text where its bytes are valid UTF-8 (as every store written before
// names could be bytes), else its exact bytes in QSettings' own byte-array
// form, "@ByteArray(...)" with the bytes escaped as \xHH.
class RecentDirsStore
{
public:
    // fileName "" means the default per-user location.
    explicit RecentDirsStore(const QString &fileName = QString());

    // Opens the group, creating it when missing; reads file1, file2, ...
    // stopping at the first missing or empty value; a value is cut at its
    // first NUL.
    std::vector<std::string> load();
    // Writes entries as file1, file2, ...; other values stay as they are.
    void save(const std::vector<std::string> &entries);

    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
};

} // namespace platform
