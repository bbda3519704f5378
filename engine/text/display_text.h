#pragma once

#include <string>
#include <string_view>

namespace engine {

// A text box shows a lone LF as a line break, just as it shows CR LF, and
// gives every break back as CR LF. Given the bytes a load put into the box
// (loaded: every line followed by CR LF, lone LFs inside the lines) and the
// box's bytes now with every break as CR LF (shown), returns shown with the
// lone LFs of loaded put back wherever the text around them is unchanged:
// in the longest common start and the longest common end of the two. Breaks
// in between, the edited part, stay CR LF. An unchanged text gives loaded.
// Linear in the sizes.
std::string restoreLoneLineFeeds(std::string_view loaded, std::string_view shown);

} // namespace engine
