#include "engine/link_check.h"

#include "engine/file_services.h"
#include "engine/folder_walk.h"
#include "engine/ordered_pool.h"
#include "engine/wildcard.h"

#include <algorithm>
#include <filesystem>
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

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        c = lower(c);
    return result;
}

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
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "%20" and the like become their bytes; a "%" not followed by two hex
// digits stays as it is. Into out, which keeps its capacity from call to call.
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

bool isPageName(std::string_view name)
{
    return matchesPattern(name, "*.htm;*.html;*.shtml;*.xhtml");
}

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

// What the check knows of the disk: the listing of each directory it looked
// at, taken once, and the anchors of pages read for a fragment only.
class LinkChecker::Index
{
public:
    explicit Index(FileServices &files)
        : m_files(files)
    {
    }

    struct Listing
    {
        bool filesListed = false;
        bool subdirectoriesListed = false;
        bool lowerMade = false;
        // Whether subdirectories holds the links to directories too; where
        // the file services cannot tell, linkedDirectory asks name by name.
        bool linksKnown = false;
        NameSet files;
        NameSet subdirectories;
        // Lowercase name to a name as listed.
        NameMap<std::string> lowerFiles;
        NameMap<std::string> lowerSubdirectories;
    };

    // Keeps a listing the scope's walk made anyway.
    void keepFiles(const std::string &dir, const std::vector<std::string> &names)
    {
        Listing &listing = at(dir);
        listing.filesListed = true;
        listing.files.insert(names.begin(), names.end());
    }

    Listing &files(std::string_view dir)
    {
        Listing &listing = at(dir);
        if (!listing.filesListed) {
            listing.filesListed = true;
            if (m_files.listFiles(std::string(dir), "*", m_names, m_error))
                listing.files.insert(m_names.begin(), m_names.end());
        }
        return listing;
    }

    // The subdirectories of dir and the links to directories in it.
    Listing &subdirectories(std::string_view dir)
    {
        Listing &listing = files(dir);
        if (!listing.subdirectoriesListed) {
            listing.subdirectoriesListed = true;
            const std::string path(dir);
            if (m_files.listSubdirectories(path, m_names, m_error))
                listing.subdirectories.insert(m_names.begin(), m_names.end());
            listing.linksKnown = m_files.listDirectoryLinks(path, m_names, m_error);
            if (listing.linksKnown)
                listing.subdirectories.insert(m_names.begin(), m_names.end());
        }
        return listing;
    }

    Listing &lower(std::string_view dir)
    {
        Listing &listing = subdirectories(dir);
        if (!listing.lowerMade) {
            listing.lowerMade = true;
            for (const std::string &name : listing.files)
                listing.lowerFiles.emplace(lowered(name), name);
            for (const std::string &name : listing.subdirectories)
                listing.lowerSubdirectories.emplace(lowered(name), name);
        }
        return listing;
    }

    // A directory the listings leave out, a link to one, where the file
    // services cannot list those. Asked of names that are neither files nor
    // directories of their listing, so mostly of missing ones; once a name.
    bool linkedDirectory(std::string_view path)
    {
        const auto known = m_linkedDirectories.find(path);
        if (known != m_linkedDirectories.end())
            return known->second;
        const std::string name(path);
        const bool directory = m_files.isDirectory(name);
        m_linkedDirectories.emplace(name, directory);
        return directory;
    }

    // The anchors of a page outside the scope; null when it cannot be read,
    // and then no fragment is held against it.
    const PageScan *otherPage(const std::string &path)
    {
        auto known = m_otherPages.find(path);
        if (known == m_otherPages.end()) {
            std::unique_ptr<PageScan> scan;
            if (m_files.readFile(path, m_bytes, m_error)) {
                scan = std::make_unique<PageScan>();
                scanPage(m_bytes, *scan);
                scan->references.clear();
                scan->links.clear();
            }
            known = m_otherPages.emplace(path, std::move(scan)).first;
        }
        return known->second.get();
    }

private:
    // Links of one page mostly lead to one directory or two: the last one
    // asked for is at hand without a hash. Entries of the map never move.
    Listing &at(std::string_view dir)
    {
        if (m_last && m_lastDir == dir)
            return *m_last;
        auto found = m_listings.find(dir);
        if (found == m_listings.end())
            found = m_listings.emplace(std::string(dir), Listing()).first;
        m_lastDir.assign(dir);
        m_last = &found->second;
        return found->second;
    }

    FileServices &m_files;
    NameMap<Listing> m_listings;
    std::string m_lastDir;
    Listing *m_last = nullptr;
    NameMap<bool> m_linkedDirectories;
    NameMap<std::unique_ptr<PageScan>> m_otherPages;
    std::vector<std::string> m_names;
    std::string m_error;
    std::string m_bytes;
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

// Resolves references to files through the index. Its buffers keep their
// capacity from reference to reference: a site has hundreds of thousands.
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
    // problem of its own. A directory stands for its first index page.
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
        current.assign(root);
        bool caseDiffers = false;
        bool isDirectory = true;
        std::size_t at = std::min(root.size(), path.size());
        while (at < path.size()) {
            std::size_t slash = path.find('/', at);
            const bool last = slash == std::string_view::npos;
            if (last)
                slash = path.size();
            const std::string_view part = path.substr(at, slash - at);
            at = slash + 1;
            if (last && m_index.files(current).files.count(part) > 0) {
                current.append(part);
                isDirectory = false;
                break;
            }
            Index::Listing &listing = m_index.subdirectories(current);
            if (listing.subdirectories.count(part) > 0) {
                current.append(part).push_back('/');
                continue;
            }
            if (!listing.linksKnown && listing.files.count(part) == 0) {
                const std::size_t size = current.size();
                current.append(part);
                const bool linked = m_index.linkedDirectory(current);
                current.resize(size);
                if (linked) {
                    current.append(part).push_back('/');
                    continue;
                }
            }
            Index::Listing &lower = m_index.lower(current);
            m_key.assign(part);
            for (char &c : m_key)
                c = lowerCase(c);
            if (last) {
                const auto file = lower.lowerFiles.find(m_key);
                if (file != lower.lowerFiles.end()) {
                    caseDiffers = true;
                    current.append(file->second);
                    isDirectory = false;
                    break;
                }
            }
            const auto subdirectory = lower.lowerSubdirectories.find(m_key);
            if (subdirectory == lower.lowerSubdirectories.end())
                return;
            caseDiffers = true;
            current.append(subdirectory->second).push_back('/');
        }
        if (caseDiffers) {
            target.problem = LinkProblem::LetterCase;
            return;
        }
        if (isDirectory) {
            const Index::Listing &listing = m_index.files(current);
            const auto page = std::find_if(
                std::begin(indexPages), std::end(indexPages),
                [&listing](std::string_view name) { return listing.files.count(name) > 0; });
            if (page == std::end(indexPages)) {
                target.problem = LinkProblem::NoIndexPage;
                return;
            }
            current.append(*page);
        }
        target.found = true;
    }

    // A local path as written (query and fragment gone, escapes not yet
    // decoded), from a page whose links start at baseDir.
    void locateLink(std::string_view path, const std::string &baseDir, Target &target)
    {
        percentDecode(path, m_decoded);
        if (m_decoded.front() == '/')
            m_full.assign(m_root).append(std::string_view(m_decoded).substr(1));
        else
            m_full.assign(baseDir).append(m_decoded);
        normalizePath(m_full, m_normal);
        locate(m_normal, target);
    }

private:
    static char lowerCase(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }

    Index &m_index;
    const std::string m_root;
    std::string m_key;
    std::string m_decoded;
    std::string m_full;
    std::string m_normal;
};

namespace {

// One page of the scope on its way through the workers.
struct CheckSlot
{
    std::string path;
    std::string name;
    std::string absDir;
    std::shared_ptr<const HeldDirectory> held;
    std::string bytes;
    PageScan scan;
    bool read = false;
    std::string error;
};

} // namespace

// What a check keeps while it runs: where references start and what they
// found out, beyond the page being resolved.
struct LinkChecker::State
{
    State(Index &index, std::string root)
        : resolver(index, std::move(root))
    {
    }

    Resolver resolver;
    CheckOptions options;
    // The page asked about, and the root's index page, absolute and normal.
    std::string wanted;
    std::string rootIndex;
    // The anchors of the pages resolved so far, by absolute path.
    NameMap<std::vector<std::string>> anchors;
    // Pages some other page leads to.
    NameSet linked;
    // The pages in order: as the run names them and absolute.
    std::vector<std::pair<std::string, std::string>> pages;
    Target target;
    BrokenLink broken;
    std::string link;
    std::string fragment;
};

LinkChecker::LinkChecker(FileServices &files, CheckListener &listener)
    : m_files(files)
    , m_listener(listener)
    , m_index(std::make_unique<Index>(files))
{
}

LinkChecker::~LinkChecker() = default;

void LinkChecker::Check(const RunScope &scope, const CheckOptions &options)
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
    if (!options.linksTo.empty()) {
        state.wanted = absolutePath(options.linksTo);
        if (state.wanted.back() == '/' || m_files.isDirectory(state.wanted)) {
            state.resolver.locate(state.wanted.back() == '/' ? state.wanted : state.wanted + "/",
                                  state.target);
            if (state.target.found)
                state.wanted = state.target.file;
        }
    }
    if (options.findOrphans) {
        state.resolver.locate(root, state.target);
        if (state.target.found)
            state.rootIndex = state.target.file;
    }

    checkPages(scope);

    if (options.findOrphans)
        for (const auto &[path, absPath] : state.pages)
            if (absPath != state.rootIndex && !state.linked.contains(absPath))
                m_report.orphans.push_back(path);
    m_state.reset();
}

// The pages are read and scanned on the workers and resolved on the calling
// thread in listing order, each as it comes, while the workers read on.
void LinkChecker::checkPages(const RunScope &scope)
{
    OrderedPool<CheckSlot> pool(
        m_files.workers(), 4,
        [this](CheckSlot &slot) {
            slot.read =
                m_files.readFileIn(slot.held.get(), slot.name, slot.path, slot.bytes, slot.error);
            if (slot.read)
                scanPage(slot.bytes, slot.scan);
            // A large page's bytes are not kept for the next one.
            if (slot.bytes.capacity() > (std::size_t{4} << 20))
                std::string().swap(slot.bytes);
        },
        [this](CheckSlot &slot) { m_listener.fileReached(slot.path); },
        [this](CheckSlot &slot) {
            ++m_report.pagesChecked;
            m_listener.pagesCheckedChanged(m_report.pagesChecked);
            if (!slot.read) {
                m_report.failed.push_back({slot.path, slot.error});
                m_listener.fileFailed(m_report.failed.back());
                return;
            }
            resolvePage(slot.path, slot.absDir, slot.absDir + slot.name, slot.scan);
        });

    const auto submit = [&](const std::string &path, const std::string &name,
                            const std::string &absDir,
                            const std::shared_ptr<const HeldDirectory> &held) {
        CheckSlot &slot = pool.next();
        slot.path = path;
        slot.name = name;
        slot.absDir = absDir;
        slot.held = held;
        pool.submit();
    };

    if (scope.kind == RunScope::Kind::Files) {
        for (const std::string &file : scope.files) {
            const std::string absolute = absolutePath(file);
            const std::string absDir = directoryOf(absolute);
            submit(file, absolute.substr(absDir.size()), absDir, nullptr);
        }
        pool.finish();
        return;
    }

    const std::string absTop = absolutePath(scope.directory);
    std::vector<std::string> names;
    std::string error;
    const auto directory = [&](const std::string &dir) {
        const std::string absDir = absTop + dir.substr(scope.directory.size());
        if (!m_files.listFiles(dir, "*", names, error)) {
            m_report.failed.push_back({dir, error});
            m_listener.fileFailed(m_report.failed.back());
            return;
        }
        m_index->keepFiles(absDir, names);
        std::shared_ptr<const HeldDirectory> held;
        for (const std::string &name : names) {
            if (!matchesPattern(name, scope.pattern))
                continue;
            if (!held)
                held = m_files.holdDirectory(dir);
            submit(dir + name, name, absDir, held);
        }
    };
    directory(scope.directory);
    if (scope.kind == RunScope::Kind::Tree)
        FolderWalk(m_files, scope.directory, directory,
                   [this](const std::string &dir, const std::string &reason) {
                       m_report.failed.push_back({dir, reason});
                       m_listener.fileFailed(m_report.failed.back());
                   });
    pool.finish();
}

// The anchors of a page a fragment points into: one resolved already, else
// the page read for them (one of the scope that comes later, or one outside
// it); null when it cannot be read.
const std::vector<std::string> *LinkChecker::anchorsOf(const std::string &absPath)
{
    const auto known = m_state->anchors.find(absPath);
    if (known != m_state->anchors.end())
        return &known->second;
    const PageScan *scan = m_index->otherPage(absPath);
    return scan ? &scan->anchors : nullptr;
}

void LinkChecker::resolvePage(const std::string &path, const std::string &absDir,
                              const std::string &absPath, const PageScan &scan)
{
    State &state = *m_state;
    const CheckOptions &options = state.options;
    const std::string &root = state.resolver.root();
    Target &target = state.target;
    std::string &link = state.link;
    state.anchors.emplace(absPath, scan.anchors);
    state.pages.emplace_back(path, absPath);

    const std::int64_t brokenBefore = m_report.brokenFound;
    std::string baseDir = absDir;
    bool baseExternal = false;
    if (scan.hasBase) {
        const std::string base = referencesDecoded(trimmed(scan.base));
        if (isExternal(base)) {
            baseExternal = true;
        } else if (!base.empty() && base.front() != '#' && base.front() != '?') {
            const std::string basePath = percentDecoded(base.substr(0, base.find_first_of("?#")));
            baseDir = directoryOf(normalPath(basePath.front() == '/' ? root + basePath.substr(1)
                                                                     : absDir + basePath));
        }
    }
    for (const PageReference &reference : scan.references) {
        const std::string_view written = scan.link(reference);
        decodeReferences(trimmed(written), link);
        const std::size_t hash = link.find('#');
        const std::string_view beforeHash = std::string_view(link).substr(0, hash);
        const std::string_view local = beforeHash.substr(0, beforeHash.find('?'));
        if (isExternal(link) || (baseExternal && !local.empty())) {
            ++m_report.externalFound;
            if (options.listExternal)
                m_report.external.push_back({path, reference.line, std::string(written)});
            continue;
        }
        ++m_report.linksChecked;
        const std::string_view fragment = hash == std::string::npos
                                              ? std::string_view()
                                              : std::string_view(link).substr(hash + 1);
        if (local.empty()) {
            target.found = true;
            target.problem = LinkProblem::NoSuchFile;
            target.file.assign(absPath);
        } else {
            state.resolver.locateLink(local, baseDir, target);
        }
        if (target.found && !fragment.empty() &&
            !(fragment.size() == 3 && lowered(fragment) == "top") &&
            isPageName(std::string_view(target.file).substr(target.file.rfind('/') + 1))) {
            const std::vector<std::string> *anchors = anchorsOf(target.file);
            if (anchors && !hasAnchor(*anchors, fragment)) {
                percentDecode(fragment, state.fragment);
                if (!hasAnchor(*anchors, state.fragment))
                    target.problem = LinkProblem::NoSuchAnchor;
            }
        }
        // A reference with a bad fragment still leads to its page.
        const bool reaches = target.found && !local.empty();
        if (reaches && target.file != absPath && !state.linked.contains(target.file))
            state.linked.emplace(target.file);
        if (reaches && target.file == state.wanted)
            m_report.linksTo.push_back({path, reference.line, std::string(written)});
        if (!target.found || target.problem == LinkProblem::NoSuchAnchor) {
            ++m_report.brokenFound;
            state.broken.where.page.assign(path);
            state.broken.where.line = reference.line;
            state.broken.where.link.assign(written);
            state.broken.problem = target.problem;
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
