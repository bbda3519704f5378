/*
 * Turns raw bytes into JSON values from which a script can get the same bytes back. bytesJson asks
 * isValidUtf8 whether the bytes can stand as a JSON string. If they cannot, it wraps their base64
 * in an object under "bytes". The list form decides for each item on its own, so one array can mix
 * strings and objects.
 */
#include "cli/print/json_bytes.h"

namespace cli {

bool isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = [&bytes](std::size_t at) {
            return static_cast<unsigned char>(bytes[at]);
        };
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        // Only the second byte's range depends on the lead. Later bytes only need the continuation
        // form checked in the loop below.
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        // Leads 0xC0 and 0xC1 fall to the final else: they could only start overlong two-byte
        // forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            if (lead == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            return false;
        }
        // The length test comes first so that byte() never reads past the end; e.g. a lone 0xE2 as
        // the last byte fails here.
        if (bytes.size() - i < length || byte(i + 1) < low || byte(i + 1) > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::string base64(std::string_view bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Whole groups of three bytes each make four digits; e.g. 5 bytes give one group here and
    // leave 2 for the padded tail.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        text += digits[group >> 18];
        text += digits[(group >> 12) & 63];
        text += digits[(group >> 6) & 63];
        text += digits[group & 63];
    }
    if (i < bytes.size()) {
        // One leftover byte gives two digits and "=="; two leftover bytes give three digits and
        // "=".
        const bool two = i + 1 < bytes.size();
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                               (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        text += digits[group >> 18];
        text += digits[(group >> 12) & 63];
        text += two ? digits[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

nlohmann::json bytesJson(std::string_view bytes)
{
    if (isValidUtf8(bytes))
        return std::string(bytes);
    return {{"bytes", base64(bytes)}};
}

nlohmann::json bytesJson(const std::vector<std::string> &list)
{
    nlohmann::json array = nlohmann::json::array();
    for (const std::string &item : list)
        array.push_back(bytesJson(item));
    return array;
}

} // namespace cli
