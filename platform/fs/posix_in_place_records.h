#pragma once

#include "engine/files/run_listener.h"
#include "platform/fs/posix_io.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace platform {

// What makes a rewrite in a file's own inode safe against a kill or a power
// loss. Such a rewrite makes a backup copy of the file beside it
// (".<name>.orvane-backup"); one record here names the file and its backup
// and tells the new content by its size and hash before the backup is
// written, and says the backup is whole once it is synced, before the first
// byte of the file is written. The run holds the record locked until the
// file is written and its backup gone, then removes it.
//
// A record nobody holds belongs to a run that is gone. recoverGone settles
// each: a file wholly new keeps its content and loses its backup; a file
// whose backup was never whole was never written and loses the backup; any
// other, maybe half old and half new, gets the backup's bytes back in its
// own inode, as long as what stands at the backup's name is the regular
// file the record holds, with the content it held: anyone who may write the
// directory may have put a link, a FIFO or a file of their own there, and
// the file is then left as it is and named. Records live in a folder of the user's state
// ($XDG_STATE_HOME, or ~/.local/state, then "orvane/in-place"), one file
// each, written whole under a temporary name and renamed into place.
class PosixInPlaceRecords
{
public:
    // folder: ending in "/"; made when first needed.
    explicit PosixInPlaceRecords(std::string folder = defaultFolder());

    static std::string defaultFolder();

    // A record held by this process: removed when dropped after done(), kept
    // (for a later recovery) when dropped before.
    class Held
    {
    public:
        Held() = default;
        Held(Held &&) = default;
        Held &operator=(Held &&) = default;
        ~Held();
        // The file is written and its backup removed.
        void done() { m_done = true; }

    private:
        friend class PosixInPlaceRecords;
        posixio::FileDescriptor m_folder;
        posixio::FileDescriptor m_record;
        std::string m_name;
        bool m_done = false;
    };

    // Records, durably, that the file name in directory (whose absolute
    // path is directoryPath when the descriptor cannot tell it) is about to
    // be rewritten in place, with its synced backup named backupName beside
    // it (the file whose state is backup, just created), to newSize bytes
    // hashing to newHash. False with a reason when the record cannot be
    // made: the file must not be written then.
    bool record(int directory, const std::string &directoryPath, const std::string &name,
                const struct stat &file, const std::string &backupName, const struct stat &backup,
                std::uint64_t newSize, std::uint64_t newHash, Held &held, std::string &error);

    // Records, durably, that held's backup, open as backup, is whole, with
    // its size and hash: the file may be written from now on. False with a
    // reason when it cannot be told.
    bool backupWhole(Held &held, int backup, std::string &error);

    // Called once backupWhole has recorded a backup, before its file is
    // written: lets a test change the directory at that very moment.
    std::function<void()> onBackupWhole;

    // Settles every record of a gone run and tells what became of each
    // file. Records of a live run, or whose file another run holds, are
    // left for later.
    std::vector<engine::FileRecovery> recoverGone();

    // The files (device and inode) whose records could not be settled: no
    // run may write over them while their backups are all they have.
    const std::set<std::pair<dev_t, ino_t>> &unsettled() const { return m_unsettled; }

private:
    int openFolder(bool make);

    std::string m_folder;
    std::set<std::pair<dev_t, ino_t>> m_unsettled;
};

} // namespace platform
