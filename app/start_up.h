#pragma once

#include "platform/settings/window_place_store.h"
#include "platform/ui/window_places.h"

#include <QString>
#include <QTranslator>

// What the process sets up before its first window shows, the same for the
// program and for the tests that open its windows as it does: Qt's own texts
// (the buttons of its boxes, its file dialog) in the user's language where
// Qt's translations are installed, and the windows' places, fitted to the
// screen and remembered in settingsFile, the settings store's file.
class StartUp
{
public:
    explicit StartUp(const QString &settingsFile);
    ~StartUp();
    StartUp(const StartUp &) = delete;
    StartUp &operator=(const StartUp &) = delete;

    // Whether Qt's texts were found for the user's language (English needs
    // none).
    bool qtTranslated() const { return m_qtTranslated; }

private:
    QTranslator m_qtTexts;
    bool m_qtTranslated = false;
    platform::WindowPlaceStore m_placeStore;
    platform::WindowPlaces m_places;
};
