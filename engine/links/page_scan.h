#pragma once

#include "engine/text/encoding.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A reference of a page to another file, as written in the page: the
// attribute's value, quotes gone, kept in PageScan::links.
struct PageReference
{
    std::int64_t line = 0; // 1-based, of the value's first byte
    std::size_t start = 0;
    std::size_t size = 0;
};

// What a link check needs of one page: its references in document order,
// the names a fragment may point at, and its base.
struct PageScan
{
    std::vector<PageReference> references;
    // The references' bytes one after the other: one buffer for a page, not
    // one string for each of its links.
    std::string links;
    // Values of every id attribute and of the name attribute of "a" tags,
    // sorted, duplicates removed.
    std::vector<std::string> anchors;
    // The href of the first "base" tag that has one.
    std::string base;
    bool hasBase = false;
    // The page's encoding, as far as its links need it: decided (from a byte
    // order mark or a declaration) only when a reference holds a byte beyond
    // ASCII; then asciiLinks is false. Set by the reader (link_check).
    TextEncoding encoding;
    bool asciiLinks = true;

    void clear();
    bool hasAnchor(std::string_view name) const;
    std::string_view link(const PageReference &reference) const
    {
        return std::string_view(links).substr(reference.start, reference.size);
    }
};

// Scans a page's bytes as HTML's tokenizer reads tags: names of tags and
// attributes in any letter case, values double-quoted, single-quoted or
// unquoted, blanks around "=", a repeated attribute taken at its first
// occurrence. Comments, doctypes and processing instructions are skipped, and
// so is the text of script, style, textarea and title elements, where "<" opens
// no tag. A tag cut off by the end of the file counts for nothing, as in a
// browser. Collects the href of a, area and link, the src of img, script,
// iframe, frame, embed, source, audio and video, each URL of the srcset of
// img and source, the anchors and the base. Line ends are LF, CR LF or a lone
// CR. Replaces what scan held.
void scanPage(std::string_view html, PageScan &scan);

} // namespace engine
