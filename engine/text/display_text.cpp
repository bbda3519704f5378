#include "engine/text/display_text.h"

namespace engine {

namespace {

bool isLoneLineFeed(std::string_view text, std::size_t at)
{
    return text[at] == '\n' && (at == 0 || text[at - 1] != '\r');
}

} // namespace

std::string restoreLoneLineFeeds(std::string_view loaded, std::string_view shown)
{
    // Walks both texts from the start, then from the end; a lone LF in loaded
    // stands for the CR LF the box gives for it.
    std::string head;
    head.reserve(shown.size());
    std::size_t s = 0;
    std::size_t l = 0;
    while (s < shown.size() && l < loaded.size()) {
        if (isLoneLineFeed(loaded, l)) {
            if (shown.substr(s, 2) != "\r\n")
                break;
            head.push_back('\n');
            s += 2;
            ++l;
        } else {
            if (shown[s] != loaded[l])
                break;
            head.push_back(shown[s]);
            ++s;
            ++l;
        }
    }

    std::string tail; // backwards
    std::size_t sEnd = shown.size();
    std::size_t lEnd = loaded.size();
    while (sEnd > s && lEnd > l) {
        if (isLoneLineFeed(loaded, lEnd - 1)) {
            if (sEnd - s < 2 || shown.substr(sEnd - 2, 2) != "\r\n")
                break;
            tail.push_back('\n');
            sEnd -= 2;
            --lEnd;
        } else {
            if (shown[sEnd - 1] != loaded[lEnd - 1])
                break;
            tail.push_back(shown[sEnd - 1]);
            --sEnd;
            --lEnd;
        }
    }

    head.append(shown.substr(s, sEnd - s));
    head.append(tail.rbegin(), tail.rend());
    return head;
}

} // namespace engine
