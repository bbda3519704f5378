#include "platform/ui/dropped_paths.h"

#include <QMimeData>
#include <QUrl>

namespace platform {

std::vector<std::string> droppedPaths(const QMimeData *data)
{
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        // A file on another host is no local path.
        if (!url.isLocalFile() || !url.host().isEmpty())
            continue;
        // The encoded path, decoded to bytes: toLocalFile() would make text
        // of it and lose a name's bytes that are not UTF-8.
        const QByteArray bytes =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!bytes.isEmpty())
            paths.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return paths;
}

} // namespace platform
