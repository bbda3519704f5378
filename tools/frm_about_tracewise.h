#pragma once

#include "tools/about_layout.h"

// The About window of the link mapper; it has no button and closes only
// through its frame.
class frmAboutTracewise : public about::ToolAboutWindow
{
    Q_OBJECT
public:
    explicit frmAboutTracewise(QWidget *parent = nullptr);
};
