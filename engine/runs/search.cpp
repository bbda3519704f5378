#include "engine/runs/search.h"

#include "engine/files/file_services.h"
#include "engine/runs/scope_walk.h"
#include "engine/text/block.h"
#include "engine/text/encoding.h"
#include "engine/text/finder.h"
#include "engine/text/pattern.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace engine {

namespace {

// Looks for the needle in a file fed piece by piece. The bytes are searched
// as they are, which equals a search line by line: a line break is a CR
// (never in a match, see cannotMatch) or a CR LF whose LF could only be matched
// by a needle starting with LF, so such a hit is refused when a CR precedes it.
// The last needle-size bytes are carried from piece to piece, so a hit that
// straddles two pieces is found and its preceding byte is known.
class StreamSearch
{
public:
    explicit StreamSearch(const Finder &finder)
        : m_finder(finder)
        , m_needleSize(finder.needle().size())
        , m_leadingLineFeed(!finder.needle().empty() && finder.needle().front() == '\n')
        , m_cannotMatch(finder.needle().find('\r') != std::string::npos)
    {
    }

    // No line holds a CR, so reading can stop at once.
    bool cannotMatch() const { return m_cannotMatch; }
    bool found() const { return m_found; }

    // Feeds the next piece; true once the needle was found.
    bool feed(std::string_view piece)
    {
        if (m_found || m_cannotMatch || piece.empty())
            return m_found;
        if (m_needleSize == 0)
            return m_found = true;
        if (!m_carry.empty() && m_needleSize > 1 && straddles(piece))
            return m_found = true;
        for (std::size_t at = m_finder.find(piece, 0); at != std::string_view::npos;
             at = m_finder.find(piece, at + 1)) {
            const int before =
                at > 0 ? static_cast<unsigned char>(piece[at - 1])
                       : (m_carry.empty() ? -1 : static_cast<unsigned char>(m_carry.back()));
            if (acceptable(before))
                return m_found = true;
        }
        keepTail(piece);
        return false;
    }

private:
    bool acceptable(int before) const { return !m_leadingLineFeed || before != '\r'; }

    // Hits that start in the carried bytes and end in piece.
    bool straddles(std::string_view piece)
    {
        m_joint.assign(m_carry);
        m_joint.append(piece.substr(0, m_needleSize - 1));
        // A carry of needle-size bytes had its first position searched whole.
        const std::size_t from = m_carry.size() == m_needleSize ? 1 : 0;
        for (std::size_t at = m_finder.find(m_joint, from); at != std::string_view::npos;
             at = m_finder.find(m_joint, at + 1)) {
            if (at >= m_carry.size())
                break;
            const int before = at > 0 ? static_cast<unsigned char>(m_joint[at - 1]) : -1;
            if (acceptable(before))
                return true;
        }
        return false;
    }

    void keepTail(std::string_view piece)
    {
        if (piece.size() >= m_needleSize) {
            m_carry.assign(piece.substr(piece.size() - m_needleSize));
        } else {
            m_carry.append(piece);
            if (m_carry.size() > m_needleSize)
                m_carry.erase(0, m_carry.size() - m_needleSize);
        }
    }

    const Finder &m_finder;
    std::size_t m_needleSize;
    bool m_leadingLineFeed;
    bool m_cannotMatch;
    bool m_found = false;
    std::string m_carry;
    std::string m_joint;
};

// dir, when not null, holds the directory where path is name. finder finds
// text's bytes; where those are not what the file holds (a UTF-16 file, a
// typed text beyond ASCII in a page of another encoding, letter case ignored
// beyond ASCII) the text is looked for as the file holds it, in the encoding
// its first piece decides.
Containment containsWith(FileServices &files, const HeldDirectory *dir, const std::string &name,
                         const std::string &path, const Finder &finder, std::string_view text,
                         std::string &error, std::string_view assumed = defaultFallbackEncoding)
{
    error.clear();
    const bool typed = isTypedText(text);
    // Bytes not typed as characters are matched as they are, in every file.
    const bool asBytes = !typed && !isAscii(text);
    std::optional<Finder> encoded;
    std::optional<StreamSearch> bytes;
    std::unique_ptr<CharacterSearch> characters;
    bool decided = false;
    // Decides how to look, from the first piece; false when no way can find
    // the text in this file.
    const auto decide = [&](std::string_view head) {
        decided = true;
        // An ASCII text is looked for as bytes but in UTF-16: deciding each
        // page's encoding would cost more than the search of most pages.
        const bool utf16 = head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF";
        if (asBytes || (!typed && !utf16)) {
            bytes.emplace(finder);
            return true;
        }
        const TextEncoding encoding = decideEncoding(head, false, isPageName(path), assumed);
        const bool exact = !finder.folding();
        const bool asciiAlike =
            encoding.isUtf8() || encoding.kind == TextEncoding::Kind::SingleByte;
        // The text as typed is the page's bytes: ASCII-alike pages for a
        // text that is no typed characters, UTF-8 pages when case counts.
        if ((!typed && asciiAlike) || (encoding.isUtf8() && exact)) {
            bytes.emplace(finder);
        } else if (encoding.kind == TextEncoding::Kind::SingleByte && exact) {
            std::string inPage;
            bool referenced = false;
            if (!encodeText(text, encoding, false, inPage, referenced))
                return false; // the page cannot hold it
            encoded.emplace(inPage, false);
            bytes.emplace(*encoded);
        } else {
            characters = std::make_unique<CharacterSearch>(text, encoding, finder.folding());
            if (!characters->usable()) {
                error = "cannot read " + encoding.name;
                characters.reset();
                return false;
            }
        }
        return true;
    };
    const bool read = files.readChunksIn(
        dir, name, path,
        [&](std::string_view piece) {
            if (!decided && !decide(piece))
                return false;
            if (characters)
                return !characters->feed(piece) && !characters->cannotMatch();
            return !bytes->feed(piece) && !bytes->cannotMatch();
        },
        error);
    if (!read || !error.empty())
        return Containment::Unreadable;
    const bool found = characters ? characters->found() : bytes && bytes->found();
    return found ? Containment::Contains : Containment::DoesNotContain;
}

} // namespace

Containment ContainsCase(FileServices &files, const std::string &path, std::string_view text,
                         std::string &error)
{
    return containsWith(files, nullptr, std::string(), path, Finder(text, false), text, error);
}

Containment ContainsNoCase(FileServices &files, const std::string &path, std::string_view text,
                           std::string &error)
{
    return containsWith(files, nullptr, std::string(), path, Finder(text, true), text, error);
}

namespace {

// A file's result, from its worker to its turn.
struct SearchSlot
{
    Containment result = Containment::DoesNotContain;
    std::string error;
    std::unique_ptr<PatternMatcher> matcher; // a pattern's, made at its first use
};

// Whether the file holds a block, its lines as the replacement matches them:
// the bytes of a page in UTF-8 or for a block of ASCII, the block in the
// page's legacy encoding, a UTF-16 file whole as UTF-8 (up to 64 MB).
Containment containsBlock(FileServices &files, const HeldDirectory *dir, const std::string &name,
                          const std::string &path, const BlockText &block, std::string_view text,
                          bool folded, std::string &error, std::string_view assumed)
{
    constexpr std::size_t utf16Limit = 64 << 20;
    error.clear();
    std::unique_ptr<BlockText> encoded;
    std::optional<BlockReplacer> replacer;
    std::string pending;
    bool decided = false;
    bool utf16 = false;
    bool bigEndian = false;
    bool found = false;
    const auto search = [&](bool last) {
        std::string unused;
        LineReplacement result;
        const std::size_t took = replacer->take(pending, last, unused, result);
        found = result.hits > 0;
        pending.erase(0, took);
        return found;
    };
    const auto decide = [&](std::string_view head) {
        decided = true;
        utf16 = head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF";
        bigEndian = head.substr(0, 2) == "\xFE\xFF";
        if (utf16 || isAscii(text) || !isTypedText(text)) {
            replacer.emplace(block).findOnly();
            return true;
        }
        const TextEncoding encoding = decideEncoding(head, false, isPageName(path), assumed);
        if (encoding.isUtf8()) {
            replacer.emplace(block).findOnly();
            return true;
        }
        std::string inPage;
        bool referenced = false;
        if (encoding.kind != TextEncoding::Kind::SingleByte ||
            !encodeText(text, encoding, false, inPage, referenced))
            return false;
        encoded =
            std::make_unique<BlockText>(inPage, std::string_view(), block.ignoresIndent(), folded);
        replacer.emplace(*encoded).findOnly();
        return true;
    };
    const bool read = files.readChunksIn(
        dir, name, path,
        [&](std::string_view piece) {
            if (!decided && !decide(piece))
                return false;
            pending.append(piece);
            if (utf16) {
                if (pending.size() > utf16Limit + 2) {
                    error = "a UTF-16 file over 64 MB is not searched for a block";
                    return false;
                }
                return true;
            }
            return !search(false);
        },
        error);
    if (!read || !error.empty())
        return Containment::Unreadable;
    if (replacer && !found) {
        if (utf16) {
            std::string utf8;
            if (!utf16ToUtf8(std::string_view(pending).substr(2), bigEndian, utf8))
                return Containment::DoesNotContain;
            pending = std::move(utf8);
        }
        search(true);
    }
    return found ? Containment::Contains : Containment::DoesNotContain;
}

// Whether the file holds a line the pattern matches.
Containment containsPattern(FileServices &files, const HeldDirectory *dir, const std::string &name,
                            const std::string &path, PatternMatcher &matcher, std::string &error,
                            std::string_view assumed)
{
    error.clear();
    PatternSearch search(matcher, isPageName(path), assumed);
    const bool read = files.readChunksIn(
        dir, name, path, [&](std::string_view piece) { return search.feed(piece); }, error);
    if (!read || !error.empty())
        return Containment::Unreadable;
    search.finish();
    if (!search.failure().empty()) {
        error = search.failure();
        return Containment::Unreadable;
    }
    return search.found() ? Containment::Contains : Containment::DoesNotContain;
}

} // namespace

// A search of one or more directories: the calling thread lists them and
// tells the listener, the files are read and searched on the workers.
class SearchRun::Batch
{
public:
    explicit Batch(SearchRun &run)
        : m_files(run.m_files)
        , m_request(run.m_request)
        , m_finder(run.m_request.text, !run.m_request.caseSensitive)
        , m_pattern(compiled(run.m_request))
        , m_block(isBlock(run.m_request.text)
                      ? std::make_unique<BlockText>(run.m_request.text, std::string_view(),
                                                    run.m_request.options.ignoreIndent,
                                                    !run.m_request.caseSensitive)
                      : nullptr)
        , m_assumed(run.m_request.assumedEncoding.empty() ? std::string(defaultFallbackEncoding)
                                                          : run.m_request.assumedEncoding)
        , m_listener(run.m_listener)
        , m_report(run.m_report)
        , m_walk(run.m_files, run.m_walk, rules(run.m_files), steps())
    {
    }

    ScopeWalk<SearchSlot> &walk() { return m_walk; }

private:
    static WalkRules rules(FileServices &files)
    {
        WalkRules rules;
        rules.workers = files.workers();
        // Results are a few bytes and each worker reads one piece at a
        // time, so many slots cost nothing and ride over uneven files.
        rules.slotsPerWorker = 16;
        rules.holdDirectories = true;
        return rules;
    }

    ScopeWalk<SearchSlot>::Steps steps()
    {
        ScopeWalk<SearchSlot>::Steps steps;
        steps.work = [this](const WalkedFile &file, SearchSlot &slot) { search(file, slot); };
        steps.deliver = [this](const WalkedFile &file, SearchSlot &slot) { deliver(file, slot); };
        steps.directoryFailed = [this](const FileFailure &failure) {
            fail(failure.path, failure.reason);
        };
        return steps;
    }

    static std::shared_ptr<const Pattern> compiled(const SearchRequest &request)
    {
        if (request.options.literal() || isBlock(request.text))
            return nullptr;
        MatchOptions options = request.options;
        options.keepCase = false;
        std::string error;
        return Pattern::compile(request.text, std::string_view(), options, request.caseSensitive,
                                error);
    }

    // On a worker: reads only the slot and what never changes during a run.
    void search(const WalkedFile &file, SearchSlot &slot) const
    {
        if (m_block) {
            slot.result =
                containsBlock(m_files, file.held.get(), file.name, file.path, *m_block,
                              m_request.text, !m_request.caseSensitive, slot.error, m_assumed);
            return;
        }
        if (m_pattern) {
            if (!slot.matcher)
                slot.matcher = std::make_unique<PatternMatcher>(*m_pattern);
            slot.result = containsPattern(m_files, file.held.get(), file.name, file.path,
                                          *slot.matcher, slot.error, m_assumed);
            return;
        }
        slot.result = containsWith(m_files, file.held.get(), file.name, file.path, m_finder,
                                   m_request.text, slot.error, m_assumed);
    }

    void deliver(const WalkedFile &file, SearchSlot &slot)
    {
        if (slot.result == Containment::Unreadable) {
            fail(file.path, slot.error);
            return;
        }
        if ((slot.result == Containment::Contains) == m_request.containing) {
            m_listener.taken(file.dir, file.name);
            ++m_report.hitCount;
        }
        ++m_report.filesDone;
    }

    void fail(const std::string &path, const std::string &reason)
    {
        m_report.failed.push_back({path, reason});
        m_listener.fileFailed(m_report.failed.back());
    }

    FileServices &m_files;
    const SearchRequest &m_request;
    const Finder m_finder;
    // Matches instead of the finder under options; compiled once a run.
    const std::shared_ptr<const Pattern> m_pattern;
    // A text of several lines, matched as a block.
    const std::unique_ptr<const BlockText> m_block;
    const std::string m_assumed;
    SearchListener &m_listener;
    SearchReport &m_report;
    // Last: its workers use the members above until it is destroyed.
    ScopeWalk<SearchSlot> m_walk;
};

SearchRun::SearchRun(FileServices &files, SearchRequest request, SearchListener &listener)
    : m_files(files)
    , m_request(std::move(request))
    , m_listener(listener)
    , m_walk(&listener, m_report.stopped)
{
}

void SearchRun::SearchInDirectory(const std::string &dir)
{
    Batch batch(*this);
    batch.walk().directory(dir, m_request.pattern);
    batch.walk().finish();
}

void SearchRun::search(const RunScope &scope)
{
    if (scope.kind == RunScope::Kind::Files)
        return;
    SearchInDirectory(scope.directory);
    if (scope.kind == RunScope::Kind::Tree)
        SearchTree(scope.directory);
}

void SearchRun::SearchTree(const std::string &dir)
{
    Batch batch(*this);
    batch.walk().tree(dir, m_request.pattern);
    batch.walk().finish();
}

} // namespace engine
