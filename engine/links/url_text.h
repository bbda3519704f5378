#pragma once

#include "engine/text/encoding.h"

#include <string>
#include <string_view>

// A link's text as the check reads it: the blanks around it, its scheme, its
// escapes and character references, and the normal form of the path it
// names.
namespace engine::links {

// A URL in an attribute loses the blanks around it, as a browser takes it.
std::string_view trimmed(std::string_view text);

// A scheme ("http:", "MAILTO:", "data:", any other) or a host ("//host"):
// nothing on this disk.
bool isExternal(std::string_view link);

// A reference's bytes as the characters its page means, in UTF-8: as they
// are when the page is UTF-8 and they are valid UTF-8; else decoded from the
// page's encoding, windows-1252 for a page that declares none. A browser
// asks for the path of a link as UTF-8, whatever its page's encoding.
std::string_view asCharacters(std::string_view link, const TextEncoding &encoding,
                              std::string &out);

// "%20" and the like become their bytes; a "%" not followed by two hex
// digits stays as it is. Into out, which keeps its capacity from call to call.
void percentDecode(std::string_view text, std::string &out);
std::string percentDecoded(std::string_view text);

// The character references an attribute value may hold: "&amp;" and its
// kin, "&#38;", "&#x26;". Others stay as written. Into result.
void decodeReferences(std::string_view text, std::string &result);
std::string referencesDecoded(std::string_view text);

// "." and ".." taken out of an absolute path, and doubled separators; a
// ".." at the top stays at the top. Ends in "/" when path names a directory
// by its form (a final "/", "." or ".."). Into out.
void normalizePath(std::string_view path, std::string &out);
std::string normalPath(std::string_view path);

// Whether path is relative and holds no part that normalizing changes: no
// ".", no "..", no empty one but after a final "/".
bool isPlainRelative(std::string_view path);

// The directory of path, its final "/" kept; empty when path holds none.
std::string directoryOf(const std::string &path);

} // namespace engine::links
