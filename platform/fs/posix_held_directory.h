#pragma once

#include "engine/files/file_services.h"
#include "platform/fs/posix_io.h"

#include <memory>
#include <string>

#include <sys/types.h>

namespace platform {

// A directory held open by its descriptor during a run, so that the files
// in it are opened relative to it: cheaper than by their whole path again,
// and they are those of the directory held, wherever it moves meanwhile.
// The readers hold one for each directory a run lists
// (PosixFileServices::holdDirectory); a rewrite batch holds those of the
// files it rewrites and notes there what it learns of them during the run.
class PosixHeldDirectory : public engine::HeldDirectory
{
public:
    // Opens the directory at path, whatever its length; null, with errno
    // set, when it cannot.
    static std::shared_ptr<PosixHeldDirectory> open(const std::string &path);

    posixio::FileDescriptor fd;
    std::string path; // the path it was opened by

    // What a rewrite batch learns of it during a run; the readers leave these be.
    dev_t device = 0;
    ino_t inode = 0;
    bool changed = false; // a file was renamed into it since the last flush
    bool inside = true;   // within the top directory
    int defaultAcl = -1;  // unknown until a new file is made in it
};

} // namespace platform
