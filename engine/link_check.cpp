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
// digits stays as it is.
std::string percentDecoded(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            result.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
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
// kin, "&#38;", "&#x26;". Others stay as written.
std::string referencesDecoded(std::string_view text)
{
    if (text.find('&') == std::string_view::npos)
        return std::string(text);
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string result;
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
    return result;
}

// "." and ".." taken out of an absolute path, and doubled separators; a
// ".." at the top stays at the top. Ends in "/" when path names a directory
// by its form (a final "/", "." or "..").
std::string normalPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    bool directory = false;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(i, slash - i);
        directory = part.empty() || part == "." || part == "..";
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = slash + 1;
    }
    std::string result = "/";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        result.append(parts[k]);
        if (k + 1 < parts.size() || directory)
            result.push_back('/');
    }
    return result;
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
        std::unordered_set<std::string> files;
        std::unordered_set<std::string> subdirectories;
        // Lowercase name to a name as listed.
        std::unordered_map<std::string, std::string> lowerFiles;
        std::unordered_map<std::string, std::string> lowerSubdirectories;
    };

    // Keeps a listing the scope's walk made anyway.
    void keepFiles(const std::string &dir, const std::vector<std::string> &names)
    {
        Listing &listing = m_listings[dir];
        listing.filesListed = true;
        listing.files.insert(names.begin(), names.end());
    }

    Listing &files(const std::string &dir)
    {
        Listing &listing = m_listings[dir];
        if (!listing.filesListed) {
            listing.filesListed = true;
            if (m_files.listFiles(dir, "*", m_names, m_error))
                listing.files.insert(m_names.begin(), m_names.end());
        }
        return listing;
    }

    Listing &subdirectories(const std::string &dir)
    {
        Listing &listing = files(dir);
        if (!listing.subdirectoriesListed) {
            listing.subdirectoriesListed = true;
            if (m_files.listSubdirectories(dir, m_names, m_error))
                listing.subdirectories.insert(m_names.begin(), m_names.end());
        }
        return listing;
    }

    Listing &lower(const std::string &dir)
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

    // A directory the listings leave out: a link to one.
    bool linkedDirectory(const std::string &path)
    {
        const auto known = m_linkedDirectories.find(path);
        if (known != m_linkedDirectories.end())
            return known->second;
        const bool directory = m_files.isDirectory(path);
        m_linkedDirectories.emplace(path, directory);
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
            }
            known = m_otherPages.emplace(path, std::move(scan)).first;
        }
        return known->second.get();
    }

private:
    FileServices &m_files;
    std::unordered_map<std::string, Listing> m_listings;
    std::unordered_map<std::string, bool> m_linkedDirectories;
    std::unordered_map<std::string, std::unique_ptr<PageScan>> m_otherPages;
    std::vector<std::string> m_names;
    std::string m_error;
    std::string m_bytes;
};

struct LinkChecker::Page
{
    std::string path;    // as the run names it
    std::string absPath; // normal, for matching targets
    std::string absDir;
    PageScan scan;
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

LinkChecker::LinkChecker(FileServices &files, CheckListener &listener)
    : m_files(files)
    , m_listener(listener)
    , m_index(std::make_unique<Index>(files))
{
}

LinkChecker::~LinkChecker() = default;

void LinkChecker::Check(const RunScope &scope, const CheckOptions &options)
{
    readPages(scope);
    CheckOptions resolved = options;
    if (resolved.root.empty())
        resolved.root = scope.kind == RunScope::Kind::Files ? std::string() : scope.directory;
    if (resolved.root.empty() && !m_pages.empty())
        resolved.root = directoryOf(m_pages.front().path);
    resolveAll(resolved);
}

void LinkChecker::readPages(const RunScope &scope)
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
            Page page;
            page.path = slot.path;
            page.absDir = slot.absDir;
            page.absPath = slot.absDir + slot.name;
            page.scan = std::move(slot.scan);
            slot.scan = PageScan();
            m_pages.push_back(std::move(page));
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

namespace {

// Where a local reference leads: a file, or why not.
struct Target
{
    bool found = false;
    LinkProblem problem = LinkProblem::NoSuchFile;
    std::string file; // absolute, normal
};

} // namespace

void LinkChecker::resolveAll(const CheckOptions &options)
{
    Index &index = *m_index;
    std::string root = absolutePath(options.root.empty() ? std::string("./") : options.root);
    if (root.back() != '/')
        root.push_back('/');

    std::unordered_map<std::string_view, const Page *> pageAt;
    pageAt.reserve(m_pages.size());
    for (const Page &page : m_pages)
        pageAt.emplace(page.absPath, &page);

    // The file path leads to, looked up in the listings from the root down;
    // a name found only in another letter case is a problem of its own.
    const auto locate = [&](const std::string &path) {
        Target target;
        if (path.compare(0, root.size(), root) != 0 && path + "/" != root) {
            target.problem = LinkProblem::OutsideRoot;
            return target;
        }
        std::string current = root;
        bool caseDiffers = false;
        bool isDirectory = true;
        std::size_t at = std::min(root.size(), path.size());
        while (at < path.size()) {
            std::size_t slash = path.find('/', at);
            const bool last = slash == std::string::npos;
            if (last)
                slash = path.size();
            const std::string part = path.substr(at, slash - at);
            at = slash + 1;
            if (last) {
                Index::Listing &listing = index.files(current);
                if (listing.files.count(part) > 0) {
                    current += part;
                    isDirectory = false;
                    break;
                }
            }
            Index::Listing &listing = index.subdirectories(current);
            if (listing.subdirectories.count(part) > 0 ||
                (listing.files.count(part) == 0 && index.linkedDirectory(current + part))) {
                current += part + "/";
                continue;
            }
            Index::Listing &lower = index.lower(current);
            const std::string key = lowered(part);
            if (last) {
                const auto file = lower.lowerFiles.find(key);
                if (file != lower.lowerFiles.end()) {
                    caseDiffers = true;
                    current += file->second;
                    isDirectory = false;
                    break;
                }
            }
            const auto subdirectory = lower.lowerSubdirectories.find(key);
            if (subdirectory == lower.lowerSubdirectories.end())
                return target;
            caseDiffers = true;
            current += subdirectory->second + "/";
        }
        if (caseDiffers) {
            target.problem = LinkProblem::LetterCase;
            return target;
        }
        if (isDirectory) {
            Index::Listing &listing = index.files(current);
            const auto page = std::find_if(std::begin(indexPages), std::end(indexPages),
                                           [&listing](std::string_view name) {
                                               return listing.files.count(std::string(name)) > 0;
                                           });
            if (page == std::end(indexPages)) {
                target.problem = LinkProblem::NoIndexPage;
                return target;
            }
            current.append(*page);
        }
        target.found = true;
        target.file = std::move(current);
        return target;
    };

    std::string wanted;
    if (!options.linksTo.empty()) {
        wanted = absolutePath(options.linksTo);
        if (wanted.back() == '/' || m_files.isDirectory(wanted)) {
            const Target target = locate(wanted.back() == '/' ? wanted : wanted + "/");
            if (target.found)
                wanted = target.file;
        }
    }
    std::string rootIndex;
    if (options.findOrphans) {
        const Target target = locate(root);
        if (target.found)
            rootIndex = target.file;
    }
    std::unordered_set<std::string> linked;

    for (const Page &page : m_pages) {
        m_listener.fileReached(page.path);
        const std::size_t brokenBefore = m_report.broken.size();
        std::string baseDir = page.absDir;
        bool baseExternal = false;
        if (page.scan.hasBase) {
            const std::string base = referencesDecoded(trimmed(page.scan.base));
            if (isExternal(base)) {
                baseExternal = true;
            } else if (!base.empty() && base.front() != '#' && base.front() != '?') {
                const std::string path = percentDecoded(base.substr(0, base.find_first_of("?#")));
                baseDir = directoryOf(
                    normalPath(path.front() == '/' ? root + path.substr(1) : page.absDir + path));
            }
        }
        for (const PageReference &reference : page.scan.references) {
            const std::string link = referencesDecoded(trimmed(reference.link));
            const std::size_t hash = link.find('#');
            const std::string_view beforeHash = std::string_view(link).substr(0, hash);
            const std::string path(beforeHash.substr(0, beforeHash.find('?')));
            const bool external = isExternal(link) || (baseExternal && !path.empty());
            if (external) {
                ++m_report.externalFound;
                if (options.listExternal)
                    m_report.external.push_back({page.path, reference.line, reference.link});
                continue;
            }
            ++m_report.linksChecked;
            const std::string fragment =
                hash == std::string::npos ? std::string() : link.substr(hash + 1);
            Target target;
            if (path.empty()) {
                target.found = true;
                target.file = page.absPath;
            } else {
                const std::string decoded = percentDecoded(path);
                target = locate(normalPath(decoded.front() == '/' ? root + decoded.substr(1)
                                                                  : baseDir + decoded));
            }
            if (target.found && !fragment.empty() && lowered(fragment) != "top" &&
                isPageName(target.file.substr(target.file.rfind('/') + 1))) {
                const auto inScope = pageAt.find(target.file);
                const PageScan *scan =
                    inScope != pageAt.end() ? &inScope->second->scan : index.otherPage(target.file);
                if (scan && !scan->hasAnchor(fragment) &&
                    !scan->hasAnchor(percentDecoded(fragment)))
                    target.problem = LinkProblem::NoSuchAnchor;
            }
            // A reference with a bad fragment still leads to its page.
            const bool reaches = target.found && !path.empty();
            if (reaches && target.file != page.absPath)
                linked.insert(target.file);
            if (reaches && target.file == wanted)
                m_report.linksTo.push_back({page.path, reference.line, reference.link});
            if (!target.found || target.problem == LinkProblem::NoSuchAnchor) {
                m_report.broken.push_back(
                    {{page.path, reference.line, reference.link}, target.problem});
                m_listener.brokenLinkFound(m_report.broken.back());
            }
        }
        m_listener.linksCheckedChanged(m_report.linksChecked);
        if (m_report.broken.size() != brokenBefore)
            m_listener.brokenFoundChanged(static_cast<std::int64_t>(m_report.broken.size()));
    }

    if (options.findOrphans)
        for (const Page &page : m_pages)
            if (page.absPath != rootIndex && linked.count(page.absPath) == 0)
                m_report.orphans.push_back(page.path);
}

} // namespace engine
