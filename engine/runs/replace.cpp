#include "engine/runs/replace.h"

#include "engine/files/file_services.h"
#include "engine/text/block.h"
#include "engine/text/encoding.h"
#include "engine/text/line_replacer.h"
#include "engine/text/pairs_replacer.h"
#include "engine/text/pattern.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <optional>

namespace engine {

// Files of a directory or tree call read and rewritten on worker threads;
// each is admitted, committed and counted on the calling thread in listing
// order, so the report and the listener see what one thread would give.
struct ReplaceRun::Slot
{
    std::unique_ptr<FileRewrite> file;
    RewriteBatch::Opened opened = RewriteBatch::Opened::Failed;
    Outcome outcome = Outcome::Unchanged;
    std::int64_t hits = 0;
    FileNotes notes;
    std::string error;
    Buffers buffers;
};

namespace {

// An old text so long that a piece and it exceed a worker's share of memory
// is replaced by the calling thread alone, so that memory stays bounded by
// one such buffer.
constexpr std::size_t workerBufferLimit = 4 << 20;

} // namespace

ReplaceRun::ReplaceRun(FileServices &files, std::string oldText, std::string newText,
                       RunListener *listener, std::size_t pieceSize)
    : m_files(files)
    , m_oldText(std::move(oldText))
    , m_newText(std::move(newText))
    , m_asBytes((isAscii(m_oldText) && isAscii(m_newText)) ||
                (!isTypedText(m_oldText) && !isAscii(m_oldText)) ||
                (!isTypedText(m_newText) && !isAscii(m_newText)))
    , m_finder(m_oldText, false)
    , m_walk(listener, m_report.stopped)
    , m_pieceSize(pieceSize > 0 ? pieceSize : 1)
{
    if (isBlock(m_oldText))
        m_block = std::make_unique<BlockText>(m_oldText, m_newText, false);
}

void ReplaceRun::ignoreIndent(bool ignore)
{
    if (m_block)
        m_block = std::make_unique<BlockText>(m_oldText, m_newText, ignore);
}

ReplaceRun::EncodedTexts::EncodedTexts() = default;
ReplaceRun::EncodedTexts::~EncodedTexts() = default;

struct ReplaceRun::LiteralReplacers
{
    std::optional<LineReplacer> line;
    std::optional<BlockReplacer> block;
    std::optional<PairsReplacer> pairs;
};

namespace {

bool pairOptionsOn(const PairsMatcher &pairs)
{
    return pairs.options().wholeWord || pairs.options().keepCase;
}

bool asciiPairs(const PairsMatcher &pairs)
{
    for (std::size_t k = 0; k < pairs.size(); ++k)
        if (!isAscii(pairs.pair(k).oldText) || !isAscii(pairs.pair(k).newText))
            return false;
    return true;
}

// The pairs that hit, by their place in the list: index maps the matcher's
// places to the list's where the matcher holds only some of its pairs.
std::vector<std::pair<std::size_t, std::int64_t>> hitPairs(const std::vector<std::int64_t> &hits,
                                                           const std::vector<std::size_t> *index)
{
    std::vector<std::pair<std::size_t, std::int64_t>> hit;
    for (std::size_t k = 0; k < hits.size(); ++k)
        if (hits[k] > 0)
            hit.emplace_back(index ? (*index)[k] : k, hits[k]);
    return hit;
}

} // namespace

void ReplaceRun::matchPairs(std::shared_ptr<const PairsMatcher> pairs)
{
    m_pairs = std::move(pairs);
    m_pairsAscii = m_pairs && asciiPairs(*m_pairs);
    const std::size_t size = m_pairs ? m_pairs->size() : 0;
    m_report.pairHits.assign(size, 0);
    m_report.pairFiles.assign(size, 0);
}

PieceReplacer *ReplaceRun::choosePairs(const TextEncoding &encoding, bool isPage,
                                       LiteralReplacers &replacers, const EncodedTexts *&texts,
                                       bool &bytesOnly, std::string &error, Outcome &decided) const
{
    texts = nullptr;
    bytesOnly = false;
    const bool optionsOn = pairOptionsOn(*m_pairs);
    if (encoding.isUtf8())
        return &replacers.pairs.emplace(*m_pairs);
    if (!optionsOn && encoding.kind == TextEncoding::Kind::SingleByte) {
        texts = &encodedFor(encoding, isPage);
        if (!texts->pairs) {
            decided = Outcome::Unchanged; // no old text of the list is in such a file
            return nullptr;
        }
        return &replacers.pairs.emplace(*texts->pairs);
    }
    // Whole words and letter case are read in UTF-8, which a file in
    // another encoding matches while it holds nothing beyond ASCII.
    if (optionsOn || m_pairsAscii) {
        bytesOnly = optionsOn;
        return &replacers.pairs.emplace(*m_pairs);
    }
    error = "a list beyond ASCII is not replaced in " + encoding.name + " files";
    decided = Outcome::Failed;
    return nullptr;
}

ReplaceRun::Buffers::Buffers() = default;
ReplaceRun::Buffers::~Buffers() = default;
ReplaceRun::Buffers::Buffers(Buffers &&) noexcept = default;
ReplaceRun::Buffers &ReplaceRun::Buffers::operator=(Buffers &&) noexcept = default;

ReplaceRun::~ReplaceRun()
{
    // Nothing committed is left unwritten, even by a caller that stopped early.
    flush();
}

void ReplaceRun::ReplaceSelected(std::span<const std::string> paths)
{
    walk(std::string(), true, [&](ScopeWalkBase &files) { files.picked(paths); });
}

void ReplaceRun::ReplaceInDirectory(const std::string &directory, const std::string &pattern)
{
    walk(directory, false, [&](ScopeWalkBase &files) { files.directory(directory, pattern); });
}

void ReplaceRun::ReplaceTree(const std::string &directory, const std::string &pattern)
{
    walk(directory, false, [&](ScopeWalkBase &files) { files.tree(directory, pattern); });
}

void ReplaceRun::replace(const RunScope &scope)
{
    if (scope.kind == RunScope::Kind::Files) {
        ReplaceSelected(scope.files);
        return;
    }
    ReplaceInDirectory(scope.directory, scope.pattern);
    if (scope.kind == RunScope::Kind::Tree)
        ReplaceTree(scope.directory, scope.pattern);
}

// Picked files are told before they are read and rewritten in order on the
// calling thread; a directory's are told after, and with several workers
// read and rewritten on them, opened aside, then admitted and settled here.
void ReplaceRun::walk(const std::string &top, bool picked,
                      const std::function<void(ScopeWalkBase &)> &go)
{
    RewriteBatch &batch = batchFor(top);
    WalkRules rules;
    rules.workers = picked ? 1 : m_files.workers();
    rules.reachedAfter = !picked;
    // A directory's files are opened in the directory the walk listed, not
    // by a path looked up again level by level.
    rules.holdDirectories = !picked;
    const bool parallel = rules.workers > 1;
    ScopeWalk<Slot>::Steps steps;
    steps.work = [this, &batch, parallel](const WalkedFile &file, Slot &slot) {
        if (!parallel)
            return;
        slot.hits = 0;
        slot.notes = FileNotes();
        slot.error.clear();
        slot.file = batch.openAsideIn(file.held, file.name, file.path, slot.opened, slot.error);
        if (!slot.file)
            return;
        slot.outcome = rewrite(*slot.file, file.path, slot.buffers, slot.hits, slot.notes,
                               slot.error, workerBufferLimit);
        if (slot.outcome == Outcome::TooLong) {
            slot.file.reset();
            slot.opened = RewriteBatch::Opened::Deferred;
        }
    };
    steps.deliver = [this, &batch, parallel](const WalkedFile &file, Slot &slot) {
        if (!parallel || slot.opened == RewriteBatch::Opened::Deferred) {
            replaceFile(batch, file);
        } else if (!slot.file) {
            failed(file.path, slot.error);
        } else if (batch.admit(*slot.file) == RewriteBatch::Opened::SeenBefore) {
            slot.file.reset();
        } else {
            settle(batch, file.path, std::move(slot.file), slot.outcome, slot.hits, slot.notes,
                   slot.error);
        }
    };
    // Failures go to the report only.
    steps.directoryFailed = [this](const FileFailure &failure) {
        failed(failure.path, failure.reason);
    };
    // Read ahead before the stop: dropped, so the file stays as it was.
    steps.drop = [](Slot &slot) { slot.file.reset(); };
    m_picked = picked;
    {
        ScopeWalk<Slot> files(m_files, m_walk, std::move(rules), std::move(steps));
        go(files);
        files.finish();
    }
    m_picked = false;
    flush();
}

RewriteBatch &ReplaceRun::batchFor(const std::string &top)
{
    if (!m_batch || m_top != top) {
        flush();
        m_top = top;
        m_batch = m_files.startRewrites(top);
        for (FileRecovery &recovery : m_batch->recovered())
            m_report.recovered.push_back(std::move(recovery));
        if (m_journal)
            m_batch->keepOriginals(*m_journal);
    }
    return *m_batch;
}

void ReplaceRun::failed(const std::string &path, const std::string &error)
{
    m_report.failed.push_back({path, error});
}

void ReplaceRun::replaceFile(RewriteBatch &batch, const WalkedFile &walked)
{
    const std::string &path = walked.path;
    std::string error;
    std::int64_t hits = 0;
    RewriteBatch::Opened opened = RewriteBatch::Opened::Ready;
    std::unique_ptr<FileRewrite> file =
        walked.held ? batch.openIn(walked.held, walked.name, path, opened, error)
                    : batch.open(path, opened, error);
    if (!file) {
        if (opened == RewriteBatch::Opened::Failed)
            failed(path, error);
        else if (opened == RewriteBatch::Opened::SeenBefore && m_picked)
            m_report.sameFileAgain.push_back(path);
        return;
    }
    FileNotes notes;
    const Outcome outcome = rewrite(*file, path, m_buffers, hits, notes, error);
    settle(batch, path, std::move(file), outcome, hits, notes, error);
}

// The buffers stay the same size whatever the lines: a piece leaves less
// than oldText behind for the next, and the output of a piece goes to the
// file once it reaches the size of a piece. The unchanged start of a file is
// never copied through memory: the new content takes it from the file itself
// once the first change shows.
// The replacer for a file of encoding, or false with the file's outcome in
// decided when none is needed (no line can hold the old text) or possible.
PieceReplacer *ReplaceRun::chooseReplacer(const TextEncoding &encoding, bool isPage,
                                          LiteralReplacers &replacers, bool &unwritable,
                                          FileNotes &notes, std::string &error,
                                          Outcome &decided) const
{
    switch (encoding.kind) {
    case TextEncoding::Kind::Utf8:
        if (m_block)
            return &replacers.block.emplace(*m_block);
        return &replacers.line.emplace(m_finder, m_newText);
    case TextEncoding::Kind::SingleByte: {
        const EncodedTexts &texts = encodedFor(encoding, isPage);
        // A text the encoding cannot hold is in no line of it.
        if (!texts.oldFits) {
            decided = Outcome::Unchanged;
            return nullptr;
        }
        if (!texts.newFits) {
            // Named only if an occurrence would need it; the block then
            // stands for itself, its count all that matters.
            unwritable = true;
            error = "the new text cannot be written in " + encoding.name;
        } else {
            notes.referenced = texts.referenced;
        }
        if (texts.block)
            return &replacers.block.emplace(*texts.block);
        return &replacers.line.emplace(*texts.finder,
                                       texts.newFits ? texts.newBytes : texts.oldBytes);
    }
    case TextEncoding::Kind::MultiByte:
    case TextEncoding::Kind::Utf16LE:
    case TextEncoding::Kind::Utf16BE:
        break;
    }
    error = "a text beyond ASCII is not replaced in " + encoding.name + " files";
    decided = Outcome::Failed;
    return nullptr;
}

ReplaceRun::Outcome ReplaceRun::rewrite(FileRewrite &file, const std::string &path,
                                        Buffers &buffers, std::int64_t &hits, FileNotes &notes,
                                        std::string &error, std::size_t bufferLimit) const
{
    std::string &input = buffers.input;
    std::string &output = buffers.output;
    const std::size_t bufferSize = m_pieceSize + std::max<std::size_t>(m_oldText.size(), 1);
    if (bufferSize > bufferLimit)
        return Outcome::TooLong;
    Outcome outcome = Outcome::Unchanged;
    try {
        if (input.size() < bufferSize)
            input.resize(bufferSize);
        // The texts as this file holds them: decided from its first piece
        // unless they are matched as bytes.
        LiteralReplacers literal;
        std::optional<PatternReplacer> pattern;
        PieceReplacer *replacer = nullptr;
        bool unwritable = false;
        // A list's pairs and what they need of the file.
        const EncodedTexts *pairTexts = nullptr;
        bool asciiOnly = false;
        if (m_pairs) {
            if (!pairOptionsOn(*m_pairs) && m_pairsAscii)
                replacer = &literal.pairs.emplace(*m_pairs);
        } else if (m_asBytes && !m_pattern) {
            replacer = m_block ? static_cast<PieceReplacer *>(&literal.block.emplace(*m_block))
                               : &literal.line.emplace(m_finder, m_newText);
        }
        std::uint64_t kept = 0;
        std::size_t carried = 0;
        for (bool end = false; !end;) {
            // A pattern holds a line whole: the buffer grows to the longest.
            if (carried == input.size()) {
                if (input.size() >= patternLineLimit) {
                    error = "a line over " + std::to_string(patternLineLimit >> 20) +
                            " MB is not matched by a pattern";
                    return Outcome::Failed;
                }
                input.resize(std::min(input.size() * 2, patternLineLimit));
            }
            std::size_t got = 0;
            const std::size_t room = input.size() - carried;
            if (!file.read(input.data() + carried, room, got, error))
                return Outcome::Failed;
            // Its NUL bytes are half of its characters, not a binary file's.
            if (kept == 0 && carried == 0 && got >= 2 &&
                (std::string_view(input.data(), 2) == "\xFF\xFE" ||
                 std::string_view(input.data(), 2) == "\xFE\xFF")) {
                notes.encoding = input[0] == '\xFE' ? "UTF-16BE" : "UTF-16LE";
                return rewriteUtf16(file, std::string_view(input.data(), got), buffers, hits, notes,
                                    error);
            }
            // A NUL byte marks a file that is not text: it is left as it is.
            if (std::memchr(input.data() + carried, '\0', got))
                return Outcome::Skipped;
            end = got == 0;
            const std::string_view data(input.data(), carried + got);
            if (replacer && m_rewritten && notes.encoding.empty())
                notes.encoding = decideEncoding(data, got < room, isPageName(path), m_assumed).name;
            if (!replacer) {
                const TextEncoding encoding =
                    decideEncoding(data, got < room, isPageName(path), m_assumed);
                notes.encoding = encoding.name;
                if (m_pairs) {
                    Outcome decided = Outcome::Unchanged;
                    replacer = choosePairs(encoding, isPageName(path), literal, pairTexts,
                                           asciiOnly, error, decided);
                    if (!replacer)
                        return decided;
                } else if (m_pattern) {
                    replacer = &pattern.emplace(matcherFor(buffers), encoding, isPageName(path));
                } else {
                    Outcome decided = Outcome::Unchanged;
                    replacer = chooseReplacer(encoding, isPageName(path), literal, unwritable,
                                              notes, error, decided);
                    if (!replacer)
                        return decided;
                }
            }
            if (asciiOnly && !isAscii(data.substr(carried))) {
                error = "a list with whole words or kept case is not replaced in " +
                        notes.encoding + " files beyond ASCII";
                return Outcome::Failed;
            }
            std::size_t done = 0;
            for (;;) {
                output.clear();
                LineReplacement result;
                const std::size_t took =
                    replacer->take(data.substr(done), end, output, result, m_pieceSize);
                hits += result.hits;
                if (!result.failure.empty()) {
                    error = result.failure;
                    return Outcome::Failed;
                }
                if (unwritable && result.hits > 0)
                    return Outcome::Failed;
                notes.referenced = notes.referenced || result.referenced;
                if (result.changed && outcome == Outcome::Unchanged) {
                    if (!file.start(kept, error))
                        return Outcome::Failed;
                    outcome = Outcome::Changed;
                }
                if (outcome == Outcome::Changed) {
                    const std::string_view bytes =
                        result.changed ? std::string_view(output) : data.substr(done, took);
                    if (!bytes.empty() && !file.write(bytes, error))
                        return Outcome::Failed;
                } else {
                    kept += took;
                }
                done += took;
                if (took == 0 || done == data.size())
                    break;
            }
            std::memmove(input.data(), input.data() + done, data.size() - done);
            carried = data.size() - done;
        }
        if (literal.pairs) {
            notes.pairHits =
                hitPairs(literal.pairs->pairHits(), pairTexts ? &pairTexts->pairIndex : nullptr);
            for (std::size_t k = 0; pairTexts && k < pairTexts->pairIndex.size(); ++k) {
                if (literal.pairs->pairHits()[k] == 0)
                    continue;
                if (pairTexts->pairUnwritable[k]) {
                    error = "the new text of pair " + std::to_string(pairTexts->pairIndex[k] + 1) +
                            " cannot be written in " + notes.encoding;
                    return Outcome::Failed;
                }
                notes.referenced = notes.referenced || pairTexts->pairReferenced[k];
            }
        }
    } catch (const std::bad_alloc &) {
        error = "not enough memory";
        buffers = Buffers();
        return Outcome::Failed;
    }
    return outcome;
}

PatternMatcher &ReplaceRun::matcherFor(Buffers &buffers) const
{
    if (!buffers.matcher)
        buffers.matcher = std::make_unique<PatternMatcher>(*m_pattern);
    return *buffers.matcher;
}

const ReplaceRun::EncodedTexts &ReplaceRun::encodedFor(const TextEncoding &encoding,
                                                       bool isPage) const
{
    const std::lock_guard<std::mutex> lock(m_encodedLock);
    const auto [at, added] = m_encoded.try_emplace({encoding.name, isPage});
    EncodedTexts &texts = at->second;
    if (added) {
        bool unused = false;
        texts.oldFits = encodeText(m_oldText, encoding, false, texts.oldBytes, unused);
        if (texts.oldFits)
            texts.finder.emplace(texts.oldBytes, false);
        texts.newFits = encodeText(m_newText, encoding, isPage, texts.newBytes, texts.referenced);
        if (texts.oldFits && m_block)
            texts.block = std::make_unique<BlockText>(
                texts.oldBytes, texts.newFits ? texts.newBytes : texts.oldBytes,
                m_block->ignoresIndent());
        if (m_pairs) {
            std::vector<TextPair> encoded;
            for (std::size_t k = 0; k < m_pairs->size(); ++k) {
                TextPair pair;
                bool referenced = false;
                if (!encodeText(m_pairs->pair(k).oldText, encoding, false, pair.oldText, unused))
                    continue;
                const bool fits = encodeText(m_pairs->pair(k).newText, encoding, isPage,
                                             pair.newText, referenced);
                if (!fits)
                    pair.newText = pair.oldText;
                encoded.push_back(std::move(pair));
                texts.pairIndex.push_back(k);
                texts.pairUnwritable.push_back(!fits);
                texts.pairReferenced.push_back(fits && referenced);
            }
            std::string error;
            if (!encoded.empty())
                texts.pairs = PairsMatcher::compile(std::move(encoded), m_pairs->options(), error);
        }
    }
    // Entries are never removed, so the reference outlives the lock.
    return texts;
}

ReplaceRun::Outcome ReplaceRun::rewriteUtf16(FileRewrite &file, std::string_view head,
                                             Buffers &buffers, std::int64_t &hits, FileNotes &notes,
                                             std::string &error) const
{
    // A page in UTF-16 is rare and small; one past this is named, not held.
    constexpr std::size_t utf16Limit = 64 << 20;
    const bool bigEndian = head[0] == '\xFE';
    std::string bytes(head.substr(2));
    std::string piece(m_pieceSize, '\0');
    for (;;) {
        std::size_t got = 0;
        if (!file.read(piece.data(), piece.size(), got, error))
            return Outcome::Failed;
        if (got == 0)
            break;
        if (bytes.size() + got > utf16Limit) {
            error = "a UTF-16 file over 64 MB is not replaced in";
            return Outcome::Failed;
        }
        bytes.append(piece.data(), got);
    }
    // Bytes that are not UTF-8 are no characters: no line holds them.
    if (!m_pattern && !m_pairs && !isAscii(m_oldText) && !isTypedText(m_oldText))
        return Outcome::Unchanged;
    std::string text;
    if (!utf16ToUtf8(bytes, bigEndian, text)) {
        error = "not valid UTF-16: left as it is";
        return Outcome::Failed;
    }
    if (text.find('\0') != std::string::npos)
        return Outcome::Skipped;
    // The line rules on its characters, which are its code units' CR and LF.
    std::string replaced;
    LineReplacement result;
    if (m_pattern) {
        PatternReplacer(matcherFor(buffers), TextEncoding(), false)
            .take(text, true, replaced, result);
        if (!result.failure.empty()) {
            error = result.failure;
            return Outcome::Failed;
        }
    } else if (m_pairs) {
        std::vector<std::int64_t> pairHits;
        result = replacePairsWhenChanged(text, *m_pairs, replaced, &pairHits);
        notes.pairHits = hitPairs(pairHits, nullptr);
    } else if (m_block) {
        BlockReplacer(*m_block).take(text, true, replaced, result);
    } else {
        result = replaceLinesWhenChanged(text, m_oldText, m_newText, replaced);
    }
    hits = result.hits;
    if (!result.changed)
        return Outcome::Unchanged;
    std::string out(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    std::string units;
    if (!utf8ToUtf16(replaced, bigEndian, units)) {
        error = "the new text is not UTF-8: it cannot be written in UTF-16";
        return Outcome::Failed;
    }
    out.append(units);
    if (!file.start(0, error) || !file.write(out, error))
        return Outcome::Failed;
    return Outcome::Changed;
}

void ReplaceRun::settle(RewriteBatch &batch, const std::string &path,
                        std::unique_ptr<FileRewrite> file, Outcome outcome, std::int64_t hits,
                        const FileNotes &notes, std::string &error)
{
    if (outcome == Outcome::Changed && !batch.commit(std::move(file), m_pending.size(), error))
        outcome = Outcome::Failed;
    file.reset();
    switch (outcome) {
    case Outcome::Failed:
    case Outcome::TooLong: // never given here: only a worker sets a limit
        failed(path, error);
        return;
    case Outcome::Skipped:
        m_report.skipped.push_back({path, "holds a NUL byte", FileFailure::Kind::Skipped});
        return;
    case Outcome::Changed:
        m_pending.push_back({path, hits, notes.referenced, notes.encoding, notes.pairHits});
        // Nothing reaches a disk (a dry run): the file is done as it stands.
        if (batch.flushIsFree())
            flush();
        return;
    case Outcome::Unchanged:
        ++m_report.filesDone;
        m_report.hits += hits;
        countPairs(notes.pairHits);
        return;
    }
}

void ReplaceRun::flush()
{
    if (!m_batch || m_pending.empty())
        return;
    std::vector<bool> failedTags(m_pending.size(), false);
    m_batch->flush([&](std::size_t tag, const std::string &error) {
        m_report.failed.push_back({m_pending[tag].path, error});
        failedTags[tag] = true;
    });
    for (std::size_t tag = 0; tag < m_pending.size(); ++tag)
        if (!failedTags[tag])
            done(m_pending[tag]);
    m_pending.clear();
}

void ReplaceRun::countPairs(const std::vector<std::pair<std::size_t, std::int64_t>> &hits)
{
    for (const auto &[pair, count] : hits) {
        m_report.pairHits[pair] += count;
        ++m_report.pairFiles[pair];
    }
}

void ReplaceRun::done(Pending &pending)
{
    ++m_report.filesDone;
    m_report.hits += pending.hits;
    countPairs(pending.pairHits);
    if (pending.referenced)
        m_report.referenced.push_back(pending.path);
    if (m_rewritten)
        m_rewritten(pending.path, pending.hits, pending.encoding);
}

} // namespace engine
