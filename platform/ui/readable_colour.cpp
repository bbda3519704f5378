#include "platform/ui/readable_colour.h"

#include <QWidget>

#include <cmath>

namespace platform {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &design, const QColor &field, double ratio)
{
    if (contrastRatio(design, field) >= ratio)
        return design;
    const QColor hsl = design.toHsl();
    const bool darker = contrastRatio(Qt::black, field) >= contrastRatio(Qt::white, field);
    // As the screen shows it, eight bits a channel: rounding must not take
    // the contrast below the ratio.
    const auto withLightness = [&hsl](double lightness) {
        return QColor::fromRgb(
            QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness).rgb());
    };
    // The lightness nearest the design's that reads: bisect between the
    // design's, which does not, and black or white, which does best.
    double fails = hsl.lightnessF();
    double reads = darker ? 0.0 : 1.0;
    for (int step = 0; step < 20; ++step) {
        const double middle = (fails + reads) / 2;
        (contrastRatio(withLightness(middle), field) >= ratio ? reads : fails) = middle;
    }
    return withLightness(reads);
}

void setReadableTextColour(QWidget *control, QPalette::ColorRole text, QPalette::ColorRole field,
                           const QColor &design)
{
    QPalette palette = control->palette();
    palette.setColor(text, readableOn(design, palette.color(field)));
    control->setPalette(palette);
}

} // namespace platform
