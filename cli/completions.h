#pragma once

#include <string>

namespace CLI {
class App;
}

namespace cli {

// The completion script of a shell ("bash", "zsh" or "fish") for the
// commands and options app defines, so that what a shell offers can never
// drift from what the program takes. An option whose value is named DIR
// completes directories, one named FILE or PAGE files, any other nothing;
// operands likewise by their names. Hidden options (no group) are left out.
// Empty for another shell.
std::string completionScript(const CLI::App &app, const std::string &shell);

} // namespace cli
