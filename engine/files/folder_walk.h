#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

class FileServices;

// Runs action on every directory below dir, depth first in pre-order, each
// directory before its subtree and siblings in listing order; never on dir
// itself, so callers run the action on the top directory first. Each
// directory is listed once, before its subdirectories are visited: a
// subdirectory removed or renamed meanwhile does not stop its later siblings.
// Links to directories and hidden directories are not entered; a directory
// that cannot be listed adds nothing but is told to unreachable, when given.
// Each directory is opened from the one above it where files can
// (FileServices::holdForWalk), so that no depth makes a path cost more to
// reach than a name. dir ends in the separator, and so does every path given
// to action; the path is the walk's own, to copy, not to keep. Once
// stopped, when given, says true, the walk visits no further directory.
void FolderWalk(
    FileServices &files, const std::string &dir,
    const std::function<void(const std::string &)> &action,
    const std::function<void(const std::string &dir, const std::string &error)> &unreachable = {},
    const std::function<bool()> &stopped = {});

// The same walk, with the subdirectories of each directory from list, which
// answers as FileServices::listSubdirectories does: for a caller that has
// the listings at hand. files tells whether a directory that cannot be
// listed is gone.
using ListSubdirectories = std::function<bool(const std::string &dir,
                                              std::vector<std::string> &names, std::string &error)>;
void FolderWalk(
    FileServices &files, const ListSubdirectories &list, const std::string &dir,
    const std::function<void(const std::string &)> &action,
    const std::function<void(const std::string &dir, const std::string &error)> &unreachable = {},
    const std::function<bool()> &stopped = {});

} // namespace engine
