#include "tools/held_lines.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A line's record: the sizes of its path and link text, then its bytes.
constexpr std::size_t headerSize = 2 * sizeof(std::size_t);
// Pieces as large as a huge page, and aligned to one: a map of hundreds of
// thousands of lines fills tens of megabytes during a run, and faulting them
// in a small page at a time costs more than copying them.
constexpr std::size_t pieceSize = std::size_t{2} << 20;

} // namespace

void HeldLines::Free::operator()(char *bytes) const
{
    std::free(bytes);
}

HeldLines::HeldLines() = default;
HeldLines::~HeldLines() = default;

void HeldLines::add(std::string_view fullPath, std::string_view linkText)
{
    const std::size_t size = headerSize + fullPath.size() + 2 + linkText.size();
    if (m_pieces.empty() || m_pieces.back().size - m_pieces.back().used < size) {
        const std::size_t bytes =
            (std::max(size, pieceSize) + pieceSize - 1) / pieceSize * pieceSize;
        char *const piece = static_cast<char *>(std::aligned_alloc(pieceSize, bytes));
        if (piece == nullptr)
            throw std::bad_alloc();
        // Advice only: where huge pages are off, small pages serve.
        madvise(piece, bytes, MADV_HUGEPAGE);
        m_pieces.push_back({std::unique_ptr<char, Free>(piece), bytes, 0});
    }
    Piece &piece = m_pieces.back();
    char *const record = piece.bytes.get() + piece.used;
    const std::size_t sizes[2] = {fullPath.size(), linkText.size()};
    std::memcpy(record, sizes, headerSize);
    char *out = record + headerSize;
    std::memcpy(out, fullPath.data(), fullPath.size());
    out += fullPath.size();
    // A record is counted bytes, never a C string: no terminating NUL.
    std::memcpy(out, ": ", 2); // NOLINT(bugprone-not-null-terminated-result)
    std::memcpy(out + 2, linkText.data(), linkText.size());
    piece.used += size;
    if (size > m_longestSize) {
        m_longestSize = size;
        m_longest = record;
    }
    ++m_count;
}

HeldLines::Line HeldLines::at(std::int64_t number) const
{
    const auto wanted = static_cast<std::size_t>(number);
    while (m_index.size() <= wanted) {
        const Piece &piece = m_pieces[m_indexPiece];
        const char *const record = piece.bytes.get() + m_indexAt;
        m_index.push_back(record);
        m_indexAt += recordSize(read(record));
        if (m_indexAt == piece.used) {
            ++m_indexPiece;
            m_indexAt = 0;
        }
    }
    return read(m_index[wanted]);
}

HeldLines::Line HeldLines::read(const char *record)
{
    std::size_t sizes[2];
    std::memcpy(sizes, record, headerSize);
    const char *const bytes = record + headerSize;
    return {{bytes, sizes[0]}, {bytes + sizes[0] + 2, sizes[1]}, {bytes, sizes[0] + 2 + sizes[1]}};
}

std::size_t HeldLines::recordSize(const Line &line)
{
    return headerSize + line.bytes.size();
}
