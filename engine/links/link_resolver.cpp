/*
 * Resolves a scanned page's links to files under a site root, using the directory listings of a
 * SiteIndex. resolvePage settles the base directory, decodes entities and percent escapes, and
 * calls locate, which walks the path one part at a time. A small ring of Known entries keeps
 * recent directories with their listings and misses. Found files and fragments share one pool, and
 * each result holds offsets into it.
 */
#include "engine/links/link_resolver.h"

#include "engine/links/url_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace engine::links {

namespace {

constexpr std::string_view indexPages[] = {"index.htm", "index.html", "default.htm"};

} // namespace

void Resolver::locate(std::string_view path, Target &target)
{
    // Until the walk reaches its end, the answer is a missing file; every early return below keeps
    // it.
    target.found = false;
    target.problem = LinkProblem::NoSuchFile;
    const std::string_view root = m_root;
    // The root written without its trailing slash also counts as inside the root.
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
        const SiteIndex::Listing &listing = *here->listing;
        const auto entry = listing.entries.find(part);
        if (entry != listing.entries.end()) {
            if (entry->second == SiteIndex::Entry::Directory) {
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
        const SiteIndex::Misses &misses = *here->misses;
        bool linked = false;
        // An unlisted name may still be a directory that links point at. When the misses hold no
        // such set, the index is asked about current plus part, and current is cut back after.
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
        // A name that differs only in letter case is followed to its real entry, so the rest of
        // the path is still checked: a missing deeper part still gives NoSuchFile, not LetterCase.
        m_key.assign(part);
        for (char &c : m_key)
            c = lowerCase(c);
        const auto other = misses.lower.find(m_key);
        if (other == misses.lower.end())
            return;
        caseDiffers = true;
        current.append(*other->second.first);
        if (other->second.second == SiteIndex::Entry::Directory) {
            current.push_back('/');
            here = nullptr;
            continue;
        }
        if (!last)
            return;
        isDirectory = false;
        break;
    }
    // target.file holds the path as spelled in the listings here, but found stays false.
    if (caseDiffers) {
        target.problem = LinkProblem::LetterCase;
        return;
    }
    // A path ending in a directory resolves to its first index page in the order of indexPages:
    // "/s/docs/" holding index.html and default.htm gives "/s/docs/index.html".
    if (isDirectory) {
        const SiteIndex::Listing &listing =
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

void Resolver::resolvePage(const PageScan &scan, const std::string &absDir,
                           const std::string &absPath, std::vector<Resolved> &resolved,
                           std::string &pool)
{
    resolved.clear();
    pool.clear();
    const std::string *baseDir = &absDir;
    bool baseExternal = false;
    // An empty base, or one that is only a fragment or query, leaves absDir as the base. Any other
    // local base is made absolute and cut to its directory.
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
    // Only a base that is already normal and ends in a slash lets plain relative links skip
    // normalizing below.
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
        // Under an external base every link with a path is external too, but a bare "#x" or "?q"
        // still points into this page.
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
        // Offsets are used rather than views, since later appends may move the pool's bytes.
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

Resolver::Known &Resolver::known(std::string_view dir)
{
    // A hit needs the same size and the same bytes; empty slots have no listing and are skipped.
    for (Known &entry : m_known)
        if (entry.listing != nullptr && entry.dir.size() == dir.size() && endsAlike(dir, entry.dir))
            return entry;
    // On a miss the slots are reused in turn. The misses are dropped because they belong to the
    // directory the slot held before.
    Known &entry = m_known[m_nextKnown];
    m_nextKnown = (m_nextKnown + 1) % m_known.size();
    entry.listing = &m_index.at(dir);
    entry.misses = nullptr;
    entry.dir.assign(dir);
    return entry;
}

Resolver::Known *Resolver::knownStart(std::string_view path)
{
    Known *best = nullptr;
    for (Known &entry : m_known)
        if (entry.listing != nullptr && entry.dir.size() <= path.size() &&
            (best == nullptr || entry.dir.size() > best->dir.size()) &&
            endsAlike(path.substr(0, entry.dir.size()), entry.dir))
            best = &entry;
    return best;
}

// Callers pass views of equal size. The last two bytes are compared first, because paths under one
// root share their front and tend to differ near the end.
bool Resolver::endsAlike(std::string_view a, std::string_view b)
{
    const std::size_t size = a.size();
    if (size < 2)
        return a == b;
    return a[size - 1] == b[size - 1] && a[size - 2] == b[size - 2] &&
           std::memcmp(a.data(), b.data(), size - 2) == 0;
}

} // namespace engine::links
