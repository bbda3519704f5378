#include "engine/links/link_check.h"

#include "engine/files/file_services.h"
#include "engine/files/folder_walk.h"
#include "engine/files/wildcard.h"
#include "engine/runs/ordered_pool.h"
#include "engine/text/ascii.h"
#include "engine/text/encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace engine {

std::string_view problemText(LinkProblem problem)
{
    switch (problem) {
    case LinkProblem::NoSuchFile:
        return "no such file";
    case LinkProblem::NoSuchAnchor:
        return "no such anchor";
    case LinkProblem::LetterCase:
        return "letter case differs";
    case LinkProblem::OutsideRoot:
        return "outside the site root";
    case LinkProblem::NoIndexPage:
        return "directory without an index page";
    }
    return "no such file";
}

namespace {

constexpr std::string_view indexPages[] = {"index.htm", "index.html", "default.htm"};

bool isUrlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A URL in an attribute loses the blanks around it, as a browser takes it.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isUrlBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isUrlBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A scheme ("http:", "MAILTO:", "data:", any other) or a host ("//host"):
// nothing on this disk.
bool isExternal(std::string_view link)
{
    if (link.substr(0, 2) == "//")
        return true;
    if (link.empty() || !((link[0] >= 'a' && link[0] <= 'z') || (link[0] >= 'A' && link[0] <= 'Z')))
        return false;
    for (std::size_t i = 1; i < link.size(); ++i) {
        const char c = link[i];
        if (c == ':')
            return true;
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!schemeChar)
            return false;
    }
    return false;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "%20" and the like become their bytes; a "%" not followed by two hex
// digits stays as it is. Into out, which keeps its capacity from call to call.
// Scans a page as a browser reads its links: a UTF-16 page (told by its byte
// order mark) as UTF-8, its line ends kept, so its lines count the same;
// and when a reference holds a byte beyond ASCII, the page's encoding is
// decided, so that the reference is taken as the characters it stands for.
// utf8 is scratch.
void scanAsRead(std::string &bytes, PageScan &scan, std::string &utf8)
{
    const std::string_view head = std::string_view(bytes).substr(0, 2);
    if ((head == "\xFF\xFE" || head == "\xFE\xFF") &&
        utf16ToUtf8(std::string_view(bytes).substr(2), head[0] == '\xFE', utf8))
        bytes.swap(utf8);
    scanPage(bytes, scan);
    scan.asciiLinks = isAscii(scan.links);
    scan.encoding = scan.asciiLinks
                        ? TextEncoding()
                        : decideEncoding(bytes, true, true, defaultFallbackEncoding, false);
}

// A reference's bytes as the characters its page means, in UTF-8: as they
// are when the page is UTF-8 and they are valid UTF-8; else decoded from the
// page's encoding, windows-1252 for a page that declares none. A browser
// asks for the path of a link as UTF-8, whatever its page's encoding.
std::string_view asCharacters(std::string_view link, const TextEncoding &encoding, std::string &out)
{
    if (isAscii(link) || (encoding.isUtf8() && isTypedText(link)))
        return link;
    TextEncoding legacy = encoding;
    if (legacy.isUtf8() || legacy.kind == TextEncoding::Kind::Utf16LE ||
        legacy.kind == TextEncoding::Kind::Utf16BE)
        encodingForLabel(defaultFallbackEncoding, legacy);
    decodeText(link, legacy, out);
    return out;
}

void percentDecode(std::string_view text, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    percentDecode(text, out);
    return out;
}

void appendUtf8(std::string &out, unsigned long code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The character references an attribute value may hold: "&amp;" and its
// kin, "&#38;", "&#x26;". Others stay as written. Into result.
void decodeReferences(std::string_view text, std::string &result)
{
    result.clear();
    if (text.find('&') == std::string_view::npos) {
        result.append(text);
        return;
    }
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            result.push_back(text[i]);
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        bool done = false;
        for (const auto &[name, c] : named)
            if (rest.substr(0, name.size()) == name) {
                result.push_back(c);
                i += name.size();
                done = true;
                break;
            }
        if (!done && rest.size() > 1 && rest[0] == '#') {
            const bool hex = rest[1] == 'x' || rest[1] == 'X';
            std::size_t j = hex ? 2 : 1;
            unsigned long code = 0;
            const std::size_t digits = j;
            while (j < rest.size() && j < digits + 7 &&
                   (hex ? hexValue(rest[j]) >= 0 : rest[j] >= '0' && rest[j] <= '9')) {
                code = code * (hex ? 16 : 10) +
                       static_cast<unsigned long>(hex ? hexValue(rest[j]) : rest[j] - '0');
                ++j;
            }
            if (j > digits && j < rest.size() && rest[j] == ';') {
                appendUtf8(result, code);
                i += j + 1;
                done = true;
            }
        }
        if (!done)
            result.push_back('&');
    }
}

std::string referencesDecoded(std::string_view text)
{
    std::string result;
    decodeReferences(text, result);
    return result;
}

// "." and ".." taken out of an absolute path, and doubled separators; a
// ".." at the top stays at the top. Ends in "/" when path names a directory
// by its form (a final "/", "." or ".."). Into out.
void normalizePath(std::string_view path, std::string &out)
{
    out.assign("/");
    bool directory = false;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(i, slash - i);
        directory = part.empty() || part == "." || part == "..";
        if (part == "..") {
            if (out.size() > 1) {
                out.pop_back();
                out.resize(out.rfind('/') + 1);
            }
        } else if (!directory) {
            out.append(part).push_back('/');
        }
        i = slash + 1;
    }
    if (!directory && out.size() > 1)
        out.pop_back();
}

// Whether path is relative and holds no part that normalizing changes: no
// ".", no "..", no empty one but after a final "/".
bool isPlainRelative(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '/')
            return false;
        if (path[at] == '.') {
            std::size_t end = at + 1;
            if (end < path.size() && path[end] == '.')
                ++end;
            if (end == path.size() || path[end] == '/')
                return false;
        }
        const std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos)
            return true;
        at = slash + 1;
    }
    return true;
}

std::string normalPath(std::string_view path)
{
    std::string out;
    normalizePath(path, out);
    return out;
}

// Names looked up by a view of their bytes, without a string made for each.
struct NameHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const
    {
        return std::hash<std::string_view>{}(name);
    }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;
template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

bool hasAnchor(const std::vector<std::string> &anchors, std::string_view name)
{
    return std::binary_search(anchors.begin(), anchors.end(), name,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

// The anchors of the pages delivered so far, by absolute path: every page
// of a site has an entry, so the paths share large blocks, which never
// move, rather than each taking a string of its own.
class DeliveredPages
{
public:
    // Adds path's anchors, taken from anchors; a path delivered before keeps
    // its first ones.
    void add(std::string_view path, std::vector<std::string> &anchors)
    {
        if (m_anchors.contains(path))
            return;
        m_anchors.emplace(keep(path), std::move(anchors));
    }

    const std::vector<std::string> *find(std::string_view path) const
    {
        const auto found = m_anchors.find(path);
        return found == m_anchors.end() ? nullptr : &found->second;
    }

private:
    std::string_view keep(std::string_view path)
    {
        constexpr std::size_t blockSize = std::size_t{64} << 10;
        if (m_blocks.empty() || m_used + path.size() > m_blockSize) {
            m_blockSize = std::max(blockSize, path.size());
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_blockSize));
            m_used = 0;
        }
        char *const at = m_blocks.back().get() + m_used;
        std::copy(path.begin(), path.end(), at);
        m_used += path.size();
        return std::string_view(at, path.size());
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_blockSize = 0;
    std::size_t m_used = 0;
    std::unordered_map<std::string_view, std::vector<std::string>, NameHash> m_anchors;
};

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::string absolutePath(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::string text = error ? path : absolute.native();
    const bool directory = !path.empty() && path.back() == '/';
    std::string result = normalPath(text);
    if (directory && result.back() != '/')
        result.push_back('/');
    return result;
}

// What the check knows of the disk: the listing of each directory a link
// leads to or the walk of the scope enters, taken when first asked for and
// kept, by whichever thread asks first; the walk goes on meanwhile, as the
// map's does, and takes its lists of a directory from the same listing.
class LinkChecker::Index
{
public:
    explicit Index(FileServices &files)
        : m_files(files)
    {
    }

    enum class Entry : unsigned char { File, Directory };

    // A directory's files and subdirectories in one map: a name costs one
    // lookup, whatever it turns out to be.
    struct Listing
    {
        NameMap<Entry> entries;
        // Kept for misses, from the same listing.
        bool linksKnown = false;
        std::vector<std::string> links;

        bool hasFile(std::string_view name) const
        {
            const auto found = entries.find(name);
            return found != entries.end() && found->second == Entry::File;
        }
    };

    // What only a reference to a missing name needs of a directory: the
    // links to directories in it, and its names in lower case.
    struct Misses
    {
        // False where the file services cannot list the links: then
        // linkedDirectory asks name by name.
        bool linksKnown = false;
        NameSet links;
        // Lowercase name to a name as listed and what it is (a link to a
        // directory is a directory); a file comes before a directory.
        // The name is the listing's own, or the link's in links: both stay
        // where they are.
        NameMap<std::pair<const std::string *, Entry>> lower;
    };

    // Any thread. Lookups share the lock; a directory not listed yet is
    // listed under it alone.
    const Listing &at(std::string_view dir)
    {
        {
            const std::shared_lock<std::shared_mutex> lock(m_mutex);
            const auto found = m_listings.find(dir);
            if (found != m_listings.end())
                return found->second;
        }
        // Listed and built without the lock, so that the lookups of other
        // threads go on meanwhile; of two threads that list one directory
        // at once, the first to be done is kept.
        const std::string path(dir);
        FileServices::DirectoryEntries entries;
        m_files.listDirectory(path, entries);
        Listing listing;
        for (const std::string &name : entries.files)
            listing.entries.emplace(name, Entry::File);
        for (const std::string &name : entries.subdirectories)
            listing.entries.emplace(name, Entry::Directory);
        listing.linksKnown = entries.linksKnown;
        listing.links = std::move(entries.directoryLinks);
        const std::unique_lock<std::shared_mutex> lock(m_mutex);
        const auto [found, made] = m_listings.try_emplace(path, std::move(listing));
        if (made && m_keepWalkLists)
            keepForWalk(path, entries);
        return found->second;
    }

    // What the walk has not taken yet of a directory listed.
    struct WalkLists
    {
        std::vector<std::string> files, subdirectories;
        bool filesListed = false, subdirectoriesListed = false;
        std::string filesError, subdirectoriesError;
    };

    // The walk of the scope takes its lists from the listings too, so that a
    // directory is listed once for the walk and the links. Before the first
    // listing.
    void keepWalkLists() { m_keepWalkLists = true; }

    // The names of dir's files that match pattern, as listFiles gives them,
    // and its subdirectories, as listSubdirectories does, from its listing;
    // each is given once (a walk asks once), then no longer held. The
    // calling thread only.
    bool walkFiles(const std::string &dir, const std::string &pattern,
                   std::vector<std::string> &names, std::string &error)
    {
        at(dir);
        const std::unique_lock<std::shared_mutex> lock(m_mutex);
        WalkLists &walk = walkListsOf(dir);
        names.clear();
        if (!walk.filesListed) {
            error = walk.filesError;
            return false;
        }
        for (std::string &name : walk.files)
            if (matchesPattern(name, pattern))
                names.push_back(std::move(name));
        walk.files = std::vector<std::string>();
        return true;
    }

    bool walkSubdirectories(const std::string &dir, std::vector<std::string> &names,
                            std::string &error)
    {
        at(dir);
        const std::unique_lock<std::shared_mutex> lock(m_mutex);
        WalkLists &walk = walkListsOf(dir);
        const bool listed = walk.subdirectoriesListed;
        names = std::move(walk.subdirectories);
        if (!listed)
            error = walk.subdirectoriesError;
        m_walkLists.erase(dir);
        return listed;
    }

    // Any thread; listing is at(dir).
    const Misses &misses(std::string_view dir, const Listing &listing)
    {
        {
            const std::shared_lock<std::shared_mutex> lock(m_mutex);
            const auto found = m_misses.find(dir);
            if (found != m_misses.end())
                return found->second;
        }
        // Built from the listing, which never changes, without the lock.
        Misses misses;
        misses.linksKnown = listing.linksKnown;
        if (misses.linksKnown)
            misses.links.insert(listing.links.begin(), listing.links.end());
        for (const Entry kind : {Entry::File, Entry::Directory})
            for (const auto &[name, entry] : listing.entries)
                if (entry == kind)
                    misses.lower.emplace(asciiLowered(name), std::make_pair(&name, kind));
        for (const std::string &name : misses.links)
            misses.lower.emplace(asciiLowered(name), std::make_pair(&name, Entry::Directory));
        const std::unique_lock<std::shared_mutex> lock(m_mutex);
        return m_misses.try_emplace(std::string(dir), std::move(misses)).first->second;
    }

    // A directory the listings leave out, a link to one, where the file
    // services cannot list those; once a name. Any thread.
    bool linkedDirectory(std::string_view path)
    {
        const std::unique_lock<std::shared_mutex> lock(m_mutex);
        const auto known = m_linkedDirectories.find(path);
        if (known != m_linkedDirectories.end())
            return known->second;
        const std::string name(path);
        const bool directory = m_files.isDirectory(name);
        m_linkedDirectories.emplace(name, directory);
        return directory;
    }

    // The anchors of a page no page before it was resolved of; null when it
    // cannot be read, and then no fragment is held against it. The calling
    // thread only.
    const PageScan *otherPage(std::string_view path)
    {
        auto known = m_otherPages.find(path);
        if (known == m_otherPages.end()) {
            std::unique_ptr<PageScan> scan;
            if (m_files.readFile(std::string(path), m_bytes, m_pageError)) {
                scan = std::make_unique<PageScan>();
                scanAsRead(m_bytes, *scan, m_utf8);
                scan->references.clear();
                scan->links.clear();
            }
            known = m_otherPages.emplace(std::string(path), std::move(scan)).first;
        }
        return known->second.get();
    }

private:
    // The lists of a listing of dir, for the walk; under the lock.
    void keepForWalk(const std::string &dir, FileServices::DirectoryEntries &entries)
    {
        WalkLists &walk = m_walkLists[dir];
        walk.files = std::move(entries.files);
        walk.subdirectories = std::move(entries.subdirectories);
        walk.filesListed = entries.filesListed;
        walk.subdirectoriesListed = entries.subdirectoriesListed;
        walk.filesError = std::move(entries.filesError);
        walk.subdirectoriesError = std::move(entries.subdirectoriesError);
    }

    // The walk's lists of dir, listed again if the walk asks twice; under
    // the lock alone.
    WalkLists &walkListsOf(const std::string &dir)
    {
        auto found = m_walkLists.find(dir);
        if (found == m_walkLists.end()) {
            FileServices::DirectoryEntries entries;
            m_files.listDirectory(dir, entries);
            keepForWalk(dir, entries);
            found = m_walkLists.find(dir);
        }
        return found->second;
    }

    FileServices &m_files;
    // Entries never move once made, so a reference outlives the lock.
    std::shared_mutex m_mutex;
    NameMap<Listing> m_listings;
    NameMap<Misses> m_misses;
    NameMap<bool> m_linkedDirectories;
    bool m_keepWalkLists = false;
    NameMap<WalkLists> m_walkLists;
    NameMap<std::unique_ptr<PageScan>> m_otherPages;
    std::string m_bytes;
    std::string m_utf8;
    std::string m_pageError;
};

namespace {

// Where a local reference leads: a file, or why not.
struct Target
{
    bool found = false;
    LinkProblem problem = LinkProblem::NoSuchFile;
    std::string file; // absolute, normal
};

} // namespace

// What a worker found out of one reference of a page.
struct LinkChecker::Resolved
{
    enum class Kind { External, Self, Local };
    Kind kind = Kind::Local;
    bool found = false;
    LinkProblem problem = LinkProblem::NoSuchFile;
    // In the page's slot: the target file, and the fragment as written.
    std::size_t fileStart = 0;
    std::size_t fileSize = 0;
    std::size_t fragmentStart = 0;
    std::size_t fragmentSize = 0;
};

// Resolves references to files through the index; one for each slot, so a
// worker keeps its buffers, whose capacity lasts from reference to reference.
class LinkChecker::Resolver
{
public:
    Resolver(Index &index, std::string root)
        : m_index(index)
        , m_root(std::move(root))
    {
    }

    const std::string &root() const { return m_root; }

    // The file path (absolute, normal) leads to, looked up in the listings
    // from the root down; a name found only in another letter case is a
    // problem of its own. A directory stands for its first index page. The
    // walk starts at the deepest directory this resolver has looked into
    // that path begins with: the walk from the root would reach it by its
    // exact names, so the answer is the same, and a page's links, which
    // mostly start in its own directory, cost no lookup for the directories
    // above it.
    void locate(std::string_view path, Target &target)
    {
        target.found = false;
        target.problem = LinkProblem::NoSuchFile;
        const std::string_view root = m_root;
        const bool isRoot = path.size() + 1 == root.size() && root.substr(0, path.size()) == path;
        if (path.substr(0, root.size()) != root && !isRoot) {
            target.problem = LinkProblem::OutsideRoot;
            return;
        }
        std::string &current = target.file;
        std::size_t at = std::min(root.size(), path.size());
        // The known entry of current, while there is one at hand.
        Known *here = knownStart(path);
        if (here != nullptr) {
            current.assign(here->dir);
            at = here->dir.size();
        } else {
            current.assign(root);
        }
        bool caseDiffers = false;
        bool isDirectory = true;
        while (at < path.size()) {
            std::size_t slash = path.find('/', at);
            const bool last = slash == std::string_view::npos;
            if (last)
                slash = path.size();
            const std::string_view part = path.substr(at, slash - at);
            at = slash + 1;
            if (here == nullptr)
                here = &known(current);
            const Index::Listing &listing = *here->listing;
            const auto entry = listing.entries.find(part);
            if (entry != listing.entries.end()) {
                if (entry->second == Index::Entry::Directory) {
                    current.append(part).push_back('/');
                    here = nullptr;
                    continue;
                }
                if (!last)
                    return; // a file where a directory should be
                current.append(part);
                isDirectory = false;
                break;
            }
            if (here->misses == nullptr)
                here->misses = &m_index.misses(current, listing);
            const Index::Misses &misses = *here->misses;
            bool linked = false;
            if (misses.linksKnown) {
                linked = !misses.links.empty() && misses.links.count(part) > 0;
            } else {
                const std::size_t size = current.size();
                current.append(part);
                linked = m_index.linkedDirectory(current);
                current.resize(size);
            }
            if (linked) {
                current.append(part).push_back('/');
                here = nullptr;
                continue;
            }
            m_key.assign(part);
            for (char &c : m_key)
                c = lowerCase(c);
            const auto other = misses.lower.find(m_key);
            if (other == misses.lower.end())
                return;
            caseDiffers = true;
            current.append(*other->second.first);
            if (other->second.second == Index::Entry::Directory) {
                current.push_back('/');
                here = nullptr;
                continue;
            }
            if (!last)
                return;
            isDirectory = false;
            break;
        }
        if (caseDiffers) {
            target.problem = LinkProblem::LetterCase;
            return;
        }
        if (isDirectory) {
            const Index::Listing &listing =
                here != nullptr ? *here->listing : *known(current).listing;
            const auto page =
                std::find_if(std::begin(indexPages), std::end(indexPages),
                             [&listing](std::string_view name) { return listing.hasFile(name); });
            if (page == std::end(indexPages)) {
                target.problem = LinkProblem::NoIndexPage;
                return;
            }
            current.append(*page);
        }
        target.found = true;
    }

    // Resolves every reference of a page into resolved, the target files and
    // fragments into pool.
    void resolvePage(const PageScan &scan, const std::string &absDir, const std::string &absPath,
                     std::vector<Resolved> &resolved, std::string &pool)
    {
        resolved.clear();
        pool.clear();
        const std::string *baseDir = &absDir;
        bool baseExternal = false;
        if (scan.hasBase) {
            const std::string base = referencesDecoded(trimmed(scan.base));
            if (isExternal(base)) {
                baseExternal = true;
            } else if (!base.empty() && base.front() != '#' && base.front() != '?') {
                const std::string path = percentDecoded(base.substr(0, base.find_first_of("?#")));
                m_baseDir = directoryOf(
                    normalPath(path.front() == '/' ? m_root + path.substr(1) : absDir + path));
                baseDir = &m_baseDir;
            }
        }
        // A plain relative path joined to a normal directory is normal as
        // it is: most links need no normalizing.
        normalizePath(*baseDir, m_normal);
        const bool baseNormal = m_normal == *baseDir && baseDir->back() == '/';
        for (const PageReference &reference : scan.references) {
            // Most links hold neither "&" nor "%": they are taken as they are.
            std::string_view link = trimmed(scan.link(reference));
            if (!scan.asciiLinks)
                link = asCharacters(link, scan.encoding, m_wide);
            if (link.find('&') != std::string_view::npos) {
                decodeReferences(link, m_link);
                link = m_link;
            }
            const std::size_t hash = link.find('#');
            const std::string_view beforeHash = link.substr(0, hash);
            const std::string_view local = beforeHash.substr(0, beforeHash.find('?'));
            Resolved &result = resolved.emplace_back();
            if (isExternal(link) || (baseExternal && !local.empty())) {
                result.kind = Resolved::Kind::External;
                continue;
            }
            if (local.empty()) {
                result.kind = Resolved::Kind::Self;
                result.found = true;
                m_target.file.assign(absPath);
            } else {
                std::string_view decoded = local;
                if (local.find('%') != std::string_view::npos) {
                    percentDecode(local, m_decoded);
                    decoded = m_decoded;
                }
                if (decoded.front() == '/')
                    m_full.assign(m_root).append(decoded.substr(1));
                else
                    m_full.assign(*baseDir).append(decoded);
                if (baseNormal && isPlainRelative(decoded)) {
                    locate(m_full, m_target);
                } else {
                    normalizePath(m_full, m_normal);
                    locate(m_normal, m_target);
                }
                result.found = m_target.found;
                result.problem = m_target.problem;
            }
            if (result.found) {
                result.fileStart = pool.size();
                result.fileSize = m_target.file.size();
                pool.append(m_target.file);
            }
            if (hash != std::string::npos) {
                result.fragmentStart = pool.size();
                result.fragmentSize = link.size() - hash - 1;
                pool.append(link.substr(hash + 1));
            }
        }
    }

private:
    static char lowerCase(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }

    // A directory the walk has looked into, named as the walk reached it
    // (the names as listed): its listing, and what a miss in it needs once
    // asked for. The entries of the index never move, so the pointers last.
    struct Known
    {
        std::string dir;
        const Index::Listing *listing = nullptr;
        const Index::Misses *misses = nullptr;
    };

    // The known entry of dir, made from the index when there is none. A
    // page's links mostly lead to a few directories: a handful kept here
    // spares the shared lock and the hash of the whole path for each.
    Known &known(std::string_view dir)
    {
        for (Known &entry : m_known)
            if (entry.listing != nullptr && entry.dir.size() == dir.size() &&
                endsAlike(dir, entry.dir))
                return entry;
        Known &entry = m_known[m_nextKnown];
        m_nextKnown = (m_nextKnown + 1) % m_known.size();
        entry.listing = &m_index.at(dir);
        entry.misses = nullptr;
        entry.dir.assign(dir);
        return entry;
    }

    // The deepest known directory that path begins with, or null.
    Known *knownStart(std::string_view path)
    {
        Known *best = nullptr;
        for (Known &entry : m_known)
            if (entry.listing != nullptr && entry.dir.size() <= path.size() &&
                (best == nullptr || entry.dir.size() > best->dir.size()) &&
                endsAlike(path.substr(0, entry.dir.size()), entry.dir))
                best = &entry;
        return best;
    }

    // Whether a and b, of one size, hold the same bytes. The directories of
    // a site share their start and differ in their last name: its last byte
    // settles most pairs before a comparison of the whole.
    static bool endsAlike(std::string_view a, std::string_view b)
    {
        const std::size_t size = a.size();
        if (size < 2)
            return a == b;
        return a[size - 1] == b[size - 1] && a[size - 2] == b[size - 2] &&
               std::memcmp(a.data(), b.data(), size - 2) == 0;
    }

    Index &m_index;
    const std::string m_root;
    std::array<Known, 8> m_known;
    std::size_t m_nextKnown = 0;
    Target m_target;
    std::string m_key;
    std::string m_link;
    std::string m_wide;
    std::string m_decoded;
    std::string m_full;
    std::string m_normal;
    std::string m_baseDir;
};

// One page of the scope on its way through the workers: read, scanned and
// its references resolved there.
struct LinkChecker::Slot
{
    std::string path;
    std::string name;
    std::string absDir;
    std::string absPath; // absDir and name
    std::shared_ptr<const HeldDirectory> held;
    std::string bytes;
    std::string utf8; // a UTF-16 page's text
    PageScan scan;
    std::vector<Resolved> resolved;
    std::string pool;
    std::size_t resolverIndex = 0;
    bool read = false;
    std::string error;
    // Reached before a stop: a page read ahead after it is dropped.
    bool taken = false;
};

// What a check keeps while it runs, beyond the page being delivered.
struct LinkChecker::State
{
    State(Index &index, std::string root)
        : resolver(index, std::move(root))
    {
    }

    Resolver resolver; // for the calling thread
    CheckOptions options;
    // The page asked about, and the root's index page, absolute and normal.
    std::string wanted;
    std::string rootIndex;
    DeliveredPages delivered;
    // Pages some other page leads to.
    NameSet linked;
    // The pages in order, as the run names them and absolute; for orphans.
    std::vector<std::pair<std::string, std::string>> pages;
    Target target;
    BrokenLink broken;
    std::string fragment;
    // One resolver a slot; a slot is with one thread at a time.
    std::vector<std::unique_ptr<Resolver>> slotResolvers;
};

LinkChecker::LinkChecker(FileServices &files, CheckListener &listener)
    : m_files(files)
    , m_listener(listener)
    , m_index(std::make_unique<Index>(files))
{
}

LinkChecker::~LinkChecker() = default;

void LinkChecker::check(const RunScope &scope, const CheckOptions &options)
{
    std::string root = options.root;
    if (root.empty())
        root = scope.kind != RunScope::Kind::Files ? scope.directory
               : scope.files.empty()               ? std::string("./")
                                                   : directoryOf(absolutePath(scope.files.front()));
    root = absolutePath(root.empty() ? std::string("./") : root);
    if (root.back() != '/')
        root.push_back('/');
    m_state = std::make_unique<State>(*m_index, root);
    State &state = *m_state;
    state.options = options;

    checkPages(scope);

    if (options.findOrphans && !m_report.stopped) {
        state.resolver.locate(root, state.target);
        if (state.target.found)
            state.rootIndex = state.target.file;
        for (const auto &[path, absPath] : state.pages)
            if (absPath != state.rootIndex && !state.linked.contains(absPath))
                m_report.orphans.push_back(path);
    }
    m_state.reset();
}

// The pages are read, scanned and resolved on the workers and delivered on
// the calling thread in listing order, where what needs other pages
// (fragments, orphans, the links to a page) is done.
void LinkChecker::checkPages(const RunScope &scope)
{
    State &state = *m_state;
    if (scope.kind != RunScope::Kind::Files)
        m_index->keepWalkLists();
    if (!state.options.linksTo.empty()) {
        state.wanted = absolutePath(state.options.linksTo);
        if (state.wanted.back() == '/' || m_files.isDirectory(state.wanted)) {
            state.resolver.locate(state.wanted.back() == '/' ? state.wanted : state.wanted + "/",
                                  state.target);
            if (state.target.found)
                state.wanted = state.target.file;
        }
    }

    const unsigned workers = m_files.workers();
    constexpr std::size_t slotsPerWorker = 4;
    for (std::size_t i = 0; i < (workers > 1 ? workers * slotsPerWorker : 1); ++i)
        state.slotResolvers.push_back(std::make_unique<Resolver>(*m_index, state.resolver.root()));
    std::size_t nextSlot = 0;
    StopLatch stop(&m_listener);
    const auto stopped = [&] {
        m_report.stopped = stop();
        return m_report.stopped;
    };
    OrderedPool<Slot> pool(
        workers, slotsPerWorker,
        [this](Slot &slot) {
            slot.read =
                m_files.readFileIn(slot.held.get(), slot.name, slot.path, slot.bytes, slot.error);
            if (!slot.read)
                return;
            scanAsRead(slot.bytes, slot.scan, slot.utf8);
            // A large page's bytes are not kept for the next one.
            if (slot.bytes.capacity() > (std::size_t{4} << 20))
                std::string().swap(slot.bytes);
            slot.absPath.assign(slot.absDir).append(slot.name);
            m_state->slotResolvers[slot.resolverIndex]->resolvePage(
                slot.scan, slot.absDir, slot.absPath, slot.resolved, slot.pool);
        },
        [&](Slot &slot) {
            slot.taken = !stopped();
            if (slot.taken)
                m_listener.fileReached(slot.path);
        },
        [this](Slot &slot) {
            if (!slot.taken)
                return;
            ++m_report.pagesChecked;
            m_listener.pagesCheckedChanged(m_report.pagesChecked);
            if (!slot.read) {
                m_report.failed.push_back({slot.path, slot.error});
                m_listener.fileFailed(m_report.failed.back());
                return;
            }
            deliverPage(slot);
        });
    const auto submit = [&](const std::string &path, const std::string &name,
                            const std::string &absDir,
                            const std::shared_ptr<const HeldDirectory> &held) {
        Slot &slot = pool.next();
        slot.path = path;
        slot.name = name;
        slot.absDir = absDir;
        slot.held = held;
        slot.resolverIndex = nextSlot++ % state.slotResolvers.size();
        pool.submit();
    };

    if (scope.kind == RunScope::Kind::Files) {
        for (const std::string &file : scope.files) {
            if (stopped())
                break;
            const std::string absolute = absolutePath(file);
            const std::string absDir = directoryOf(absolute);
            submit(file, absolute.substr(absDir.size()), absDir, nullptr);
        }
        pool.finish();
        return;
    }

    const std::string absTop = absolutePath(scope.directory);
    const auto absoluteOf = [&](const std::string &dir) {
        return absTop + dir.substr(scope.directory.size());
    };
    std::vector<std::string> names;
    std::string error;
    const auto directory = [&](const std::string &dir) {
        const std::string absDir = absoluteOf(dir);
        if (!m_index->walkFiles(absDir, scope.pattern, names, error)) {
            m_report.failed.push_back({dir, error});
            m_listener.fileFailed(m_report.failed.back());
            return;
        }
        const std::shared_ptr<const HeldDirectory> held =
            names.empty() ? nullptr : m_files.holdDirectory(dir);
        for (const std::string &name : names) {
            if (stopped())
                return;
            submit(dir + name, name, absDir, held);
        }
    };
    directory(scope.directory);
    if (scope.kind == RunScope::Kind::Tree)
        FolderWalk(
            m_files,
            [&](const std::string &dir, std::vector<std::string> &subdirectories,
                std::string &reason) {
                return m_index->walkSubdirectories(absoluteOf(dir), subdirectories, reason);
            },
            scope.directory, directory,
            [this](const std::string &dir, const std::string &reason) {
                m_report.failed.push_back({dir, reason});
                m_listener.fileFailed(m_report.failed.back());
            },
            stopped);
    pool.finish();
}

// The anchors of a page a fragment points into: one delivered already, else
// the page read for them (one of the scope that comes later, or one outside
// it); null when it cannot be read.
const std::vector<std::string> *LinkChecker::anchorsOf(std::string_view absPath)
{
    if (const std::vector<std::string> *known = m_state->delivered.find(absPath))
        return known;
    const PageScan *scan = m_index->otherPage(absPath);
    return scan ? &scan->anchors : nullptr;
}

void LinkChecker::deliverPage(Slot &slot)
{
    const std::string &path = slot.path;
    const std::string &absPath = slot.absPath;
    const PageScan &scan = slot.scan;
    const std::vector<Resolved> &resolved = slot.resolved;
    const std::string &pool = slot.pool;
    State &state = *m_state;
    const CheckOptions &options = state.options;
    // Taken, not copied: an index page may hold thousands.
    state.delivered.add(absPath, slot.scan.anchors);
    slot.scan.anchors.clear();
    if (options.findOrphans)
        state.pages.emplace_back(path, absPath);

    const std::int64_t brokenBefore = m_report.brokenFound;
    bool namedPage = false;
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        const PageReference &reference = scan.references[i];
        const Resolved &result = resolved[i];
        const std::string_view written = scan.link(reference);
        if (result.kind == Resolved::Kind::External) {
            ++m_report.externalFound;
            if (options.listExternal)
                m_report.external.push_back({path, reference.line, std::string(written)});
            continue;
        }
        ++m_report.linksChecked;
        const std::string_view file =
            std::string_view(pool).substr(result.fileStart, result.fileSize);
        const std::string_view fragment =
            std::string_view(pool).substr(result.fragmentStart, result.fragmentSize);
        LinkProblem problem = result.problem;
        bool broken = !result.found;
        if (result.found && !fragment.empty() &&
            !(fragment.size() == 3 && asciiLowered(fragment) == "top") &&
            isPageName(file.substr(file.rfind('/') + 1))) {
            const std::vector<std::string> *anchors = anchorsOf(file);
            if (anchors && !hasAnchor(*anchors, fragment)) {
                percentDecode(fragment, state.fragment);
                if (!hasAnchor(*anchors, state.fragment)) {
                    problem = LinkProblem::NoSuchAnchor;
                    broken = true;
                }
            }
        }
        // A reference with a bad fragment still leads to its page.
        const bool reaches = result.found && result.kind == Resolved::Kind::Local;
        if (reaches && file != absPath && !state.linked.contains(file))
            state.linked.emplace(file);
        if (reaches && file == state.wanted)
            m_report.linksTo.push_back({path, reference.line, std::string(written)});
        if (broken) {
            ++m_report.brokenFound;
            // A page's broken references share its name: copied once.
            if (!namedPage) {
                state.broken.where.page.assign(path);
                state.broken.encoding = scan.encoding;
                namedPage = true;
            }
            state.broken.where.line = reference.line;
            state.broken.where.link.assign(written);
            state.broken.problem = problem;
            m_listener.brokenLinkFound(state.broken);
            if (options.keepBroken)
                m_report.broken.push_back(state.broken);
        }
    }
    m_listener.linksCheckedChanged(m_report.linksChecked);
    if (m_report.brokenFound != brokenBefore)
        m_listener.brokenFoundChanged(m_report.brokenFound);
}

} // namespace engine
