#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;

// What the three About windows have in common.
namespace about {

// A fixed dialog frame without minimize and maximize buttons, kept out of the
// task bar, deleted when closed; place is the frame's position and the client
// size, in twips.
void setUpWindow(QWidget *window, const char *name, const QString &caption, const QString &icon,
                 const QRect &place);
QLabel *addLabel(QWidget *window, const char *name, const QString &text, const QRect &place);
// The window's icon at 32 x 32 in a borderless box.
QLabel *addPicture(QWidget *window, const QString &icon, const QRect &place);
void setTextColour(QLabel *label, const QColor &colour);
// family when the system has it, else the sans-serif at the same size.
QFont namedFont(const QString &family, int points, bool bold);

// Lines up the three labels that spell a name in two colours so that it reads
// as one word in whatever font the system substituted: the first keeps its
// place, each next one starts where the text before it ends, every box holds
// its text whole and all three share one height, so their baselines agree.
void joinNameLabels(QLabel *first, QLabel *middle, QLabel *last);

// Centres the text in its box, widening the box about its centre (within the
// window) where the substituted font needs more room.
void centreText(QLabel *label);

// The About window of a tool: its icon, its name in three labels (the one
// letter between them red), version and credits centred below. A dialog, so
// that assistive technology announces it as one.
class ToolAboutWindow : public QDialog
{
    Q_OBJECT
public:
    struct Places
    {
        const char *name;
        // The tool's name, also the window's caption; its letter at redLetter
        // is Label2, what comes before and after are Label1 and Label3.
        QString caption;
        qsizetype redLetter;
        QString icon;
        QRect window;
        QRect picture;
        // Label1's place; Label2 and Label3 follow its text (joinNameLabels).
        QRect label1;
    };

    explicit ToolAboutWindow(const Places &places, QWidget *parent = nullptr);

    QLabel *Picture1{}, *Label1{}, *Label2{}, *Label3{}, *Label4{}, *Label5{}, *Label6{}, *Label7{};
};

} // namespace about
