#pragma once

// The credit block of the summary messages and About windows. No real person
// or site: the maker is fictional and its domain reserved for examples.
namespace platform::credits {
inline constexpr const char *webAddress = "www.quillmoor.example";
inline constexpr const char *authorName = "the Orvane team";
inline constexpr const char *authorEmail = "orvane@quillmoor.example";
} // namespace platform::credits
