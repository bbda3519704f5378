/*
 * Keeps, for each URL, when it was last checked and where it moved to, and reads and writes that
 * as text. The text is a header line, then one line per answer holding the seconds, a tab, the
 * URL, a tab and the target. parse merges lines into the cache through remember, so the later
 * check of a URL wins. text and save write only the answers that are fresh at the given time,
 * sorted by URL.
 */
#include "engine/web/link_cache.h"

#include "engine/files/file_services.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace engine::web {

namespace {

constexpr std::string_view header = "orvane web cache 1\n";

// Tabs and line ends would break the line format, so remember refuses text that contains them.
bool storable(std::string_view text)
{
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

bool LinkCache::load(FileServices &files, const std::string &path)
{
    std::string bytes;
    std::string error;
    // A file that cannot be read counts as an empty cache rather than damage; only a file that
    // parses badly returns false.
    if (!files.readFile(path, bytes, error))
        return true;
    return parse(bytes);
}

bool LinkCache::parse(std::string_view text)
{
    // Text without the header is accepted only when it is empty.
    if (!text.starts_with(header))
        return text.empty();
    text.remove_prefix(header.size());
    bool whole = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            // A last line without its line end was cut off.
            whole = false;
            break;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t tab = line.find('\t');
        const std::size_t secondTab =
            tab == std::string_view::npos ? tab : line.find('\t', tab + 1);
        std::int64_t seconds = 0;
        const auto [numberEnd, problem] = std::from_chars(line.data(), line.data() + tab, seconds);
        // A line needs exactly two tabs, a whole number before the first and a non-empty URL
        // between them. A bad line is skipped and the load is reported as not whole, while every
        // good line is still kept.
        if (secondTab == std::string_view::npos || problem != std::errc() ||
            numberEnd != line.data() + tab || secondTab == tab + 1 ||
            line.find('\t', secondTab + 1) != std::string_view::npos) {
            whole = false;
            continue;
        }
        remember(std::string(line.substr(tab + 1, secondTab - tab - 1)),
                 {seconds, std::string(line.substr(secondTab + 1))});
    }
    return whole;
}

const CachedAnswer *LinkCache::fresh(const std::string &url, std::int64_t now,
                                     std::int64_t maxAge) const
{
    const auto found = m_answers.find(url);
    if (found == m_answers.end())
        return nullptr;
    const std::int64_t age = now - found->second.checkedAt;
    // The age must lie between 0 and maxAge inclusive: an answer checked at 100 with maxAge 60
    // stays fresh through 160, and a check time after now is never fresh.
    return age >= 0 && age <= maxAge ? &found->second : nullptr;
}

void LinkCache::remember(const std::string &url, CachedAnswer answer)
{
    if (url.empty() || !storable(url) || !storable(answer.movedTo))
        return;
    CachedAnswer &kept = m_answers[url];
    // An equal time replaces the kept answer, so when two answers for one URL tie, the one
    // remembered last wins.
    if (answer.checkedAt >= kept.checkedAt)
        kept = std::move(answer);
}

std::string LinkCache::text(std::int64_t now, std::int64_t maxAge) const
{
    // In address order, so that two saves of one cache write the same bytes.
    std::vector<const std::pair<const std::string, CachedAnswer> *> entries;
    for (const auto &entry : m_answers)
        if (fresh(entry.first, now, maxAge))
            entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto *a, const auto *b) { return a->first < b->first; });
    std::string out(header);
    for (const auto *entry : entries) {
        out.append(std::to_string(entry->second.checkedAt))
            .append("\t")
            .append(entry->first)
            .append("\t")
            .append(entry->second.movedTo)
            .append("\n");
    }
    return out;
}

bool LinkCache::save(FileServices &files, const std::string &path, std::int64_t now,
                     std::int64_t maxAge, std::string &error) const
{
    // Answers that are no longer fresh are left out of the file, so each save drops them.
    return files.writeFile(path, text(now, maxAge), error);
}

} // namespace engine::web
