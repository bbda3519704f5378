#pragma once

#include "engine/files/run_listener.h"
#include "engine/files/run_scope.h"
#include "engine/runs/scope_walk.h"
#include "engine/text/encoding.h"
#include "engine/text/finder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct TextEncoding;
class BlockReplacer;
class BlockText;
class LineReplacer;
class PieceReplacer;
class PairsMatcher;
class Pattern;
class PatternMatcher;

class FileServices;
class FileRewrite;
class RewriteBatch;
class UndoJournal;

// What a replacement run did. A file counts as done when it was rewritten or
// would not change; a failed or skipped file is left as it was and counts
// nowhere else, nor do its occurrences.
struct ReplaceReport
{
    std::int64_t filesDone = 0;
    std::int64_t hits = 0;
    // Could not be read, listed or rewritten (kind Failed).
    std::vector<FileFailure> failed;
    // Hold a NUL byte, so they are not text (kind Skipped).
    std::vector<FileFailure> skipped;
    // Left half rewritten by a run cut short, settled before this one wrote.
    std::vector<FileRecovery> recovered;
    // Pages whose encoding cannot hold a character of the new text, which
    // went in as numeric character references ("&#8364;").
    std::vector<std::string> referenced;
    // Picked names that led to a file already rewritten under another name
    // in this run: each file is rewritten once.
    std::vector<std::string> sameFileAgain;
    // The listener asked to stop: the files after the one in hand were not
    // taken. Those done are written and counted as at a normal end.
    bool stopped = false;
    // A list's run: by the pair's place in the list, its hits and the files
    // done that it hit, counted as hits and filesDone are.
    std::vector<std::int64_t> pairHits;
    std::vector<std::int64_t> pairFiles;
};

// One run of the replace button. Its listener hears fileReached before a
// file is read in a selected-files run and after it was handled in a
// directory run, and patternMissing for a directory run given an empty
// pattern; failures and skipped files go to the report only. The texts are
// fixed for the run, the report adds up over every call. Files are read and
// written in pieces of bounded size, however long their lines, and rewritten
// through FileServices::startRewrites, only when their bytes change. Each public call
// returns with its files durably written.
class ReplaceRun
{
public:
    static constexpr std::size_t defaultPieceSize = encodingHeadSize;

    ReplaceRun(FileServices &files, std::string oldText, std::string newText,
               RunListener *listener = nullptr, std::size_t pieceSize = defaultPieceSize);
    ~ReplaceRun();

    // Rewrites each path in order; a path given twice is rewritten twice,
    // but a file given again under another name (a hard link, a link, another
    // spelling) is not rewritten again: that name goes to the report's
    // sameFileAgain.
    void ReplaceSelected(std::span<const std::string> paths);
    // Rewrites the files of directory (ending in the separator) that match
    // pattern, from one listing taken first, so no file is taken twice and no
    // temporary file is ever taken. An empty pattern only tells the listener.
    // A directory that cannot be listed, or no longer exists, is reported,
    // within a tree too (a subdirectory removed or renamed during the run).
    // No file outside directory is written, and a file reached by several
    // names within this directory's runs is done once.
    void ReplaceInDirectory(const std::string &directory, const std::string &pattern);
    // ReplaceInDirectory on every directory below directory, in pre-order,
    // but not on directory itself.
    void ReplaceTree(const std::string &directory, const std::string &pattern);
    // The run of a scope: ReplaceSelected, ReplaceInDirectory, or that and
    // then ReplaceTree.
    void replace(const RunScope &scope);

    // Keeps the original of every file this run replaces in journal, so the
    // run can be taken back (undo_run.h). Set before the first call.
    void keepOriginals(UndoJournal &journal) { m_journal = &journal; }
    // Tells each file rewritten, with its count and the name of its
    // encoding, on the calling thread in run order, once its new content is
    // in place (a dry run's as soon as the run has decided it). Each file's
    // encoding is then decided even where the texts need none. Set before
    // the first call.
    using Rewritten = std::function<void(const std::string &path, std::int64_t hits,
                                         const std::string &encoding)>;
    void tellRewritten(Rewritten rewritten) { m_rewritten = std::move(rewritten); }
    // The encoding of a file that declares none and is not UTF-8 (a label,
    // as encodingForLabel takes it); windows-1252 unless set. Set before the
    // first call.
    void assumeEncoding(std::string label) { m_assumed = std::move(label); }
    // Matches the old text through pattern (compiled from the run's texts
    // and options) instead of byte for byte. Set before the first call.
    void matchWith(std::shared_ptr<const Pattern> pattern) { m_pattern = std::move(pattern); }
    // An old text of several lines is a block (block.h), its lines' blanks
    // at their start and end compared unless ignore. Set before the first
    // call.
    void ignoreIndent(bool ignore);
    // Replaces the pairs of a list in one pass (pairs_replacer.h) instead of
    // the old text. Set before the first call.
    void matchPairs(std::shared_ptr<const PairsMatcher> pairs);

    const ReplaceReport &report() const { return m_report; }

private:
    // A file handed to the batch, done once the batch has put it in place.
    struct Pending
    {
        std::string path;
        std::int64_t hits;
        bool referenced;
        std::string encoding;
        std::vector<std::pair<std::size_t, std::int64_t>> pairHits;
    };
    // What rewrite found out about a file besides its count.
    struct FileNotes
    {
        // The new text went in as character references.
        bool referenced = false;
        // The encoding's name, when it was decided or asked for.
        std::string encoding;
        // A list's pairs that hit, with their hits.
        std::vector<std::pair<std::size_t, std::int64_t>> pairHits;
    };
    enum class Outcome { Unchanged, Changed, Skipped, Failed, TooLong };
    // Reused from file to file, so a run allocates once per size class.
    struct Buffers
    {
        std::string input;
        std::string output;
        std::unique_ptr<PatternMatcher> matcher; // made at its first use
        Buffers();
        ~Buffers();
        Buffers(Buffers &&) noexcept;
        Buffers &operator=(Buffers &&) noexcept;
    };
    struct Slot;

    RewriteBatch &batchFor(const std::string &top);
    // Walks with the scope walk (scope_walk.h) over a batch for top: picked
    // files on the calling thread, a directory's on the workers.
    void walk(const std::string &top, bool picked, const std::function<void(ScopeWalkBase &)> &go);
    void failed(const std::string &path, const std::string &error);
    void replaceFile(RewriteBatch &batch, const WalkedFile &file);
    // Reads and rewrites one opened file; touches nothing but its arguments,
    // so workers may call it at once. TooLong when a piece and oldText
    // would need more than bufferLimit bytes of buffer.
    // path names the file, whose name tells whether it is a page.
    Outcome rewrite(FileRewrite &file, const std::string &path, Buffers &buffers,
                    std::int64_t &hits, FileNotes &notes, std::string &error,
                    std::size_t bufferLimit = SIZE_MAX) const;
    // rewrite for a UTF-16 file, given its first bytes read (head): the
    // whole file is held, as UTF-8, up to utf16Limit bytes.
    Outcome rewriteUtf16(FileRewrite &file, std::string_view head, Buffers &buffers,
                         std::int64_t &hits, FileNotes &notes, std::string &error) const;
    // The pattern's matcher of buffers' thread.
    PatternMatcher &matcherFor(Buffers &buffers) const;
    // The texts as one encoding holds them, for a page or another file.
    struct EncodedTexts
    {
        bool oldFits = false; // false: no line of such a file holds the old text
        bool newFits = false; // false: the new text cannot be written there
        bool referenced = false;
        std::string oldBytes;
        std::string newBytes;
        std::optional<Finder> finder;     // of oldBytes, when it fits
        std::unique_ptr<BlockText> block; // of the bytes, for a block that fits
        // A list's pairs whose old texts the encoding holds, in its bytes;
        // pairIndex gives each one's place in the list, and pairUnwritable
        // whether its new text could not be written.
        std::shared_ptr<const PairsMatcher> pairs;
        std::vector<std::size_t> pairIndex;
        std::vector<bool> pairUnwritable;
        std::vector<bool> pairReferenced;
        EncodedTexts();
        ~EncodedTexts();
    };
    // The literal replacers of a file, one of which it uses.
    struct LiteralReplacers;
    PieceReplacer *chooseReplacer(const TextEncoding &encoding, bool isPage,
                                  LiteralReplacers &replacers, bool &unwritable, FileNotes &notes,
                                  std::string &error, Outcome &decided) const;
    // A list's replacer for a file of encoding, or null with the outcome in
    // decided. bytesOnly: the file must hold nothing beyond ASCII.
    PieceReplacer *choosePairs(const TextEncoding &encoding, bool isPage,
                               LiteralReplacers &replacers, const EncodedTexts *&texts,
                               bool &bytesOnly, std::string &error, Outcome &decided) const;
    // Converted once a run for each encoding met, not once a file.
    const EncodedTexts &encodedFor(const TextEncoding &encoding, bool isPage) const;
    // Hands a file's result over: counted at once when nothing is written,
    // else committed to the batch and pending until flush.
    void settle(RewriteBatch &batch, const std::string &path, std::unique_ptr<FileRewrite> file,
                Outcome outcome, std::int64_t hits, const FileNotes &notes, std::string &error);
    // Puts the pending files in place; each that made it is done() there,
    // each that did not is failed.
    void flush();
    // The one place a rewritten file is counted and told.
    void done(Pending &pending);
    // Adds a done file's hits of a list's pairs to the report.
    void countPairs(const std::vector<std::pair<std::size_t, std::int64_t>> &hits);

    FileServices &m_files;
    std::string m_oldText;
    std::string m_newText;
    // The texts are matched as their bytes in every file: both ASCII (the
    // same in every encoding but UTF-16), or not both characters typed
    // (isTypedText). No file's encoding needs deciding then.
    bool m_asBytes;
    // Of m_oldText, for every file that holds it as its bytes.
    Finder m_finder;
    std::shared_ptr<const Pattern> m_pattern;
    // The old text holds a line break: matched as a block.
    std::unique_ptr<BlockText> m_block;
    std::shared_ptr<const PairsMatcher> m_pairs;
    // Every text of the list is ASCII, the same bytes in every encoding but
    // UTF-16.
    bool m_pairsAscii = false;
    WalkState m_walk;
    std::size_t m_pieceSize;
    UndoJournal *m_journal = nullptr;
    Rewritten m_rewritten;
    std::string m_assumed = "windows-1252";
    mutable std::mutex m_encodedLock;
    mutable std::map<std::pair<std::string, bool>, EncodedTexts> m_encoded;
    ReplaceReport m_report;
    std::string m_top;
    std::unique_ptr<RewriteBatch> m_batch;
    std::vector<Pending> m_pending;
    Buffers m_buffers;
    bool m_picked = false; // in ReplaceSelected
};

} // namespace engine
