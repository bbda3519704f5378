#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The version of orvane-cli's JSON objects, in each as "version". It grows
// when a field changes meaning or form; new fields alone do not change it.
constexpr int jsonFormatVersion = 1;

// Names and texts are bytes, JSON strings are UTF-8: bytes that are valid
// UTF-8 go in as a string, any others as {"bytes": BASE64} of every byte,
// so a script gets back the very name, not one with U+FFFD in it.
nlohmann::json bytesJson(std::string_view bytes);
nlohmann::json bytesJson(const std::vector<std::string> &list);

// Whether bytes are UTF-8 as JSON takes it: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// RFC 4648 base64, with padding.
std::string base64(std::string_view bytes);

} // namespace cli
