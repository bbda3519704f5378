/*
 * Turns a Retry-After header value into a wait. Blanks and tabs are trimmed first. A run of digits
 * is read as seconds. Anything else is read as an HTTP date, which is split into parts, each part
 * recognised by its shape, then made a system_clock time and compared with now. The helpers each
 * check or read one part, and httpDate gives nothing as soon as a part does not fit, so a garbled
 * value yields nullopt.
 */
#include "engine/web/retry_after.h"

#include "engine/text/ascii.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace engine::web {

namespace {

// An empty view is not a number, so an empty part or header never reads as zero.
bool isDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Called only on digit runs short enough for an int (at most nine digits), so the outcome of
// from_chars is not checked.
int numberOf(std::string_view digits)
{
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Matches a three-letter month in any case, giving 1 to 12. Any other word, such as a weekday or
// "GMT", gives 0, and httpDate passes it over.
int monthOf(std::string_view name)
{
    static constexpr std::array<std::string_view, 12> months = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lowered = asciiLowered(name);
    for (std::size_t i = 0; i < months.size(); ++i)
        if (lowered == months[i])
            return static_cast<int>(i) + 1;
    return 0;
}

// "08:49:37" into seconds of the day; -1 when it is not a time.
int secondsOfDay(std::string_view text)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return -1;
    const std::string_view parts[] = {text.substr(0, 2), text.substr(3, 2), text.substr(6, 2)};
    for (const std::string_view part : parts)
        if (!isDigits(part))
            return -1;
    const int hours = numberOf(parts[0]);
    const int minutes = numberOf(parts[1]);
    const int seconds = numberOf(parts[2]);
    // A second of 60 is let through for a leap second.
    if (hours > 23 || minutes > 59 || seconds > 60)
        return -1;
    return hours * 3600 + minutes * 60 + seconds;
}

std::optional<std::chrono::system_clock::time_point> httpDate(std::string_view value)
{
    // The three forms share their parts, only their order and separators
    // differ: taken apart at blanks, commas and dashes, each part is known by
    // its shape.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs to i == size so that the last part is flushed. A separator right after another
    // gives no empty part, since i > start fails. "Sun, 06 Nov 1994 08:49:37 GMT" splits into Sun,
    // 06, Nov, 1994, 08:49:37, GMT.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == ' ' || value[i] == ',' || value[i] == '-') {
            if (i > start)
                parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    int day = 0;
    int month = 0;
    int year = -1;
    int time = -1;
    for (const std::string_view part : parts) {
        if (part.find(':') != std::string_view::npos) {
            time = secondsOfDay(part);
            if (time < 0)
                return std::nullopt;
        } else if (isDigits(part)) {
            // The first number of one or two digits is the day, and the next of two or four digits
            // is the year. In "Sun Nov  6 08:49:37 1994" the 6 comes before 1994. A third number,
            // or one of three digits, fails.
            if (day == 0 && part.size() <= 2)
                day = numberOf(part);
            else if (year < 0 && (part.size() == 2 || part.size() == 4))
                year = numberOf(part);
            else
                return std::nullopt;
        } else if (const int found = monthOf(part)) {
            month = found;
        }
    }
    if (day == 0 || month == 0 || year < 0 || time < 0)
        return std::nullopt;
    // Two-digit years pivot at 70: 94 becomes 1994, 05 becomes 2005.
    if (year < 100)
        year += year < 70 ? 2000 : 1900;
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Rejects days the month lacks, such as 31 Feb.
    if (!date.ok())
        return std::nullopt;
    // The time is taken as UTC; the zone word is never read.
    return std::chrono::sys_days(date) + std::chrono::seconds(time);
}

} // namespace

std::optional<std::chrono::seconds> retryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (isDigits(value)) {
        // Beyond any wait a check would take; kept from overflowing.
        if (value.size() > 9)
            return std::chrono::seconds(999999999);
        return std::chrono::seconds(numberOf(value));
    }
    const auto date = httpDate(value);
    if (!date)
        return std::nullopt;
    if (*date <= now)
        return std::chrono::seconds(0);
    // Rounded up so the wait is never shorter than asked: 1.2 s left becomes 2 s.
    return std::chrono::ceil<std::chrono::seconds>(*date - now);
}

} // namespace engine::web
