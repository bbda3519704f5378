#pragma once

#include "engine/files/file_services.h"
#include "platform/fs/posix_held_directory.h"
#include "platform/fs/posix_io.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

class PosixInPlaceRecords;
class PosixRewriteBatch;

// One file opened for a rewrite by a PosixRewriteBatch, which opens, locks
// and checks it and later renames the new content over it
// (posix_rewrite_batch.h). Reads the file up to the size it had under the
// lock, writes the new content to a hidden temporary beside it and gives
// that everything the file had (carryAttributes), or else writes it into
// the file's own inode (rewriteInPlace). Dropped before its rename, it
// removes its temporary and leaves the file as it was.
class PosixRewrite : public engine::FileRewrite
{
public:
    // The path it was picked by (in a batch without a top directory).
    std::string givenPath;
    // Where the file is and its name there: for a link, its target's.
    std::shared_ptr<PosixHeldDirectory> directory;
    std::string name;
    posixio::FileDescriptor file;
    // Its state under the lock; the birth time is 0 where none is kept.
    struct stat info
    {
    };
    std::int64_t bornSeconds = 0;
    std::uint32_t bornNanoseconds = 0;
    std::uint64_t readSoFar = 0;
    posixio::FileDescriptor temp;
    std::string tempName;
    struct stat tempInfo
    {
    };
    // Set while opened aside and not yet admitted.
    PosixRewriteBatch *asideOf = nullptr;

    ~PosixRewrite() override;

    bool read(char *buffer, std::size_t size, std::size_t &got, std::string &error) override;
    bool wouldStart(std::string &error) override;
    bool start(std::uint64_t keep, std::string &error) override;
    bool write(std::string_view bytes, std::string &error) override;

    void discardTemporary();
    // Gives the temporary everything the file had. False with inPlace set
    // when the temporary cannot carry it, so the file keeps its inode.
    bool carryAttributes(uid_t user, gid_t group, bool &inPlace, std::string &error);
    // Writes the temporary's content into the file itself, under a synced
    // backup copy beside it, recorded in records first. False with a reason
    // when the file could not be written: it is then as it was, or its old
    // content is in the backup the reason names.
    bool rewriteInPlace(PosixInPlaceRecords &records, std::string &error);
    // After its original was kept: the change time a new link gave it is
    // taken as read, as long as size and modification time are as read.
    bool acceptKeptLink(std::string &error);
    // The name still leads to the file that was read, unchanged. Otherwise
    // why not: a file system that fails is not a file that changed.
    bool stillAsRead(std::string &error) const;
};

} // namespace platform
