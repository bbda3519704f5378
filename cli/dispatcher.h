#pragma once

#include "cli/commands/command.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

struct Streams
{
    // Where "--files-from -" reads its list.
    std::FILE *in = stdin;
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    // The progress line is drawn only on a terminal.
    bool errIsTerminal = false;
};

// Parses the arguments after the program's name as orvane-cli takes them
// (a subcommand, its options and operands), checks them and runs the
// subcommand. A wrong argument is named on err with a pointer to --help, and
// nothing is run. Returns the exit status; when tally is given it gets what
// the run counted and how long its engine part took.
int dispatch(const std::vector<std::string> &arguments, const Streams &streams,
             Tally *tally = nullptr);

} // namespace cli
