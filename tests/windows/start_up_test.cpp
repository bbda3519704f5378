// What the program sets up before its first window: Qt's own texts in the
// user's language, where Qt's translations are installed.
#include "app/start_up.h"

#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class StartUpTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row sets the process-wide default locale, so it goes back to C after every row;
    // otherwise a later row or test would build its boxes in the previous row's language.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void qtTextsInTheUsersLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("translated");
        QTest::addColumn<QString>("cancel"); // a button of Qt's boxes
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << true
                                << QStringLiteral("Abbrechen");
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << true
                                << QStringLiteral("Annuler");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << false
                                 << QStringLiteral("Cancel");
    }

    void qtTextsInTheUsersLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, translated);
        QFETCH(QString, cancel);
        const QDir translations(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        // The file looked for is qtbase_ plus the locale's name up to its first underscore:
        // "de_DE" gives qtbase_de.qm. Only rows that expect a translation can skip, so the English
        // row always runs.
        if (translated &&
            !translations.exists(
                QStringLiteral("qtbase_%1.qm").arg(locale.name().section(u'_', 0, 0))))
            QSKIP("Qt's translations are not installed (Debian package qt6-translations-l10n)");
        QLocale::setDefault(locale);
        // The settings file lives in a temporary directory, so a run never reads or writes the
        // user's own settings.
        QTemporaryDir settings;
        {
            const StartUp startUp(settings.filePath(QStringLiteral("orvane.ini")));
            QCOMPARE(startUp.qtTranslated(), translated);
            QMessageBox box;
            box.setStandardButtons(QMessageBox::Cancel);
            // A standard button's text may carry an ampersand for its mnemonic, taken out so that
            // only the words are compared.
            QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), cancel);
        }
        // Gone with the set-up.
        QMessageBox box;
        // Built after StartUp's scope has closed, so its destruction must have taken Qt's
        // translation away again: in every row this button reads the untranslated Cancel.
        box.setStandardButtons(QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')),
                 QStringLiteral("Cancel"));
    }
};

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
