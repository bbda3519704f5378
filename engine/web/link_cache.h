#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine {
class FileServices;
}

namespace engine::web {

// An address that answered, as the cache keeps it.
struct CachedAnswer
{
    std::int64_t checkedAt = 0; // seconds since the epoch
    // Where a permanent redirect led; empty when the address answered itself.
    std::string movedTo;
};

// The addresses that answered in earlier checks, so that a check run again
// soon asks only what failed or is new. Failures are never kept: a site that
// was down is asked again. The file is text, a line an address:
//   orvane web cache 1
//   SECONDS<TAB>URL<TAB>MOVED-TO
// A file that does not start so is not taken at all, and a damaged line is
// passed over; either way the next save writes the file whole again.
class LinkCache
{
public:
    // Reads path through files. A missing or unreadable file is an empty
    // cache, and so is one that is not a cache: a broken cache is not worth
    // stopping a check for. False when a file was read but was not whole.
    bool load(FileServices &files, const std::string &path);
    // Takes the entries of text, as load does with a file's bytes.
    bool parse(std::string_view text);

    // url's answer when it is at most maxAge seconds old at now; null
    // otherwise. An answer dated after now (a clock set back) is not fresh.
    const CachedAnswer *fresh(const std::string &url, std::int64_t now, std::int64_t maxAge) const;

    // Keeps url's answer, over an older one.
    void remember(const std::string &url, CachedAnswer answer);

    // The entries still fresh at now, in the file's form.
    std::string text(std::int64_t now, std::int64_t maxAge) const;

    // Writes text() to path through files, which puts a temporary file in
    // place by a rename, so a check cut short leaves the old cache or the
    // new one, never half of one. False with error when it could not.
    bool save(FileServices &files, const std::string &path, std::int64_t now, std::int64_t maxAge,
              std::string &error) const;

    std::size_t size() const { return m_answers.size(); }

private:
    std::unordered_map<std::string, CachedAnswer> m_answers;
};

} // namespace engine::web
