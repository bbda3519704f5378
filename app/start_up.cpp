#include "app/start_up.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>

StartUp::StartUp(const QString &settingsFile)
    : m_placeStore(settingsFile)
    , m_places(m_placeStore)
{
    // QLocale() is the user's (LANG, LC_ALL, LANGUAGE) unless a test chose
    // another; qtbase_*.qm holds the texts of the Qt parts the program uses.
    m_qtTranslated = m_qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                     QCoreApplication::installTranslator(&m_qtTexts);
    qApp->installEventFilter(&m_places);
}

StartUp::~StartUp()
{
    qApp->removeEventFilter(&m_places);
    if (m_qtTranslated)
        QCoreApplication::removeTranslator(&m_qtTexts);
}
