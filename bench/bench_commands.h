#pragma once

#include <string>

// The subcommands of orvane-bench. Each takes the arguments after its name,
// runs the same engine code the windows run, prints one JSON line on stdout
// (problems on stderr) and returns the process's exit code: 2 for wrong
// arguments, 1 when files failed, else 0.
using BenchCommand = int (*)(int argc, char **argv);

// bench_replace.cpp
int replaceDirCommand(int argc, char **argv);
int replaceTreeCommand(int argc, char **argv);
int replaceFilesCommand(int argc, char **argv);
// The tree run keeping its originals in the undo store ($XDG_STATE_HOME), and
// the undo of the last such run.
int replaceTreeUndoableCommand(int argc, char **argv);
int undoCommand(int argc, char **argv);

// bench_search.cpp
int searchDirCommand(int argc, char **argv);
int searchTreeCommand(int argc, char **argv);

// bench_map.cpp
int mapDirCommand(int argc, char **argv);
int mapTreeCommand(int argc, char **argv);

// A directory argument as the runs take it: ending in the separator.
std::string benchDirectory(const char *argument);
