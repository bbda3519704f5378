/*
 * Stores one rectangle per window name in a QSettings INI file under one group, opening the file
 * afresh for each load and save.
 */
#include "platform/settings/window_place_store.h"

#include <QSettings>

namespace platform {

namespace {

const char *const groupPath = "Software/Orvane/Windows";

} // namespace

WindowPlaceStore::WindowPlaceStore(const QString &fileName)
    : m_fileName(fileName)
{
}

std::optional<QRect> WindowPlaceStore::load(const QString &window) const
{
    QSettings settings(m_fileName, QSettings::IniFormat);
    settings.beginGroup(QLatin1String(groupPath));
    const QVariant value = settings.value(window);
    // A value edited by hand into something else is no place.
    if (value.typeId() != QMetaType::QRect)
        return std::nullopt;
    const QRect place = value.toRect();
    // A zero or negative width or height, as in QRect(10, 10, 0, 300), counts as no place.
    if (place.width() <= 0 || place.height() <= 0)
        return std::nullopt;
    return place;
}

void WindowPlaceStore::save(const QString &window, const QRect &place)
{
    QSettings settings(m_fileName, QSettings::IniFormat);
    settings.beginGroup(QLatin1String(groupPath));
    settings.setValue(window, place);
    settings.endGroup();
    // sync writes the value out at once.
    settings.sync();
}

} // namespace platform
