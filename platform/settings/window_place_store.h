#pragma once

#include <QRect>
#include <QString>
#include <optional>

namespace platform {

// Where each window's place and size survive a restart: the settings file of
// the recent directories, group "Software\Orvane\Windows", one value per
// window named after the window, holding the left and top of its frame and
// the width and height of its client area in logical pixels. Every failure
// is silent: a window without a value opens at the design's place.
class WindowPlaceStore
{
public:
    explicit WindowPlaceStore(const QString &fileName);

    std::optional<QRect> load(const QString &window) const;
    void save(const QString &window, const QRect &place);

private:
    QString m_fileName;
};

} // namespace platform
