/*
 * Draws a MapDocument's held lines over the map box and lays out only the lines in sight, with the
 * box's font, margin and tab stops. The window calls linesChanged as lines are added or taken. It
 * remeasures the widest line once for each new line count, resizes both scroll bars, and repaints
 * only when a change reaches the lines in sight. paintEvent widens the horizontal range by the
 * lines it actually drew. Mouse presses, moves and releases are sent on to the box's viewport at
 * the same place, and a press or a context menu request is signalled first.
 */
#include "tools/held_map_view.h"

#include "tools/map_document.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace {

// Lays out one line as the box lays out its text: no wrapping, the box's
// tab stops.
void layOut(QTextLayout &layout, const QPlainTextEdit *box)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(box->tabStopDistance());
    layout.setTextOption(option);
    layout.beginLayout();
    // A map line never wraps, so one layout line is the whole line, and its height includes the
    // font's leading.
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    layout.endLayout();
}

} // namespace

HeldMapView::HeldMapView(const MapDocument &map, QPlainTextEdit *box, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_map(map)
    , m_box(box)
{
    setFont(box->font());
    setFrameStyle(box->frameStyle());
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // The box keeps the focus and the keyboard; this only shows.
    setFocusPolicy(Qt::NoFocus);
}

void HeldMapView::linesChanged()
{
    // The lines are gone, so the measures reset, and -1 makes the next run's count always differ
    // from it.
    if (!m_map.held()) {
        m_widest = 0;
        m_measured = -1;
    } else if (m_map.lineCount() != m_measured) {
        m_measured = m_map.lineCount();
        // The longest line by bytes is only a first guess at the width; widenTo only grows, and
        // paintEvent widens further from the lines it draws.
        widenTo(fontMetrics().horizontalAdvance(m_map.shownLongestLine()));
    }
    updateBars();
    const std::int64_t lines = m_map.held() ? m_map.lineCount() : 0;
    // Repaints only if the old or the new count falls above the bottom of the view: top 0, 30 in
    // sight, 25 drawn and 40 now repaints; 100 drawn and 120 now does not.
    if (lines != m_drawnLines && std::min(lines, m_drawnLines) < topLine() + linesInSight())
        viewport()->update();
}

std::int64_t HeldMapView::topLine() const
{
    return verticalScrollBar()->value();
}

void HeldMapView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    m_drawnLines = m_map.held() ? m_map.lineCount() : 0;
    const std::int64_t last = std::min(m_drawnLines, topLine() + linesInSight() + 1);
    const qreal left = margin() - horizontalScrollBar()->value();
    // The box's margin shows above its first line only: scrolled, the top
    // line starts at the top edge.
    qreal top = topLine() == 0 ? margin() : 0;
    const int height = lineHeight();
    int widest = 0;
    for (std::int64_t line = topLine(); line < last; ++line) {
        QTextLayout layout(m_map.shownLine(line), font());
        layOut(layout, m_box);
        layout.draw(&painter, QPointF(left, top));
        // The real width of each drawn line corrects the byte-count guess.
        widest = std::max(widest, static_cast<int>(layout.lineAt(0).naturalTextWidth()));
        top += height;
    }
    widenTo(widest);
}

void HeldMapView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateBars();
}

void HeldMapView::mousePressEvent(QMouseEvent *event)
{
    // The signal goes out first, so the window can hand the lines to the box before the press
    // reaches it.
    emit pressed();
    passToBox(event);
}

// The press started here, so the rest of it comes here even once the view is
// hidden: the box, which now holds the map, takes it over.
void HeldMapView::mouseMoveEvent(QMouseEvent *event)
{
    passToBox(event);
}

void HeldMapView::mouseReleaseEvent(QMouseEvent *event)
{
    passToBox(event);
}

void HeldMapView::passToBox(QMouseEvent *event)
{
    // The view lies exactly over the box: the same place in both.
    QMouseEvent inBox(event->type(), event->position(), event->scenePosition(),
                      event->globalPosition(), event->button(), event->buttons(),
                      event->modifiers());
    // sendEvent delivers at once, before this handler returns.
    QCoreApplication::sendEvent(m_box->viewport(), &inBox);
}

void HeldMapView::contextMenuEvent(QContextMenuEvent *event)
{
    emit menuAsked(event->pos());
}

int HeldMapView::lineHeight() const
{
    // A one-character layout with the same options gives the box's line step.
    QTextLayout layout(QStringLiteral("X"), font());
    layOut(layout, m_box);
    return static_cast<int>(layout.lineAt(0).height());
}

int HeldMapView::linesInSight() const
{
    // Never 0: viewport 400, margin 4 and line height 16 give 24.
    return std::max(1, (viewport()->height() - margin()) / std::max(1, lineHeight()));
}

int HeldMapView::margin() const
{
    return static_cast<int>(m_box->document()->documentMargin());
}

void HeldMapView::widenTo(int width)
{
    if (width <= m_widest)
        return;
    m_widest = width;
    updateBars();
}

void HeldMapView::updateBars()
{
    const std::int64_t lines = m_map.held() ? m_map.lineCount() : 0;
    const int inSight = linesInSight();
    verticalScrollBar()->setPageStep(inSight);
    verticalScrollBar()->setRange(
        0, static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(0, lines - inSight),
                                                   std::numeric_limits<int>::max())));
    const int across = viewport()->width();
    horizontalScrollBar()->setPageStep(across);
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 2);
    // The margins on both sides count, so the widest line can scroll fully into sight.
    horizontalScrollBar()->setRange(0, std::max(0, m_widest + 2 * margin() - across));
}
