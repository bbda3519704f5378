/*
 * Brings a link as written to the one address a request asks, and reads the host back from such an
 * address. fetchableUrl trims the link, decodes it and converts it to UTF-8 through the links
 * helpers, then drops the fragment. It splits off the scheme, the authority (user info and host)
 * and the rest. Scheme and host are lowered and a default port is dropped, and only the rest goes
 * through appendEncoded. hostOf takes the authority of the result apart the same way, so the
 * per-host limits of the web check key on it.
 */
#include "engine/web/web_address.h"

#include "engine/links/url_text.h"
#include "engine/text/ascii.h"

namespace engine::web {

namespace {

// Only text is lowered, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (asciiLower(text[i]) != prefix[i])
            return false;
    return true;
}

// The bytes a request line takes as they are; a "%" stays, since the link
// may already be percent-encoded.
bool keptAsIs(unsigned char c)
{
    // Controls, the space, DEL and every byte from 0x80 up are encoded, as are the listed
    // punctuation marks.
    if (c <= 0x20 || c >= 0x7F)
        return false;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return false;
    default:
        return true;
    }
}

// Each byte not kept becomes "%" and two upper-case hex digits, so a space gives "%20" and a '"'
// gives "%22".
void appendEncoded(std::string &out, std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (keptAsIs(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
}

} // namespace

bool isWebLink(std::string_view written)
{
    const std::string_view link = links::trimmed(written);
    // A leading "//" is a host-only link, which takes the page's scheme.
    return startsWithNoCase(link, "http:") || startsWithNoCase(link, "https:") ||
           link.substr(0, 2) == "//";
}

std::string fetchableUrl(std::string_view written, const TextEncoding &encoding)
{
    if (!isWebLink(written))
        return std::string();
    std::string decoded;
    links::decodeReferences(links::trimmed(written), decoded);
    std::string characters;
    std::string_view link = links::asCharacters(decoded, encoding, characters);
    // With no '#', find gives npos and substr keeps the whole link.
    link = link.substr(0, link.find('#'));

    std::string scheme = "https";
    if (link.substr(0, 2) != "//") {
        // isWebLink has seen "http:" or "https:" at the front, so the first colon ends the scheme.
        const std::size_t colon = link.find(':');
        scheme = asciiLowered(link.substr(0, colon));
        link.remove_prefix(colon + 1);
    }
    // "http:/x" and "http:x" name no host: a browser would guess one, a
    // check should not.
    if (link.substr(0, 2) != "//")
        return std::string();
    link.remove_prefix(2);
    // The authority ends at the first '/' or '?'; rest starts with that character, or is empty.
    const std::size_t authorityEnd = link.find_first_of("/?");
    std::string_view authority = link.substr(0, authorityEnd);
    const std::string_view rest =
        authorityEnd == std::string_view::npos ? std::string_view() : link.substr(authorityEnd);
    // The last '@' is taken, so an '@' inside the password still leaves the host after it.
    const std::size_t at = authority.rfind('@');
    const std::string_view userInfo =
        at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
    std::string host =
        asciiLowered(at == std::string_view::npos ? authority : authority.substr(at + 1));
    const std::string defaultPort = scheme == "http" ? ":80" : ":443";
    if (host.ends_with(defaultPort))
        host.resize(host.size() - defaultPort.size());
    if (host.empty() || host.front() == ':')
        return std::string();
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '\\')
            return std::string();

    std::string url = scheme + "://";
    url.append(userInfo);
    url.append(host);
    if (rest.empty() || rest.front() == '?')
        url.push_back('/');
    appendEncoded(url, rest);
    return url;
}

std::string hostOf(std::string_view url)
{
    // The first "//" is the one after the scheme, in the form fetchableUrl builds.
    const std::size_t slashes = url.find("//");
    if (slashes == std::string_view::npos)
        return std::string();
    std::string_view authority = url.substr(slashes + 2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return asciiLowered(authority);
}

} // namespace engine::web
