/*
 * Tracewise's About window is ToolAboutWindow built from these Places; redLetter 5 makes "Trace",
 * a red "w" and "ise".
 */
#include "tools/frm_about_tracewise.h"

frmAboutTracewise::frmAboutTracewise(QWidget *parent)
    : ToolAboutWindow({"frmAboutTracewise", QStringLiteral("Tracewise"), 5,
                       QStringLiteral(":/icons/tracewise.png"), QRect(2520, 2430, 4470, 1995),
                       QRect(840, 240, 495, 495), QRect(1560, 0, 735, 405)},
                      parent)
{
}
