#pragma once

#include "tools/about_layout.h"

// The About window of the link page tool; it has no button and closes only
// through its frame.
class frmAboutPagelist : public about::ToolAboutWindow
{
    Q_OBJECT
public:
    explicit frmAboutPagelist(QWidget *parent = nullptr);
};
