#pragma once

#include <string>
#include <vector>

namespace engine {

// Where a run works: files picked one by one (in order, each as often as it
// is given), the files of one directory that match a pattern, or those of a
// whole tree, the directory and every directory below it. A directory ends
// in the separator.
struct RunScope
{
    enum class Kind { Files, Directory, Tree };

    Kind kind = Kind::Directory;
    std::string directory;          // Directory and Tree
    std::string pattern;            // Directory and Tree: wildcards, ";" between several
    std::vector<std::string> files; // Files

    static RunScope ofFiles(std::vector<std::string> files)
    {
        RunScope scope;
        scope.kind = Kind::Files;
        scope.files = std::move(files);
        return scope;
    }
    static RunScope ofDirectory(std::string directory, std::string pattern, bool tree = false)
    {
        RunScope scope;
        scope.kind = tree ? Kind::Tree : Kind::Directory;
        scope.directory = std::move(directory);
        scope.pattern = std::move(pattern);
        return scope;
    }
};

} // namespace engine
