#include "tools/frm_about_tracewise.h"

frmAboutTracewise::frmAboutTracewise(QWidget *parent)
    : ToolAboutWindow(
          {
              "frmAboutTracewise",
              QStringLiteral("Tracewise"),
              QStringLiteral(":/icons/tracewise.png"),
              QStringLiteral("Trace"),
              QStringLiteral("w"),
              QStringLiteral("ise"),
              QRect(2520, 2430, 4470, 1995),
              QRect(840, 240, 495, 495),
              QRect(1560, 0, 735, 405),
              QRect(2280, 0, 255, 375),
              QRect(2520, 0, 375, 375),
          },
          parent)
{
}
