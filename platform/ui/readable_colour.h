#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace platform {

// The contrast ratio of two colours as WCAG defines it, from 1 (the same
// luminance) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// The design's colour, made only as much darker (on a light field) or lighter
// (on a dark one) as reading it on field needs for a contrast of ratio; hue
// and saturation stay the design's. A colour that already reads well is
// returned as it is.
QColor readableOn(const QColor &design, const QColor &field, double ratio = 4.5);

// Gives control's text role the design's colour, made readable on the
// control's field role in the palette the control has now (a light or a dark
// one, as the desktop gives it when the program starts).
void setReadableTextColour(QWidget *control, QPalette::ColorRole text, QPalette::ColorRole field,
                           const QColor &design);

} // namespace platform
