#include "engine/files/folder_walk.h"

#include "engine/files/file_services.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace engine {

void FolderWalk(FileServices &files, const std::string &dir,
                const std::function<void(const std::string &)> &action,
                const std::function<void(const std::string &, const std::string &)> &unreachable,
                const std::function<bool()> &stopped)
{
    FolderWalk(
        files,
        [&files](const std::string &at, std::vector<std::string> &names, std::string &error) {
            return files.listSubdirectories(at, names, error);
        },
        dir, action, unreachable, stopped);
}

namespace {

// A directory the walk is in: where its path ends in the walk's path, the
// subdirectories it listed and the next to visit, and the directory held
// while the walk is below it, from which each subdirectory is opened.
struct Level
{
    std::size_t pathSize = 0;
    std::vector<std::string> names;
    std::size_t next = 0;
    std::shared_ptr<const HeldDirectory> held;
};

} // namespace

void FolderWalk(FileServices &files, const ListSubdirectories &list, const std::string &dir,
                const std::function<void(const std::string &)> &action,
                const std::function<void(const std::string &, const std::string &)> &unreachable,
                const std::function<bool()> &stopped)
{
    // A directory that cannot be listed adds nothing. One removed while the
    // walk was busy elsewhere is no loss; one that is there and cannot be
    // listed is.
    std::string error;
    const auto listed = [&](const std::string &at, Level &level) {
        if (list(at, level.names, error))
            return true;
        if (unreachable && !files.gone(at))
            unreachable(at, error);
        return false;
    };

    // Iterative, so that no depth of tree runs out of stack; each level's
    // directory is held from its parent's, so that no path is looked up
    // again level by level. Below one that cannot be held, paths serve.
    std::vector<Level> levels(1);
    levels[0].pathSize = dir.size();
    levels[0].held = files.holdForWalk(nullptr, std::string(), dir);
    if (!listed(dir, levels[0]))
        return;
    std::string path = dir;
    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next == level.names.size()) {
            levels.pop_back();
            continue;
        }
        if (stopped && stopped())
            return;
        const std::string &name = level.names[level.next++];
        path.resize(level.pathSize);
        path.append(name).push_back(static_cast<char>(std::filesystem::path::preferred_separator));
        std::shared_ptr<const HeldDirectory> held =
            level.held ? files.holdForWalk(level.held.get(), name, path) : nullptr;
        action(path);
        Level sub;
        if (!listed(path, sub))
            continue;
        sub.pathSize = path.size();
        sub.held = std::move(held);
        levels.push_back(std::move(sub));
    }
}

} // namespace engine
