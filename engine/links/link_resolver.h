#pragma once

#include "engine/links/link_check.h"
#include "engine/links/page_scan.h"
#include "engine/links/site_index.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::links {

// Where a local reference leads: a file, or why not.
struct Target
{
    bool found = false;
    LinkProblem problem = LinkProblem::NoSuchFile;
    std::string file; // absolute, normal
};

// What a worker found out of one reference of a page.
struct Resolved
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
class Resolver
{
public:
    Resolver(SiteIndex &index, std::string root)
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
    void locate(std::string_view path, Target &target);

    // Resolves every reference of a page into resolved, the target files and
    // fragments into pool.
    void resolvePage(const PageScan &scan, const std::string &absDir, const std::string &absPath,
                     std::vector<Resolved> &resolved, std::string &pool);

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
        const SiteIndex::Listing *listing = nullptr;
        const SiteIndex::Misses *misses = nullptr;
    };

    // The known entry of dir, made from the index when there is none. A
    // page's links mostly lead to a few directories: a handful kept here
    // spares the shared lock and the hash of the whole path for each.
    Known &known(std::string_view dir);

    // The deepest known directory that path begins with, or null.
    Known *knownStart(std::string_view path);

    // Whether a and b, of one size, hold the same bytes. The directories of
    // a site share their start and differ in their last name: its last byte
    // settles most pairs before a comparison of the whole.
    static bool endsAlike(std::string_view a, std::string_view b);

    SiteIndex &m_index;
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

} // namespace engine::links
