#include "tools/frm_about_pagelist.h"

frmAboutPagelist::frmAboutPagelist(QWidget *parent)
    : ToolAboutWindow(
          {
              "frmAboutPagelist",
              QStringLiteral("Pagelist"),
              QStringLiteral(":/icons/pagelist.png"),
              QStringLiteral("Page"),
              QStringLiteral("l"),
              QStringLiteral("ist"),
              QRect(2055, 2355, 4560, 1965),
              QRect(840, 360, 495, 375),
              QRect(1680, 0, 735, 405),
              QRect(2400, 0, 255, 375),
              QRect(2640, 0, 375, 375),
          },
          parent)
{
}
