/*
 * Frees trash folders beside the undo store. removeAll reads each directory with raw getdents64
 * into stack buffers, so that it can run in a forked child. It empties every folder whose name
 * starts with prefix and then removes that folder. freeAside runs removeAll in a detached
 * grandchild at idle CPU and I/O priority.
 */
#include "platform/fs/posix_undo_trash.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::undotrash {

namespace {

bool startsWith(const char *name, const char *prefix)
{
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

} // namespace

void removeAll(int parent)
{
    // Matches the kernel's linux_dirent64 record: inode, offset, record length, type, then the
    // NUL-terminated name; length is the step to the next record.
    struct Entry
    {
        std::uint64_t inode;
        std::int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    // Each getdents64 call fills a buffer with as many whole records as fit, without allocation.
    alignas(8) char outer[1 << 14];
    alignas(8) char inner[1 << 15];
    // A second pass takes a folder an undo trashed meanwhile.
    for (int pass = 0; pass < 2; ++pass) {
        ::lseek(parent, 0, SEEK_SET);
        // getdents64 gives the bytes filled: 0 at the end, negative on error, and either one ends
        // the listing.
        for (long got; (got = ::syscall(SYS_getdents64, parent, outer, sizeof outer)) > 0;) {
            for (long at = 0; at < got;) {
                const auto *trash = reinterpret_cast<const Entry *>(outer + at);
                at += trash->length;
                if (!startsWith(trash->name, prefix))
                    continue;
                const int folder =
                    ::openat(parent, trash->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                // An entry that is not a directory, or is a symbolic link (O_NOFOLLOW), fails to
                // open and is skipped.
                if (folder < 0)
                    continue;
                // Listed again from its start until nothing more goes.
                for (bool removed = true; removed;) {
                    removed = false;
                    ::lseek(folder, 0, SEEK_SET);
                    // One call reads at most 32 KiB of records, so a folder with more entries is
                    // finished by further rounds, as long as the last one removed something.
                    const long listed = ::syscall(SYS_getdents64, folder, inner, sizeof inner);
                    for (long i = 0; i < listed;) {
                        const auto *kept = reinterpret_cast<const Entry *>(inner + i);
                        i += kept->length;
                        // Flag 0 unlinks non-directories only; an entry that is a directory fails
                        // and does not count as removed.
                        if (std::strcmp(kept->name, ".") != 0 && std::strcmp(kept->name, "..") != 0)
                            removed |= ::unlinkat(folder, kept->name, 0) == 0;
                    }
                }
                ::close(folder);
                ::unlinkat(parent, trash->name, AT_REMOVEDIR);
            }
        }
    }
}

bool freeAside(int parent)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The grandchild does the work; the middle child exits at once, so the caller waits only
        // briefly and the grandchild is reparented.
        if (::fork() == 0) {
            ::setsid();
            // Whatever parent's number, it becomes 3, and nothing else stays open.
            if (::dup2(parent, 3) == 3) {
                ::syscall(SYS_close_range, 0u, 2u, 0u);
                ::syscall(SYS_close_range, 4u, ~0u, 0u);
                ::setpriority(PRIO_PROCESS, 0, 19);
                // Linux's ioprio encoding: the class sits above bit 13, and the idle class gets
                // disk time only when no other process wants it.
                constexpr int ioprioWhoProcess = 1, ioprioClassIdle = 3, ioprioClassShift = 13;
                ::syscall(SYS_ioprio_set, ioprioWhoProcess, 0, ioprioClassIdle << ioprioClassShift);
                removeAll(3);
            }
            ::_exit(0);
        }
        ::_exit(0);
    }
    int status = 0;
    // The wait is retried after a signal; the child's status is not looked at.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // True once the first fork succeeded, whatever became of the removal.
    return true;
}

} // namespace platform::undotrash
