/*
 * Builds the parts the About windows share: a fixed frame, labels and a picture placed by twips
 * rectangles converted to pixels, fonts and text colours, and two layout passes that fit boxes to
 * the text of whatever font the system supplied. ToolAboutWindow runs them in a set order.
 * setUpWindow comes first, since it sets the design font and the window size. The picture, the
 * name labels and the credit lines follow. joinNameLabels and centreText measure with each label's
 * current font and text, so both must be set before either runs.
 */
#include "tools/about_layout.h"

#include "platform/ui/codec.h"
#include "platform/ui/credits.h"
#include "platform/ui/layout.h"
#include "tools/icons.h"

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <algorithm>

namespace about {

namespace {

// Converts x, y, width and height each on its own through platform::twips, so the pixel width is
// the converted twips width, not the difference of two converted edges.
QRect inPixels(const QRect &twipsPlace)
{
    return QRect(platform::twips(twipsPlace.x()), platform::twips(twipsPlace.y()),
                 platform::twips(twipsPlace.width()), platform::twips(twipsPlace.height()));
}

} // namespace

void setUpWindow(QWidget *window, const char *name, const QString &caption, const QString &icon,
                 const QRect &place)
{
    registerIcons();
    window->setObjectName(QString::fromLatin1(name));
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    // Closing deletes the window, so a QPointer to it, such as those about_windows keeps, becomes
    // null once the deletion runs.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(caption);
    window->setWindowIcon(QIcon(icon));
    // The boxes are sized for a narrow 8-point sans-serif, as in the other
    // windows; the toolkit's wider default would clip the credits.
    platform::useDesignFont(window);
    const QRect pixels = inPixels(place);
    window->setFixedSize(pixels.size());
    window->move(pixels.topLeft());
}

QLabel *addLabel(QWidget *window, const char *name, const QString &text, const QRect &place)
{
    auto *label = new QLabel(window);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(inPixels(place));
    return label;
}

QLabel *addPicture(QWidget *window, const QString &icon, const QRect &place)
{
    QLabel *picture = addLabel(window, "Picture1", QString(), place);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QPixmap pixmap(icon);
    picture->setPixmap(pixmap);
    // A box lower than the icon would cut its foot off.
    picture->resize(picture->size().expandedTo(pixmap.deviceIndependentSize().toSize()));
    return picture;
}

void setTextColour(QLabel *label, const QColor &colour)
{
    // Changes only the WindowText role of the label's palette; every other role keeps what the
    // label had.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QFont namedFont(const QString &family, int points, bool bold)
{
    QFont font(family, points);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    // Not the narrow face of the window's own font.
    font.setStretch(QFont::Unstretched);
    return font;
}

void joinNameLabels(QLabel *first, QLabel *middle, QLabel *last)
{
    QLabel *const labels[] = {first, middle, last};
    int height = 0;
    for (QLabel *label : labels)
        height = std::max({height, label->height(), QFontMetrics(label->font()).height()});
    int left = first->x();
    for (QLabel *label : labels) {
        const int width = QFontMetrics(label->font()).horizontalAdvance(label->text());
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Each box is exactly as wide as its text and sits at the first label's y: "Page" 50
        // pixels wide starting at x 112 puts the next label at 162.
        label->setGeometry(left, first->y(), width, height);
        left += width;
    }
}

void centreText(QLabel *label)
{
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
    if (needed <= label->width())
        return;
    const int windowWidth = label->parentWidget()->width();
    const int width = std::min(needed, windowWidth);
    const int centre = label->x() + label->width() / 2;
    // width never exceeds windowWidth, so the clamp's upper bound is never below zero: centre 148
    // and width 304 in a 304-pixel window give 148 - 152 = -4, clamped to 0. The label must have a
    // parent widget.
    const int left = std::clamp(centre - width / 2, 0, windowWidth - width);
    label->setGeometry(left, label->y(), width, label->height());
}

ToolAboutWindow::ToolAboutWindow(const Places &places, QWidget *parent)
    : QDialog(parent)
{
    setUpWindow(this, places.name, places.caption, places.icon, places.window);

    Picture1 = addPicture(this, places.icon, places.picture);

    const QFont nameFont = namedFont(QStringLiteral("Arial"), 18, false);
    const QColor green(0, 128, 0);
    const QString &name = places.caption;
    // The caption is split at redLetter: "Pagelist" with 4 gives "Page", "l" and "ist". All three
    // start at label1 until joinNameLabels moves them.
    Label1 = addLabel(this, "Label1", name.left(places.redLetter), places.label1);
    Label2 = addLabel(this, "Label2", name.mid(places.redLetter, 1), places.label1);
    Label3 = addLabel(this, "Label3", name.mid(places.redLetter + 1), places.label1);
    for (QLabel *label : {Label1, Label2, Label3}) {
        label->setFont(nameFont);
        setTextColour(label, label == Label2 ? QColor(255, 0, 0) : green);
    }
    joinNameLabels(Label1, Label2, Label3);

    // The credit boxes span x 0 to 4455 twips; centreText widens one only when its text needs more
    // room.
    Label4 = addLabel(this, "Label4", QStringLiteral("Version 1.0"), QRect(0, 480, 4455, 255));
    Label5 = addLabel(this, "Label5",
                      QStringLiteral("by ") + QString::fromUtf8(platform::credits::authorName),
                      QRect(0, 720, 4455, 255));
    Label6 = addLabel(this, "Label6", QString::fromUtf8(platform::credits::authorEmail),
                      QRect(0, 960, 4455, 255));
    Label7 = addLabel(this, "Label7", QString::fromUtf8(platform::credits::webAddress),
                      QRect(0, 1320, 4455, 255));
    for (QLabel *label : {Label4, Label5, Label6, Label7})
        centreText(label);
}

} // namespace about
