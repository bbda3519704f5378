#pragma once

#include "engine/text/match_options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// What a file was at one moment: enough to tell whether it is still that file.
struct FileStamp
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;

    bool operator==(const FileStamp &) const = default;
};

// How a replaced file's original was kept, and so how it comes back.
enum class KeptBy : char {
    // A second name for the original's inode, which the rename left intact:
    // renamed back, it is the original file with everything it had.
    Link = 'L',
    // A copy of the bytes, on another file system than the file; the file
    // the run wrote carries the original's attributes.
    Copy = 'C',
    // A copy of the bytes of a file the run rewrote in its own inode (hard
    // links, another owner); what it wrote is told by its hash.
    InPlace = 'I',
};

// One file a run replaced.
struct UndoEntry
{
    std::string path; // the file itself, links resolved
    KeptBy keptBy = KeptBy::Link;
    std::string keptName; // in the store
    FileStamp original;
    FileStamp written;
    std::uint64_t writtenHash = 0; // InPlace only
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t atimeSeconds = 0;
    std::int64_t atimeNanoseconds = 0;
    // The directory the run found the file in, which an undo must find
    // there again; 0 and 0 where a journal of an older version does not say.
    std::uint64_t directoryDevice = 0;
    std::uint64_t directoryInode = 0;
};

// The run an undo takes back, as the user knows it.
struct UndoRunInfo
{
    std::string oldText;
    std::string newText;
    std::string directory;
    // How the old text was matched, so a review shows the run's own lines.
    MatchOptions options{};
};

// A field of any bytes as one word of a line of text, and back: the bytes
// that would break a line or a field are written as %XX. unescapeField is
// false for text that no escapeField made.
std::string escapeField(std::string_view bytes);
bool unescapeField(std::string_view text, std::string &out);

// The journal is text: a header, then one line per replaced file, each line
// complete only with its newline and ending in the hash of the rest, so a
// run killed or a disk filled while writing one leaves a line that is
// recognised and ignored (its file was not replaced yet).
std::string encodeUndoHeader(const UndoRunInfo &run);
std::string encodeUndoEntry(const UndoEntry &entry);
// False when text is no journal at all (its header is not whole); a line
// that is not whole is left out, every whole one read.
bool decodeUndoJournal(std::string_view text, UndoRunInfo &run, std::vector<UndoEntry> &entries);

// A 64-bit hash of bytes fed in pieces (multiply and shift over 8-byte
// words, fast and not for secrets): tells
// whether a file rewritten in place still holds what a run wrote.
class ContentHash
{
public:
    void update(std::string_view bytes);
    std::uint64_t value() const;

private:
    std::uint64_t m_state = 0xcbf29ce484222325ull;
    std::uint64_t m_size = 0;
    char m_tail[8] = {};
    std::size_t m_tailSize = 0;
    void mix(std::uint64_t word);
};

// Where one run keeps its originals. Handed to a RewriteBatch of the same
// file services that made it (RewriteBatch::keepOriginals); the batch keeps
// each file's original before it replaces the file, durably.
class UndoJournal
{
public:
    virtual ~UndoJournal() = default;
};

// The originals of the last replacement run, kept so it can be taken back.
// Holds one run only: starting a journal drops the last one.
class UndoStore
{
public:
    virtual ~UndoStore() = default;

    // Drops the last run's originals and starts keeping those of run.
    virtual std::unique_ptr<UndoJournal> startJournal(const UndoRunInfo &run,
                                                      std::string &error) = 0;
    // The last run and the files it replaced, in the order it replaced
    // them; false when there is none (or it replaced nothing), and false
    // with a reason in error when the store cannot be read: that is no
    // empty store, the originals may well be there.
    virtual bool lastRun(UndoRunInfo &run, std::vector<UndoEntry> &entries, std::string &error) = 0;

    enum class Restored {
        Done,
        // The file no longer holds what the run wrote: left as it is.
        ChangedSince,
        // The run stopped before it replaced the file: nothing to do.
        NeverReplaced,
        Failed,
    };
    // Puts entry's original back, atomically, if the file still holds
    // exactly what the run wrote. Durable once clear has returned.
    virtual Restored restore(const UndoEntry &entry, std::string &error) = 0;
    // What restore would do with entry now, changing nothing.
    virtual Restored check(const UndoEntry &entry, std::string &error) = 0;
    // The bytes of entry's kept original, to show what the run changed.
    // False with a reason where the store cannot read them back (the
    // default).
    virtual bool readKept(const UndoEntry &entry, std::string &bytes, std::string &error)
    {
        (void)entry;
        bytes.clear();
        error = "the original is not kept where it can be read";
        return false;
    }
    // Makes what was restored durable, then forgets the last run and
    // everything kept for it.
    virtual void clear() = 0;
    // Ends an undo: makes what was restored durable, then forgets the last
    // run and what was kept for it but the originals of keep (those whose
    // restore failed), which the next undo tries again. False with a reason,
    // forgetting nothing, when what was restored cannot be made durable.
    virtual bool finish(const std::vector<UndoEntry> &keep, std::string &error) = 0;

    // How many bytes the originals may take where they must be copied.
    virtual std::uint64_t copyBudget() = 0;
    // True when the files of directory are kept without a copy (one file
    // system), except those with several hard links.
    virtual bool keepsByLink(const std::string &directory) = 0;
    // The bytes keeping path would copy: 0 when a link does.
    virtual std::uint64_t copyCost(const std::string &path) = 0;
};

} // namespace engine
