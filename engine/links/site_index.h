#pragma once

#include "engine/files/file_services.h"
#include "engine/links/page_scan.h"

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace engine::links {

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

// Scans a page as a browser reads its links: a UTF-16 page (told by its byte
// order mark) as UTF-8, its line ends kept, so its lines count the same;
// and when a reference holds a byte beyond ASCII, the page's encoding is
// decided, so that the reference is taken as the characters it stands for.
// utf8 is scratch.
void scanAsRead(std::string &bytes, PageScan &scan, std::string &utf8);

// What the check knows of the disk: the listing of each directory a link
// leads to or the walk of the scope enters, taken when first asked for and
// kept, by whichever thread asks first; the walk goes on meanwhile, as the
// map's does, and takes its lists of a directory from the same listing.
class SiteIndex
{
public:
    explicit SiteIndex(FileServices &files)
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
    const Listing &at(std::string_view dir);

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
                   std::vector<std::string> &names, std::string &error);
    bool walkSubdirectories(const std::string &dir, std::vector<std::string> &names,
                            std::string &error);

    // Any thread; listing is at(dir).
    const Misses &misses(std::string_view dir, const Listing &listing);

    // A directory the listings leave out, a link to one, where the file
    // services cannot list those; once a name. Any thread.
    bool linkedDirectory(std::string_view path);

    // The anchors of a page no page before it was resolved of; null when it
    // cannot be read, and then no fragment is held against it. The calling
    // thread only.
    const PageScan *otherPage(std::string_view path);

private:
    // The lists of a listing of dir, for the walk; under the lock.
    void keepForWalk(const std::string &dir, FileServices::DirectoryEntries &entries);

    // The walk's lists of dir, listed again if the walk asks twice; under
    // the lock alone.
    WalkLists &walkListsOf(const std::string &dir);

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

} // namespace engine::links
