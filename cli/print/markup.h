#pragma once

#include <string>
#include <string_view>

// Names and texts put into formats that take only UTF-8 characters (XML,
// SARIF's strings and URIs), where JSON's {"bytes": ...} has no place.
namespace cli {

// bytes with each byte that is not part of valid UTF-8 as U+FFFD.
std::string lossyUtf8(std::string_view bytes);

// bytes as XML 1.0 character data or an attribute value: lossy UTF-8, the
// five special characters as references, and the controls XML 1.0 forbids
// as U+FFFD.
std::string xmlText(std::string_view bytes);

// A path as the path of a URI: every byte but the unreserved ones and "/"
// percent-encoded, so that any name makes a valid URI reference.
std::string uriPath(std::string_view path);

} // namespace cli
