#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace engine::web {

// The wait a Retry-After header asks for: a number of seconds, or an HTTP
// date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday,
// 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994") less now. A date
// already past asks for no wait. Nothing when the value is neither, as a
// header some server garbled.
std::optional<std::chrono::seconds> retryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now);

} // namespace engine::web
