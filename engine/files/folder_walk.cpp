#include "engine/files/folder_walk.h"

#include "engine/files/file_services.h"

#include <filesystem>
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

void FolderWalk(FileServices &files, const ListSubdirectories &list, const std::string &dir,
                const std::function<void(const std::string &)> &action,
                const std::function<void(const std::string &, const std::string &)> &unreachable,
                const std::function<bool()> &stopped)
{
    std::vector<std::string> names;
    std::string error;
    if (!list(dir, names, error)) {
        // A subdirectory removed while the walk was busy elsewhere is no
        // loss; one that is there and cannot be listed is.
        if (unreachable && !files.gone(dir))
            unreachable(dir, error);
        return;
    }
    for (const std::string &name : names) {
        if (stopped && stopped())
            return;
        std::string sub;
        sub.reserve(dir.size() + name.size() + 1);
        sub.append(dir).append(name).push_back(
            static_cast<char>(std::filesystem::path::preferred_separator));
        action(sub);
        FolderWalk(files, list, sub, action, unreachable, stopped);
    }
}

} // namespace engine
