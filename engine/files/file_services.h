#pragma once

#include "engine/files/file_failure.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class FileWriter;
class HeldDirectory;
class RewriteBatch;
class UndoJournal;
class UndoStore;

// What the engine needs of the file system. Paths are byte strings in the
// platform's own form; a directory path ends in the separator. Every call
// reports a failure through its result and a short reason, never by throwing,
// so a run can note one bad file and go on.
class FileServices
{
public:
    virtual ~FileServices() = default;

    // Bare names of the regular files (or links to them) in dir whose names
    // match pattern: wildcards * and ?, letter case ignored, several patterns
    // separated by ";". Sorted by name ignoring case (ties in byte order);
    // hidden entries are left out. A snapshot: later changes to the directory
    // do not show. On failure returns false with a reason and no names.
    virtual bool listFiles(const std::string &dir, const std::string &pattern,
                           std::vector<std::string> &names, std::string &error) = 0;

    // Bare names of the subdirectories of dir, sorted and filtered like
    // listFiles; links to directories are left out, so no walk can loop.
    virtual bool listSubdirectories(const std::string &dir, std::vector<std::string> &names,
                                    std::string &error) = 0;

    // Bare names of the links to directories in dir, which both lists above
    // leave out, sorted and filtered like them: where a link check finds a
    // directory a page names. By default false ("cannot tell"): the caller
    // then asks isDirectory of each name it needs.
    virtual bool listDirectoryLinks(const std::string &dir, std::vector<std::string> &names,
                                    std::string &error)
    {
        (void)dir;
        names.clear();
        error = "not supported";
        return false;
    }

    // What listFiles(dir, "*"), listSubdirectories and listDirectoryLinks
    // give, for a caller that needs all three of a directory.
    struct DirectoryEntries
    {
        std::vector<std::string> files;
        std::vector<std::string> subdirectories;
        std::vector<std::string> directoryLinks;
        bool filesListed = false;
        bool subdirectoriesListed = false;
        bool linksKnown = false;                     // listDirectoryLinks could tell
        std::string filesError, subdirectoriesError; // when not listed
    };
    // The three lists of dir; a list whose call fails is empty and not
    // listed. By default the three calls; services that can take them from
    // one pass over the directory do, since a listing costs more than what
    // it holds.
    virtual void listDirectory(const std::string &dir, DirectoryEntries &entries);

    virtual bool isDirectory(const std::string &path) = 0;

    // True only when path no longer exists: a directory a run listed that
    // was removed meanwhile is no loss, while one that fails to open (an
    // I/O error, a link put in its place) is. By default: not a directory.
    virtual bool gone(const std::string &path) { return !isDirectory(path); }

    // The whole content of path into bytes (replacing what it held).
    virtual bool readFile(const std::string &path, std::string &bytes, std::string &error) = 0;

    // Feeds the content of path to sink in pieces, in order, until the end or
    // until sink returns false. Lets a search stop reading at its first hit.
    virtual bool readChunks(const std::string &path,
                            const std::function<bool(std::string_view)> &sink,
                            std::string &error) = 0;

    // Holds dir open while a run reads the files it listed there through
    // readFileIn and readChunksIn, so that each is opened relative to it
    // instead of by its whole path again, which costs more than reading a
    // small page; the files read are then those of the directory held,
    // wherever it moves meanwhile. Null where these services hold nothing
    // (the default), and those calls go by the path.
    virtual std::shared_ptr<const HeldDirectory> holdDirectory(const std::string &dir);
    // Holds a directory for a walk down a tree, which reaches each
    // subdirectory from the directory above it instead of by its whole path:
    // the kernel then looks up one name per directory, not one per level.
    // With parent null, dir is the walk's top, opened by its path; else dir
    // is parent's path with name added, opened as name in the directory
    // parent holds, without following a link. While held, and as long as
    // nothing on the way to it has moved, the calls given dir (the listings,
    // holdDirectory) go through what is held; otherwise dir is looked up as
    // before. Null where these services hold nothing (the default) or cannot
    // hold this one: the walk then goes by path below it. Where a path costs
    // little (near the root) services may answer with a directory that
    // holds nothing, given back as parent below it: they open dir by its
    // path then, as a top, once holding it pays.
    virtual std::shared_ptr<const HeldDirectory>
    holdForWalk(const HeldDirectory *parent, const std::string &name, const std::string &dir);
    // readFile and readChunks of path, which is name in the directory held by
    // dir (when not null). Services that change readFile or readChunks
    // change these as well.
    virtual bool readFileIn(const HeldDirectory *dir, const std::string &name,
                            const std::string &path, std::string &bytes, std::string &error);
    virtual bool readChunksIn(const HeldDirectory *dir, const std::string &name,
                              const std::string &path,
                              const std::function<bool(std::string_view)> &sink,
                              std::string &error);
    // Replaces the content of an existing file with bytes without ever
    // exposing a half-written file: a temporary file in the same directory,
    // the original's permissions (and owner where allowed), then an atomic
    // rename. A symbolic link is followed and stays a link. A file whose owner
    // may not write it is refused. On failure the original is untouched and no
    // temporary file is left.
    virtual bool rewriteFile(const std::string &path, std::string_view bytes,
                             std::string &error) = 0;

    // Creates path with bytes, or replaces an existing file the way
    // rewriteFile does. For pages and saved texts that may be new.
    virtual bool writeFile(const std::string &path, std::string_view bytes, std::string &error) = 0;

    // Starts writing path piece by piece, for a result too large to hold
    // whole; its commit creates or replaces the file as writeFile does. By
    // default the pieces are held and written by writeFile at the commit.
    virtual std::unique_ptr<FileWriter> startWrite(const std::string &path);

    // How many threads a run may read and scan files on at once through
    // these services; readFile and readChunks are then called from that many
    // threads together. Services not safe for that keep one,
    // and a run starts no thread of its own.
    virtual unsigned workers() const { return 1; }

    // Starts the rewrites of one run. With a top directory (ending in the
    // separator) no file outside it is written, whatever links lead there,
    // and a file reached by several names is opened once only.
    virtual std::unique_ptr<RewriteBatch> startRewrites(const std::string &top) = 0;

    // Where replacement runs keep what undoes them (undo_journal.h); none
    // where the file system offers no undo.
    virtual UndoStore *undoStore() { return nullptr; }

    // Settles the files that a run cut short (killed, a power loss) left
    // half rewritten in their own inodes, and tells what became of each.
    // For a program's start and before an undo; a rewrite batch does the
    // same when it starts (RewriteBatch::recovered).
    virtual std::vector<FileRecovery> recoverCutShort() { return {}; }
};

// A directory held open by file services for a run (holdDirectory).
class HeldDirectory
{
public:
    virtual ~HeldDirectory() = default;
};

// A file being written piece by piece. Nothing shows at its path before the
// commit; dropped uncommitted, it leaves no trace. The first failure is
// final: later calls return false with the same reason.
class FileWriter
{
public:
    virtual ~FileWriter() = default;

    virtual bool write(std::string_view bytes, std::string &error) = 0;
    virtual bool commit(std::string &error) = 0;
};

// One file opened for a rewrite: its bytes are read in pieces, and its new
// content goes to a temporary file beside it. Held under an advisory lock
// until it is committed or dropped; dropping it leaves the file untouched.
class FileRewrite
{
public:
    virtual ~FileRewrite() = default;

    // The next bytes of the file into buffer; got is 0 at the end.
    virtual bool read(char *buffer, std::size_t size, std::size_t &got, std::string &error) = 0;
    // Whether start would take the file: the refusals it makes before it
    // makes anything (a read-only file, a directory that takes no new file),
    // with start's reasons. A dry run asks this and starts nothing.
    virtual bool wouldStart(std::string &error)
    {
        (void)error;
        return true;
    }
    // Starts the new content with the first keep bytes of the file as read.
    virtual bool start(std::uint64_t keep, std::string &error) = 0;
    // Appends to the new content.
    virtual bool write(std::string_view bytes, std::string &error) = 0;
};

// The rewrites of one run. Committed files are replaced in batches: the new
// contents reach the disk together, then each replaces its file, so that a
// file reported as written survives a power loss without a flush per file.
class RewriteBatch
{
public:
    virtual ~RewriteBatch() = default;

    enum class Opened { Ready, Failed, SeenBefore, Deferred };
    // Opens path for a rewrite. SeenBefore: the batch has opened this file
    // under another name already (a batch without a top directory opens a
    // file again under the same name, for another rewrite of it).
    virtual std::unique_ptr<FileRewrite> open(const std::string &path, Opened &opened,
                                              std::string &error) = 0;
    // For runs that read files on several threads: opens path like open(),
    // callable from any thread at once, never waiting. Deferred when the file
    // must be opened in order with open() instead (a link, a lock held
    // elsewhere, a name that changed). A rewrite opened aside must be
    // admitted in order before it is committed or its result counted.
    virtual std::unique_ptr<FileRewrite> openAside(const std::string &path, Opened &opened,
                                                   std::string &error)
    {
        (void)path;
        (void)error;
        opened = Opened::Deferred;
        return nullptr;
    }
    // open() and openAside() of path, which is name in the directory dir
    // holds (holdDirectory of the services that made this batch): the file
    // is opened in what is held, so that no depth of tree makes its
    // directory cost a lookup of every level above it, and a directory
    // swapped for a link since it was listed is not followed. Every check
    // the batch makes of a directory it opens by path is made of it. By
    // default, and where dir holds nothing these services can use, by path.
    virtual std::unique_ptr<FileRewrite> openIn(const std::shared_ptr<const HeldDirectory> &dir,
                                                const std::string &name, const std::string &path,
                                                Opened &opened, std::string &error)
    {
        (void)dir;
        (void)name;
        return open(path, opened, error);
    }
    virtual std::unique_ptr<FileRewrite>
    openAsideIn(const std::shared_ptr<const HeldDirectory> &dir, const std::string &name,
                const std::string &path, Opened &opened, std::string &error)
    {
        (void)dir;
        (void)name;
        return openAside(path, opened, error);
    }
    // In order, on the run's thread: SeenBefore when the batch has opened
    // this file under another name already (drop it then), else Ready.
    virtual Opened admit(FileRewrite &rewrite)
    {
        (void)rewrite;
        return Opened::Ready;
    }
    // Hands a started rewrite over. A failure now is final; otherwise the
    // file is replaced by the next flush, which may still fail it.
    virtual bool commit(std::unique_ptr<FileRewrite> rewrite, std::size_t tag,
                        std::string &error) = 0;
    // Replaces every committed file and makes the result durable; calls
    // failed with the tag of each file that could not be replaced.
    virtual void
    flush(const std::function<void(std::size_t tag, const std::string &error)> &failed) = 0;
    // True when a flush writes nothing (nothing reaches a disk): the run
    // then flushes after each commit, so that each file is done at once.
    virtual bool flushIsFree() const { return false; }
    // From now on keeps the original of every file before it is replaced,
    // in journal (made by this file services' undoStore); a file whose
    // original cannot be kept is not replaced. False when this batch cannot.
    virtual bool keepOriginals(UndoJournal &journal)
    {
        (void)journal;
        return false;
    }
    // What the batch settled when it started, as recoverCutShort tells it;
    // handed over once.
    virtual std::vector<FileRecovery> recovered() { return {}; }
};

} // namespace engine
