#pragma once

#include "platform/fs/posix_held_directory.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <sys/types.h>

namespace platform {

// The directories a batch's files lie in, held open by path (the few most
// recent ones, since files come directory by directory), each marked as
// lying under the batch's top directory or not, whatever links or paths
// led to it. Open may be called from several threads at once.
class PosixConfinedDirectories
{
public:
    // top: empty (picked files: every directory is inside), or a directory
    // ending in "/".
    explicit PosixConfinedDirectories(std::string top);

    bool scoped() const { return m_scoped; }
    // The directory at path, held; null with a reason in error when it
    // cannot be opened.
    std::shared_ptr<PosixHeldDirectory> open(const std::string &path, std::string &error);
    // The directory held as walked (what holdDirectory gave; path names it
    // in the run), reached through its descriptor, never by path: marked
    // like one opened by path. Null, without a reason, when walked holds
    // nothing of these services'; with a reason when it cannot be taken.
    std::shared_ptr<PosixHeldDirectory>
    openHeld(const std::shared_ptr<const engine::HeldDirectory> &walked, const std::string &path,
             std::string &error);
    // Takes the directory open as fd (a copy of the descriptor) for the one
    // at path. False with errno set when it cannot.
    bool adopt(const std::string &path, int fd);

private:
    using Identity = std::pair<dev_t, ino_t>;
    bool inside(const PosixHeldDirectory &directory);

    std::string m_top;
    bool m_scoped;
    bool m_topKnown = false;
    Identity m_topIdentity{};
    std::set<Identity> m_insideTop;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<PosixHeldDirectory>> m_held;
    // The batch's own of each directory held as walked, by what was walked:
    // kept with it, so that no other takes its address while it is here.
    struct Walked
    {
        std::shared_ptr<const engine::HeldDirectory> walked;
        std::shared_ptr<PosixHeldDirectory> own;
    };
    std::map<const engine::HeldDirectory *, Walked> m_walked;
};

} // namespace platform
