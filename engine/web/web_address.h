#pragma once

#include "engine/text/encoding.h"

#include <string>
#include <string_view>

// A link of a page as the web check asks for it.
namespace engine::web {

// Whether a link as written names the web: an http: or https: scheme in any
// letter case, or a host ("//host"), which a browser would take with the
// page's scheme. Blanks around it do not count.
bool isWebLink(std::string_view written);

// The address a web link asks for, in the form every page's spelling of it
// comes to, so that one address is asked once: the blanks around it and its
// fragment gone, its character references decoded and its characters in
// UTF-8 (encoding is its page's), scheme and host in lower case, an empty
// path as "/", a default port left out, and the bytes a request line cannot
// carry (blanks, controls, bytes beyond ASCII, quotes, angle brackets) in
// the path and query percent-encoded. A host-only link ("//host/x") takes
// https:. Empty when the link names no host or is not a web link.
std::string fetchableUrl(std::string_view written, const TextEncoding &encoding);

// The host of an absolute address with its port when it gives one, in
// lower case, without user and password: what the limits per host count.
// Empty when url has no "//".
std::string hostOf(std::string_view url);

} // namespace engine::web
