/*
 * Pagelist's About window is ToolAboutWindow built from these Places; redLetter 4 makes "Page", a
 * red "l" and "ist".
 */
#include "tools/frm_about_pagelist.h"

frmAboutPagelist::frmAboutPagelist(QWidget *parent)
    : ToolAboutWindow({"frmAboutPagelist", QStringLiteral("Pagelist"), 4,
                       QStringLiteral(":/icons/pagelist.png"), QRect(2055, 2355, 4560, 1965),
                       QRect(840, 360, 495, 375), QRect(1680, 0, 735, 405)},
                      parent)
{
}
