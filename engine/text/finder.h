#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// The one finder of literal text: replacement and search both find their
// text through it.
namespace engine {

namespace finding {

constexpr std::array<unsigned char, 256> makeFoldTable()
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return table;
}
constexpr std::array<unsigned char, 256> foldTable = makeFoldTable();

inline bool isLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

// A rough guess of how often a byte turns up in web pages, so that the finder
// probes the needle's two rarest bytes ("x" and "d" of "oldtext", not "t"):
// fewer false candidates to compare in full.
inline int commonness(unsigned char b, bool folded)
{
    static constexpr std::string_view letters = "etaoinsrhldcumfpgwybvkxjqz";
    if (b >= 'a' && b <= 'z')
        return 220 - 8 * static_cast<int>(letters.find(static_cast<char>(b)));
    if (b >= 'A' && b <= 'Z')
        return commonness(static_cast<unsigned char>(b + ('a' - 'A')), folded) / (folded ? 1 : 4);
    if (b == ' ')
        return 255;
    if (std::string_view("<>/\"=").find(static_cast<char>(b)) != std::string_view::npos)
        return 200;
    if (b == '\r' || b == '\n')
        return 150;
    if (b >= '0' && b <= '9')
        return 100;
    if (std::string_view(".,-:;_#'()&\t").find(static_cast<char>(b)) != std::string_view::npos)
        return 90;
    if (b >= 0x80)
        return 10;
    return b < 0x20 ? 5 : 40;
}

} // namespace finding

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANE_WIDE_SEARCH 1
#endif

// Finds a needle in bytes, exactly or with A-Z folded. Candidates come from
// comparing two of the needle's bytes, its rarest, at 16 or 32 positions at
// once; only those are compared in full, so ordinary text costs a few
// instructions per 32 bytes. Folding needs no table on that path: with the
// needle folded, a letter matches a byte whose value ORed with 0x20 equals
// it, which is exactly its two cases; any other byte must be equal.
class Finder
{
public:
    Finder(std::string_view needle, bool foldCase)
        : m_needle(needle)
        , m_fold(foldCase)
    {
        if (m_fold) {
            for (char &c : m_needle)
                c = static_cast<char>(finding::foldTable[static_cast<unsigned char>(c)]);
        }
        const auto rarer = [this](std::size_t a, std::size_t b) {
            return finding::commonness(static_cast<unsigned char>(m_needle[a]), m_fold) <
                   finding::commonness(static_cast<unsigned char>(m_needle[b]), m_fold);
        };
        for (std::size_t k = 1; k < m_needle.size(); ++k) {
            if (rarer(k, m_probe1)) {
                m_probe2 = m_probe1;
                m_probe1 = k;
            } else if (m_probe2 == m_probe1 || rarer(k, m_probe2)) {
                m_probe2 = k;
            }
        }
        if (!m_needle.empty()) {
            m_mask1 = m_fold && finding::isLowerLetter(m_needle[m_probe1]) ? 0x20 : 0;
            m_mask2 = m_fold && finding::isLowerLetter(m_needle[m_probe2]) ? 0x20 : 0;
        }
#if defined(ORVANE_WIDE_SEARCH)
        m_avx2 = __builtin_cpu_supports("avx2");
#endif
    }

    // The needle as found: with letter case ignored, its ASCII letters in
    // lower case.
    const std::string &needle() const
    {
        return m_needle;
    }
    bool folding() const
    {
        return m_fold;
    }

    // First position >= from where the needle occurs in hay, or npos.
    std::size_t find(std::string_view hay, std::size_t from) const
    {
        const std::size_t m = m_needle.size();
        const std::size_t n = hay.size();
        if (n < m || from > n - m)
            return std::string_view::npos;
        const char *h = hay.data();
        std::size_t i = from;
#if defined(ORVANE_WIDE_SEARCH)
        if (m_avx2) {
            const std::size_t at = findAvx2(h, i, n);
            if (at != std::string_view::npos)
                return at;
        }
#endif
#if defined(__SSE2__)
        const __m128i byte1 = _mm_set1_epi8(m_needle[m_probe1]);
        const __m128i byte2 = _mm_set1_epi8(m_needle[m_probe2]);
        const __m128i mask1 = _mm_set1_epi8(static_cast<char>(m_mask1));
        const __m128i mask2 = _mm_set1_epi8(static_cast<char>(m_mask2));
        for (; i + 15 + m <= n; i += 16) {
            const __m128i at1 = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m_probe1)), mask1);
            const __m128i at2 = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m_probe2)), mask2);
            auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(at1, byte1), _mm_cmpeq_epi8(at2, byte2))));
            while (candidates != 0) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates));
                if (matchesAt(h + at))
                    return at;
                candidates &= candidates - 1;
            }
        }
#endif
        for (; i + m <= n; ++i) {
            if (matchesAt(h + i))
                return i;
        }
        return std::string_view::npos;
    }

private:
#if defined(ORVANE_WIDE_SEARCH)
    // The same as the 16-byte loop of find, 32 bytes at a time where the
    // processor can; leaves i where the narrower loops go on.
    __attribute__((target("avx2"))) std::size_t findAvx2(const char *h, std::size_t &i,
                                                         std::size_t n) const
    {
        const std::size_t m = m_needle.size();
        const __m256i byte1 = _mm256_set1_epi8(m_needle[m_probe1]);
        const __m256i byte2 = _mm256_set1_epi8(m_needle[m_probe2]);
        const __m256i mask1 = _mm256_set1_epi8(static_cast<char>(m_mask1));
        const __m256i mask2 = _mm256_set1_epi8(static_cast<char>(m_mask2));
        for (; i + 31 + m <= n; i += 32) {
            const __m256i at1 = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i + m_probe1)), mask1);
            const __m256i at2 = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i + m_probe2)), mask2);
            auto candidates = static_cast<unsigned>(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(at1, byte1), _mm256_cmpeq_epi8(at2, byte2))));
            while (candidates != 0) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates));
                if (matchesAt(h + at))
                    return at;
                candidates &= candidates - 1;
            }
        }
        return std::string_view::npos;
    }
#endif

    bool matchesAt(const char *p) const
    {
        if (!m_fold)
            return std::memcmp(p, m_needle.data(), m_needle.size()) == 0;
        for (std::size_t k = 0; k < m_needle.size(); ++k) {
            if (finding::foldTable[static_cast<unsigned char>(p[k])] !=
                static_cast<unsigned char>(m_needle[k]))
                return false;
        }
        return true;
    }

    std::string m_needle;
    bool m_fold;
    // Offsets in the needle of the two bytes compared first.
    std::size_t m_probe1 = 0;
    std::size_t m_probe2 = 0;
    unsigned char m_mask1 = 0;
    unsigned char m_mask2 = 0;
    bool m_avx2 = false;
};

} // namespace engine
