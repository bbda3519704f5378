// The design's red and green texts (the Replace and With boxes, Tracewise's
// counters) stay readable, 4.5:1 against their field, in a light and a dark
// palette, and stay red and green.
#include "app/app_state.h"
#include "main/form1.h"
#include "platform/fs/posix_file_services.h"
#include "platform/settings/recent_dirs_store.h"
#include "platform/ui/readable_colour.h"
#include "tests/support/quiet_shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/frm_tracewise.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Dark desktop palette: its Base is the 0x2a2a2a "dark" field of readableOnEveryField, on which
// neither the design red nor the design green is kept as it is, so the windows must change them.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    return dark;
}

// Light palette that sets only the window and base roles and their texts; every other role keeps
// QPalette's default.
QPalette whitePalette()
{
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    return white;
}

// One control whose text colour the windows pick: the palette role its text is drawn in, the role
// of the field behind it, and the hue that text must still have.
struct Coloured
{
    // Not owned: it points into form1 or tracewise, which outlive the loop that reads it.
    QWidget *control;
    QPalette::ColorRole text;
    QPalette::ColorRole field;
    int hue; // the design's: 0 red, 120 green
};

} // namespace

class ContrastTest : public QObject
{
    Q_OBJECT

private slots:
    // Ratios follow (L1 + 0.05) / (L2 + 0.05), lighter luminance over darker. Black on white gives
    // 1.05 / 0.05 = 21. A colour on itself gives 1. Pure red has luminance 0.2126, so on white it
    // gives 1.05 / 0.2626 = 3.998.
    void ratioAsDefined_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("the same") << QColor(0x80, 0x20, 0x20) << QColor(0x80, 0x20, 0x20) << 1.0;
        QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 3.998;
        QTest::newRow("green on white") << QColor(0, 0x80, 0) << QColor(Qt::white) << 5.137;
    }

    // Both argument orders must give the same ratio, so the order of the colours passed must not
    // matter.
    void ratioAsDefined()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY(qAbs(platform::contrastRatio(a, b) - ratio) < 0.001);
        QVERIFY(qAbs(platform::contrastRatio(b, a) - ratio) < 0.001);
    }

    // For each row, kept tells whether readableOn returns the design colour untouched. Red on
    // black gives 0.2626 / 0.05 = 5.25, so it is kept. Green 0x80 has luminance about 0.154, which
    // gives 5.137 on white (kept) but only 0.204 / 0.05 = 4.09 on black (changed).
    void readableOnEveryField_data()
    {
        QTest::addColumn<QColor>("design");
        QTest::addColumn<QColor>("field");
        QTest::addColumn<bool>("kept"); // reads as it is
        const QColor red(0xff, 0, 0), green(0, 0x80, 0), darkGreen(0, 0x40, 0);
        const QColor white(Qt::white), black(Qt::black), dark(0x2a, 0x2a, 0x2a),
            grey(0x80, 0x80, 0x80), light(0xef, 0xef, 0xef);
        QTest::newRow("red, white") << red << white << false;
        QTest::newRow("red, light grey") << red << light << false;
        QTest::newRow("red, dark") << red << dark << false;
        QTest::newRow("red, black") << red << black << true;
        QTest::newRow("green, white") << green << white << true;
        QTest::newRow("green, dark") << green << dark << false;
        QTest::newRow("green, black") << green << black << false;
        QTest::newRow("dark green, dark") << darkGreen << dark << false;
        QTest::newRow("green, mid grey") << green << grey << false;
    }

    void readableOnEveryField()
    {
        QFETCH(QColor, design);
        QFETCH(QColor, field);
        QFETCH(bool, kept);
        // As the screen shows it: eight bits a channel.
        const QColor shown = QColor::fromRgb(platform::readableOn(design, field).rgb());
        // Pure black or pure white pass whatever their ratio; any other result must reach 4.5:1 on
        // the field.
        QVERIFY2(platform::contrastRatio(shown, field) >= 4.5 || shown == Qt::black ||
                     shown == Qt::white,
                 qPrintable(shown.name()));
        // Only the hue is compared, so lightness (and the rounding it causes) may move but the
        // colour must stay red or green.
        QCOMPARE(shown.hslHue(), design.hslHue());
        // Exact equality: a colour that reads as it is must come back with no change at all.
        QCOMPARE(shown == design, kept);
        // No darker or lighter than reading needs: a step back towards the
        // design's lightness no longer reads.
        if (!kept) {
            const double lightness = shown.toHsl().lightnessF();
            // Two 8-bit levels back towards the design. If the design is lighter than the result
            // (it was darkened, as red on white is), the step is upward; otherwise it is downward.
            const double step = design.toHsl().lightnessF() > lightness ? 2.0 / 255 : -2.0 / 255;
            const QColor nearer = QColor::fromRgb(
                QColor::fromHslF(design.hslHueF(), design.hslSaturationF(), lightness + step)
                    .rgb());
            // The colour one step nearer the design must fail 4.5:1, so readableOn moved the
            // lightness no more than about two levels past the point where the text first reads.
            QVERIFY2(platform::contrastRatio(nearer, field) < 4.5, qPrintable(nearer.name()));
        }
    }

    void windowsKeepTheirColoursReadable_data()
    {
        QTest::addColumn<QPalette>("palette");
        // Whatever palette the running style supplies as its standard one.
        QTest::newRow("standard") << QApplication::style()->standardPalette();
        QTest::newRow("dark") << darkPalette();
        QTest::newRow("white") << whitePalette();
    }

    // The windows as they open under a desktop's light or dark palette.
    void windowsKeepTheirColoursReadable()
    {
        QFETCH(QPalette, palette);
        const QPalette before = QApplication::palette();
        // The palette is set before the windows are built, so they are created under it, and it is
        // restored before the checks so that later rows start from the original.
        QApplication::setPalette(palette);
        // Holds the settings file for the store and serves as tracewise's directory; it is removed
        // when the row ends.
        QTemporaryDir config;
        AppState state;
        testsupport::ScriptedDialogs dialogs;
        platform::PosixFileServices files;
        platform::RecentDirsStore store(config.filePath(QStringLiteral("orvane.ini")));
        testsupport::QuietShell shell;
        Form1 form1(state, dialogs, files, store, shell);
        const std::unique_ptr<frmTracewise> tracewise =
            std::make_unique<frmTracewise>(state, dialogs, files, config.path().toStdString());
        QApplication::setPalette(before);
        // Hue 0 marks the controls that must stay red and hue 120 those that must stay green.
        const QList<Coloured> coloured = {
            {form1.txtOld, QPalette::Text, QPalette::Base, 0},
            {form1.txtNew, QPalette::Text, QPalette::Base, 120},
            {tracewise->lblFileCounter, QPalette::WindowText, QPalette::Window, 120},
            {tracewise->lblFileWithFound, QPalette::WindowText, QPalette::Window, 0},
            {tracewise->lblLinkCounter, QPalette::WindowText, QPalette::Window, 0},
        };
        for (const Coloured &c : coloured) {
            const QPalette shown = c.control->palette();
            // Rounded to 8 bits a channel, as in readableOnEveryField, so the ratio is measured on
            // what the screen shows.
            const QColor text = QColor::fromRgb(shown.color(c.text).rgb());
            const QColor field = shown.color(c.field);
            // The field must be the row palette's own colour; only the text colour may be adapted.
            QCOMPARE(field, palette.color(c.field));
            QVERIFY2(platform::contrastRatio(text, field) >= 4.5,
                     qPrintable(c.control->objectName() + QLatin1Char(' ') + text.name() +
                                QStringLiteral(" on ") + field.name()));
            // After rounding, hslHue must be exactly 0 or 120, not merely close to it.
            QCOMPARE(text.hslHue(), c.hue);
        }
    }
};

// QTEST_MAIN supplies a main that creates the QApplication the widgets and palettes need, then
// runs every private slot.
QTEST_MAIN(ContrastTest)
#include "contrast_test.moc"
