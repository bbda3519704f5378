/*
 * Keeps what a link check learns of a site's files: each directory's listing, read once through
 * the file services and then shared under a reader-writer lock, the lower-cased names that explain
 * a miss, the lists a walk over the directories takes once, and the scans of pages other than the
 * one being checked. Listings and misses are built without the lock and entered with try_emplace,
 * so the first entry made for a directory is the one that lasts.
 */
#include "engine/links/site_index.h"

#include "engine/files/wildcard.h"
#include "engine/text/ascii.h"
#include "engine/text/encoding.h"

#include <mutex>

namespace engine::links {

void scanAsRead(std::string &bytes, PageScan &scan, std::string &utf8)
{
    // A UTF-16 byte order mark, FF FE or FE FF, has the page turned into UTF-8 before the scan.
    // The flag passed is true for FE FF. If the conversion fails, the bytes are scanned as read.
    const std::string_view head = std::string_view(bytes).substr(0, 2);
    if ((head == "\xFF\xFE" || head == "\xFE\xFF") &&
        utf16ToUtf8(std::string_view(bytes).substr(2), head[0] == '\xFE', utf8))
        bytes.swap(utf8);
    scanPage(bytes, scan);
    // The encoding is decided only when a link holds a byte beyond ASCII. An all-ASCII page keeps
    // a default TextEncoding.
    scan.asciiLinks = isAscii(scan.links);
    scan.encoding = scan.asciiLinks
                        ? TextEncoding()
                        : decideEncoding(bytes, true, true, defaultFallbackEncoding, false);
}

const SiteIndex::Listing &SiteIndex::at(std::string_view dir)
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
    // Only a thread whose listing was entered keeps the walk lists. A thread that lost the race
    // would otherwise overwrite lists that a walk may already have taken.
    if (made && m_keepWalkLists)
        keepForWalk(path, entries);
    return found->second;
}

bool SiteIndex::walkFiles(const std::string &dir, const std::string &pattern,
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
    // The names are moved out and the list is emptied. A second call for the same directory
    // returns no files.
    for (std::string &name : walk.files)
        if (matchesPattern(name, pattern))
            names.push_back(std::move(name));
    walk.files = std::vector<std::string>();
    return true;
}

bool SiteIndex::walkSubdirectories(const std::string &dir, std::vector<std::string> &names,
                                   std::string &error)
{
    at(dir);
    const std::unique_lock<std::shared_mutex> lock(m_mutex);
    WalkLists &walk = walkListsOf(dir);
    const bool listed = walk.subdirectoriesListed;
    names = std::move(walk.subdirectories);
    if (!listed)
        error = walk.subdirectoriesError;
    // Dropping the entry ends the walk's use of this directory. A later walkFiles on it would list
    // the directory again, so files are taken before subdirectories.
    m_walkLists.erase(dir);
    return listed;
}

const SiteIndex::Misses &SiteIndex::misses(std::string_view dir, const Listing &listing)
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
    // Files are entered first, then directories, and the listed links after both.
    for (const Entry kind : {Entry::File, Entry::Directory})
        for (const auto &[name, entry] : listing.entries)
            if (entry == kind)
                misses.lower.emplace(asciiLowered(name), std::make_pair(&name, kind));
    for (const std::string &name : misses.links)
        misses.lower.emplace(asciiLowered(name), std::make_pair(&name, Entry::Directory));
    const std::unique_lock<std::shared_mutex> lock(m_mutex);
    // If another thread entered this directory first, its misses are returned and this copy is
    // dropped.
    return m_misses.try_emplace(std::string(dir), std::move(misses)).first->second;
}

bool SiteIndex::linkedDirectory(std::string_view path)
{
    // The unique lock is held across the isDirectory call. A path seen once, whether found to be a
    // directory or not, is answered from the map after that.
    const std::unique_lock<std::shared_mutex> lock(m_mutex);
    const auto known = m_linkedDirectories.find(path);
    if (known != m_linkedDirectories.end())
        return known->second;
    const std::string name(path);
    const bool directory = m_files.isDirectory(name);
    m_linkedDirectories.emplace(name, directory);
    return directory;
}

const PageScan *SiteIndex::otherPage(std::string_view path)
{
    auto known = m_otherPages.find(path);
    if (known == m_otherPages.end()) {
        std::unique_ptr<PageScan> scan;
        // A page that cannot be read is stored as null, so it is not read again.
        if (m_files.readFile(std::string(path), m_bytes, m_pageError)) {
            scan = std::make_unique<PageScan>();
            scanAsRead(m_bytes, *scan, m_utf8);
            // Only the anchors and the base are kept for the fragment checks. The references and
            // their bytes are freed.
            scan->references.clear();
            scan->links.clear();
        }
        known = m_otherPages.emplace(std::string(path), std::move(scan)).first;
    }
    return known->second.get();
}

void SiteIndex::keepForWalk(const std::string &dir, FileServices::DirectoryEntries &entries)
{
    WalkLists &walk = m_walkLists[dir];
    walk.files = std::move(entries.files);
    walk.subdirectories = std::move(entries.subdirectories);
    walk.filesListed = entries.filesListed;
    walk.subdirectoriesListed = entries.subdirectoriesListed;
    walk.filesError = std::move(entries.filesError);
    walk.subdirectoriesError = std::move(entries.subdirectoriesError);
}

SiteIndex::WalkLists &SiteIndex::walkListsOf(const std::string &dir)
{
    // A directory without walk lists, because at found its listing already made or the lists were
    // taken, is listed again here.
    auto found = m_walkLists.find(dir);
    if (found == m_walkLists.end()) {
        FileServices::DirectoryEntries entries;
        m_files.listDirectory(dir, entries);
        keepForWalk(dir, entries);
        found = m_walkLists.find(dir);
    }
    return found->second;
}

} // namespace engine::links
