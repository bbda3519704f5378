#pragma once

// The window icons live in the tools library's resources (":/icons/orvane.png",
// ":/icons/pagelist.png", ":/icons/tracewise.png"). A static library's
// resources are not registered until code asks for them: call this before the
// first use of one of the paths (the tool and About windows call it
// themselves). Calling it again does nothing.
void registerIcons();
