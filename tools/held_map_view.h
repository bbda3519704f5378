#pragma once

#include <QAbstractScrollArea>

#include <cstdint>

class MapDocument;
class QMouseEvent;
class QPlainTextEdit;

// Shows the lines a MapDocument holds in the map box's place, over it, until
// the box takes them: a map of any length costs only the lines in sight, and
// it grows during a run without a text document's work per line. Drawn as
// the box draws its text (font, margin, tab stops), so that the box taking
// the lines changes nothing in sight.
class HeldMapView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    HeldMapView(const MapDocument &map, QPlainTextEdit *box, QWidget *parent);

    // The held lines changed: the scroll bars follow, and lines that came
    // into sight are drawn.
    void linesChanged();
    // The first line in sight.
    std::int64_t topLine() const;

signals:
    // A mouse button went down: the user turns to the map. The press, and
    // the moves and the release that follow it, go on to the box.
    void pressed();
    // The user asked for the context menu at pos, as pressed does.
    void menuAsked(QPoint pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int lineHeight() const;
    int linesInSight() const;
    int margin() const;
    void widenTo(int width);
    void updateBars();
    void passToBox(QMouseEvent *event);

    const MapDocument &m_map;
    QPlainTextEdit *m_box;
    // The widest line measured so far, and how many lines there were then.
    int m_widest = 0;
    std::int64_t m_measured = -1;
    // How many lines there were when the view last drew.
    std::int64_t m_drawnLines = 0;
};
