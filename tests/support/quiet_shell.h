#pragma once

#include "main/shell.h"

namespace testsupport {

// A shell for window tests that drive the main window alone: the other
// windows and the shut-down are not theirs to test.
class QuietShell : public Shell
{
public:
    void showPagelist() override {}
    void showTracewise() override {}
    void showAbout() override {}
    void showManual() override {}
    void saveAndQuit() override {}
};

} // namespace testsupport
