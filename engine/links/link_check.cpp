#include "engine/links/link_check.h"

#include "engine/files/file_services.h"
#include "engine/links/link_resolver.h"
#include "engine/links/site_index.h"
#include "engine/links/url_text.h"
#include "engine/runs/scope_walk.h"
#include "engine/text/ascii.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <utility>

namespace engine {

using links::directoryOf;
using links::NameHash;
using links::NameSet;
using links::normalPath;
using links::percentDecode;
using links::Resolved;
using links::Resolver;
using links::scanAsRead;
using links::SiteIndex;
using links::Target;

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

// One page of the scope on its way through the workers: read, scanned and
// its references resolved there.
struct LinkChecker::Slot
{
    std::string path;
    std::string name;
    std::string absDir;
    std::string absPath; // absDir and name
    std::string bytes;
    std::string utf8; // a UTF-16 page's text
    PageScan scan;
    std::vector<Resolved> resolved;
    std::string pool;
    // One resolver a slot, made by the first worker that takes the slot; a
    // slot is with one thread at a time.
    std::unique_ptr<Resolver> resolver;
    bool read = false;
    std::string error;
};

// What a check keeps while it runs, beyond the page being delivered.
struct LinkChecker::State
{
    State(SiteIndex &index, std::string root)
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
    LinkReference external;
    std::string fragment;
};

LinkChecker::LinkChecker(FileServices &files, CheckListener &listener)
    : m_files(files)
    , m_listener(listener)
    , m_index(std::make_unique<SiteIndex>(files))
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

    // An empty pattern takes every page; the walk lists through the index,
    // so that a directory is listed once for the walk and the links.
    const std::string absTop =
        scope.kind != RunScope::Kind::Files ? absolutePath(scope.directory) : std::string();
    const auto absoluteOf = [&](const std::string &dir) {
        return absTop + dir.substr(scope.directory.size());
    };
    WalkRules rules;
    rules.workers = m_files.workers();
    rules.askPattern = false;
    rules.holdDirectories = true;
    rules.listFiles = [&](const std::string &dir, const std::string &pattern,
                          std::vector<std::string> &names, std::string &error) {
        return m_index->walkFiles(absoluteOf(dir), pattern, names, error);
    };
    rules.listSubdirectories = [&](const std::string &dir, std::vector<std::string> &names,
                                   std::string &error) {
        return m_index->walkSubdirectories(absoluteOf(dir), names, error);
    };
    ScopeWalk<Slot>::Steps steps;
    steps.work = [&](const WalkedFile &file, Slot &slot) {
        slot.path.assign(file.path);
        if (file.dir.empty()) {
            const std::string absolute = absolutePath(file.path);
            slot.absDir = directoryOf(absolute);
            slot.name = absolute.substr(slot.absDir.size());
        } else {
            slot.absDir = absoluteOf(file.dir);
            slot.name.assign(file.name);
        }
        slot.read =
            m_files.readFileIn(file.held.get(), slot.name, slot.path, slot.bytes, slot.error);
        if (!slot.read)
            return;
        scanAsRead(slot.bytes, slot.scan, slot.utf8);
        // A large page's bytes are not kept for the next one.
        if (slot.bytes.capacity() > (std::size_t{4} << 20))
            std::string().swap(slot.bytes);
        slot.absPath.assign(slot.absDir).append(slot.name);
        if (!slot.resolver)
            slot.resolver = std::make_unique<Resolver>(*m_index, state.resolver.root());
        slot.resolver->resolvePage(slot.scan, slot.absDir, slot.absPath, slot.resolved, slot.pool);
    };
    steps.deliver = [this](const WalkedFile &, Slot &slot) {
        ++m_report.pagesChecked;
        m_listener.pagesCheckedChanged(m_report.pagesChecked);
        if (!slot.read) {
            m_report.failed.push_back({slot.path, slot.error});
            m_listener.fileFailed(m_report.failed.back());
            return;
        }
        deliverPage(slot);
    };
    steps.directoryFailed = [this](const FileFailure &failure) {
        m_report.failed.push_back(failure);
        m_listener.fileFailed(m_report.failed.back());
    };
    WalkState walkState(&m_listener, m_report.stopped);
    ScopeWalk<Slot> pages(m_files, walkState, std::move(rules), std::move(steps));
    pages.scope(scope);
    pages.finish();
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
            state.external.page.assign(path);
            state.external.line = reference.line;
            state.external.link.assign(written);
            m_listener.externalLinkFound(state.external, scan.encoding);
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
