#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// What a program run left: its exit status (-1 when it did not exit
// normally) and every byte it wrote.
struct ProgramResult
{
    int status = -1;
    std::string out;
    std::string err;
};

struct ProgramOptions
{
    // Empty: the test's own working directory.
    std::string workingDirectory;
    // Gives the program a pseudo-terminal as stderr, as an interactive shell
    // would; err then holds what the terminal received.
    bool errOnTerminal = false;
    // The width of that terminal, in columns; 0 leaves the system's.
    unsigned short terminalColumns = 0;
    // What the program reads on stdin; empty: nothing.
    std::string input;
    // Set in the program's environment, over what the test has.
    std::vector<std::pair<std::string, std::string>> environment;
};

// Runs program with arguments, exactly as given (no shell between), with
// options.input on stdin, and waits for it to end.
ProgramResult runProgram(const std::string &program, const std::vector<std::string> &arguments,
                         const ProgramOptions &options = {});

} // namespace testsupport
