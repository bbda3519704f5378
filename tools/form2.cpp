/*
 * The main program's About dialog, built with the about helpers at fixed twips places. It shows
 * the icon, the name "Orvane" in three joined labels with a red "v", four centred credit lines,
 * and an OK button that closes the dialog.
 */
#include "tools/form2.h"

#include "platform/ui/codec.h"
#include "platform/ui/credits.h"
#include "platform/ui/layout.h"
#include "tools/about_layout.h"

#include <QLabel>
#include <QPushButton>

Form2::Form2(QWidget *parent)
    : QDialog(parent)
{
    about::setUpWindow(this, "Form2", QStringLiteral("Quillmoor Orvane Version 3.00"),
                       QStringLiteral(":/icons/orvane.png"), QRect(2130, 1965, 4875, 2970));

    Picture1 =
        about::addPicture(this, QStringLiteral(":/icons/orvane.png"), QRect(720, 360, 495, 495));

    const QColor green(0, 128, 0);
    // The first piece is regular and the other two are bold; joinNameLabels measures each piece in
    // its own font, so the widths follow the weights.
    Label4 = about::addLabel(this, "Label4", QStringLiteral("Or"), QRect(1680, 240, 800, 495));
    Label4->setFont(about::namedFont(QStringLiteral("MS Sans Serif"), 18, false));
    about::setTextColour(Label4, green);
    Label2 = about::addLabel(this, "Label2", QStringLiteral("v"), QRect(2520, 240, 300, 495));
    Label2->setFont(about::namedFont(QStringLiteral("MS Sans Serif"), 18, true));
    about::setTextColour(Label2, QColor(255, 0, 0));
    Label3 = about::addLabel(this, "Label3", QStringLiteral("ane"), QRect(2800, 240, 495, 495));
    Label3->setFont(about::namedFont(QStringLiteral("MS Sans Serif"), 18, true));
    about::setTextColour(Label3, green);
    about::joinNameLabels(Label4, Label2, Label3);

    Label5 =
        about::addLabel(this, "Label5", QStringLiteral("Version 3.00"), QRect(1920, 840, 975, 255));
    Label6 = about::addLabel(this, "Label6", QString::fromUtf8(platform::credits::webAddress),
                             QRect(1200, 1200, 2535, 255));
    Label7 =
        about::addLabel(this, "Label7",
                        QString::fromUtf8(platform::credits::authorName) + QStringLiteral(", ") +
                            QString::fromUtf8(platform::credits::authorEmail),
                        QRect(1080, 1440, 2655, 255));
    // A darker green than the name, and centred together with the credit lines.
    Label1 =
        about::addLabel(this, "Label1", QStringLiteral("Quillmoor"), QRect(1950, 1680, 855, 255));
    about::setTextColour(Label1, QColor(0, 64, 0));
    for (QLabel *label : {Label5, Label6, Label7, Label1})
        about::centreText(label);

    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(platform::twips(1920), platform::twips(2400), platform::twips(975),
                          platform::twips(345));
    // Enter presses OK, as in a dialog.
    Command1->setAutoDefault(true);
    // OK holds the focus from the start, so Space acts on it as well as Enter.
    Command1->setFocus();
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
}

void Form2::Command1_Click()
{
    // close hides the window and, since setUpWindow set WA_DeleteOnClose, deletes it afterwards.
    close();
}
