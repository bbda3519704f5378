#include "platform/fs/posix_rewrite.h"

#include "platform/fs/posix_in_place_records.h"
#include "platform/fs/posix_rewrite_batch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

using posixio::fail;
using posixio::FileDescriptor;

namespace {

constexpr char aclAccess[] = "system.posix_acl_access";
constexpr char aclDefault[] = "system.posix_acl_default";

bool sameContent(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

PosixRewrite::~PosixRewrite()
{
    discardTemporary();
    if (asideOf)
        asideOf->releaseAside({info.st_dev, info.st_ino});
}

bool PosixRewrite::read(char *buffer, std::size_t size, std::size_t &got, std::string &error)
{
    // Read up to the size it had under the lock: a file that grows
    // meanwhile fails the check before its rename anyway.
    if (readSoFar > 0 && readSoFar == static_cast<std::uint64_t>(info.st_size)) {
        got = 0;
        return true;
    }
    const ssize_t n = posixio::readSome(file.get(), buffer, size);
    if (n < 0) {
        got = 0;
        return fail(error, "cannot read", errno);
    }
    got = static_cast<std::size_t>(n);
    readSoFar += got;
    return true;
}

bool PosixRewrite::wouldStart(std::string &error)
{
    // A file whose owner may not write it stays as it is, even for root;
    // for anyone else the file's own write permission counts too, since
    // renaming over it needs only the directory's.
    if ((info.st_mode & S_IWUSR) == 0) {
        error = "file is read-only";
        return false;
    }
    if (::faccessat(directory->fd.get(), name.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(error, "cannot write", errno);
    // The temporary goes beside the file.
    if (::faccessat(directory->fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return fail(error, "cannot create temporary file", errno);
    return true;
}

bool PosixRewrite::start(std::uint64_t keep, std::string &error)
{
    if (!wouldStart(error))
        return false;
    temp.reset(posixio::createTemporary(directory->fd.get(), 0600, tempName));
    if (temp.get() < 0) {
        tempName.clear();
        return fail(error, "cannot create temporary file", errno);
    }
    if (keep > 0 && !posixio::copyPrefix(file.get(), temp.get(), keep))
        return fail(error, "cannot write", errno);
    return true;
}

bool PosixRewrite::write(std::string_view bytes, std::string &error)
{
    if (!posixio::writeAll(temp.get(), bytes))
        return fail(error, "cannot write", errno);
    return true;
}

void PosixRewrite::discardTemporary()
{
    temp.reset();
    if (!tempName.empty())
        ::unlinkat(directory->fd.get(), tempName.c_str(), 0);
    tempName.clear();
}

bool PosixRewrite::acceptKeptLink(std::string &error)
{
    struct stat now;
    if (::fstat(file.get(), &now) != 0 || now.st_size != info.st_size ||
        now.st_mtim.tv_sec != info.st_mtim.tv_sec || now.st_mtim.tv_nsec != info.st_mtim.tv_nsec) {
        error = "changed during the run";
        return false;
    }
    info.st_ctim = now.st_ctim;
    return true;
}

bool PosixRewrite::stillAsRead(std::string &error) const
{
    struct stat now;
    if (::fstatat(directory->fd.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            error = "changed during the run";
        else
            fail(error, "cannot replace", errno);
        return false;
    }
    if (!sameContent(now, info)) {
        error = "changed during the run";
        return false;
    }
    return true;
}

bool PosixRewrite::carryAttributes(uid_t user, gid_t group, bool &inPlace, std::string &error)
{
    if (info.st_nlink > 1) {
        inPlace = true;
        return false;
    }
    if ((info.st_uid != user || info.st_gid != group) &&
        ::fchown(temp.get(), info.st_uid, info.st_gid) != 0) {
        inPlace = true;
        return false;
    }

    // Most files have no attributes at all: one call tells.
    ssize_t size = ::flistxattr(file.get(), nullptr, 0);
    bool hasAcl = false;
    if (size > 0) {
        std::string names(static_cast<std::size_t>(size), '\0');
        size = ::flistxattr(file.get(), names.data(), names.size());
        for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
            const char *attribute = names.c_str() + at;
            at += std::strlen(attribute) + 1;
            if (std::strcmp(attribute, aclAccess) == 0) {
                hasAcl = true;
                acl_t acl = ::acl_get_fd(file.get());
                const bool set = acl && ::acl_set_fd(temp.get(), acl) == 0;
                if (acl)
                    ::acl_free(acl);
                if (!set) {
                    inPlace = true;
                    return false;
                }
                continue;
            }
            if (std::strcmp(attribute, aclDefault) == 0)
                continue;
            const ssize_t length = ::fgetxattr(file.get(), attribute, nullptr, 0);
            std::string value(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
            if (length < 0 ||
                ::fgetxattr(file.get(), attribute, value.data(), value.size()) != length ||
                ::fsetxattr(temp.get(), attribute, value.data(), value.size(), 0) != 0) {
                inPlace = true;
                return false;
            }
        }
    }
    // A default ACL of the directory may have given the new file an ACL
    // the old one did not have.
    if (directory->defaultAcl < 0) {
        const int dir = directory->fd.get();
        directory->defaultAcl = ::fgetxattr(dir, aclDefault, nullptr, 0) >= 0 ||
                                (errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP);
    }
    if (!hasAcl && directory->defaultAcl && ::fremovexattr(temp.get(), aclAccess) != 0 &&
        errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) {
        inPlace = true;
        return false;
    }
    // Last, since changing the owner may clear set-id bits and an ACL
    // brings mode bits of its own.
    if (::fchmod(temp.get(), info.st_mode & 07777) != 0)
        return fail(error, "cannot set permissions", errno);
    return true;
}

// Every name of the file keeps seeing it and its owner stays: the new
// content is written into the file itself, with a synced backup copy beside
// it in case the write is cut short. Both are recorded, the backup as whole
// before the first byte of the file is written, so that a later run can
// settle what a kill or a power loss left (posix_in_place_records.h). The
// backup is the file's owner's, with the file's permissions, like the file
// it stands for.
bool PosixRewrite::rewriteInPlace(PosixInPlaceRecords &records, std::string &error)
{
    const int dir = directory->fd.get();
    struct stat written;
    std::uint64_t writtenHash = 0;
    if (::fstat(temp.get(), &written) != 0 ||
        !posixio::hashOf(temp.get(), static_cast<std::uint64_t>(written.st_size), writtenHash))
        return fail(error, "cannot write", errno);
    std::string backupName;
    FileDescriptor backup;
    for (int attempt = 0; attempt < 100 && backup.get() < 0; ++attempt) {
        backupName = "." + name + ".orvane-backup";
        if (attempt > 0)
            backupName += "-" + std::to_string(attempt);
        backup.reset(
            ::openat(dir, backupName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (backup.get() < 0 && errno != EEXIST)
            return fail(error, "cannot create backup copy", errno);
    }
    if (backup.get() < 0)
        return fail(error, "cannot create backup copy", EEXIST);
    // The backup is held open from here on and read only through its
    // descriptor: whoever may write the directory may put anything at its
    // name meanwhile, and that is never read nor removed.
    struct stat backupInfo;
    if (::fstat(backup.get(), &backupInfo) != 0) {
        const int code = errno;
        ::unlinkat(dir, backupName.c_str(), 0);
        return fail(error, "cannot create backup copy", code);
    }
    const auto backupStillNamed = [&] {
        struct stat there;
        return ::fstatat(dir, backupName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
               there.st_dev == backupInfo.st_dev && there.st_ino == backupInfo.st_ino;
    };
    const auto dropBackup = [&] {
        if (backupStillNamed())
            ::unlinkat(dir, backupName.c_str(), 0);
    };
    PosixInPlaceRecords::Held record;
    if (!records.record(dir, directory->path, name, info, backupName, backupInfo,
                        static_cast<std::uint64_t>(written.st_size), writtenHash, record, error)) {
        dropBackup();
        return false;
    }
    // From here on a failure that leaves the file as it was removes the
    // backup and then the record.
    const auto settled = [&] {
        dropBackup();
        record.done();
    };
    if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
        ::fchown(backup.get(), info.st_uid, info.st_gid) != 0 && errno != EPERM) {
        const int code = errno;
        settled();
        return fail(error, "cannot write backup copy", code);
    }
    if (::fchmod(backup.get(), (info.st_mode & 0666) | S_IRUSR) != 0 ||
        !posixio::copyPrefix(file.get(), backup.get(), static_cast<std::uint64_t>(info.st_size)) ||
        ::fsync(backup.get()) != 0 || ::fsync(dir) != 0) {
        const int code = errno;
        settled();
        return fail(error, "cannot write backup copy", code);
    }

    if (!stillAsRead(error)) {
        settled();
        return false;
    }
    FileDescriptor target(::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (target.get() < 0 || ::fstat(target.get(), &opened) != 0 || opened.st_ino != info.st_ino ||
        opened.st_dev != info.st_dev) {
        const int code = target.get() < 0 ? errno : ESTALE;
        settled();
        return fail(error, "cannot write", code);
    }
    if (!records.backupWhole(record, backup.get(), error)) {
        settled();
        return false;
    }
    if (!posixio::copyPrefix(temp.get(), target.get(),
                             static_cast<std::uint64_t>(written.st_size)) ||
        ::ftruncate(target.get(), written.st_size) != 0 || ::fsync(target.get()) != 0) {
        const int code = errno;
        // Put the old bytes back from the backup still held; if even that
        // fails the backup and its record stay, for the next run or start
        // to put back.
        if (::lseek(target.get(), 0, SEEK_SET) == 0 &&
            posixio::copyPrefix(backup.get(), target.get(),
                                static_cast<std::uint64_t>(info.st_size)) &&
            ::ftruncate(target.get(), info.st_size) == 0 && ::fsync(target.get()) == 0) {
            settled();
            return fail(error, "cannot write", code);
        }
        fail(error, "cannot write", code);
        if (backupStillNamed())
            error += " (the old content is in " + backupName + ")";
        else
            error += " (its backup copy " + backupName + " was replaced by another file)";
        return false;
    }
    settled();
    return true;
}

} // namespace platform
