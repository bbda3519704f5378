#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The lines of a link map as bytes, "fullPath: linkText" each, in large
// pieces that never move: adding a line costs a copy of its bytes and
// nothing per line besides. The index that finds a line by its number is
// built only as far as a line is asked for, which a view does for the lines
// in sight.
class HeldLines
{
public:
    struct Line
    {
        std::string_view path;
        std::string_view link;
        // "fullPath: linkText", without a line end.
        std::string_view bytes;
    };

    HeldLines();
    ~HeldLines();
    HeldLines(const HeldLines &) = delete;
    HeldLines &operator=(const HeldLines &) = delete;

    void add(std::string_view fullPath, std::string_view linkText);
    std::int64_t count() const { return m_count; }
    Line at(std::int64_t number) const;
    // The line with the most bytes, the widest as a rule; count() must not be 0.
    Line longest() const { return read(m_longest); }

    // Calls visit(line) for every line in order.
    template <typename Visit> void forEach(Visit visit) const
    {
        for (const Piece &piece : m_pieces)
            for (std::size_t at = 0; at < piece.used;) {
                const Line line = read(piece.bytes.get() + at);
                visit(line);
                at += recordSize(line);
            }
    }

private:
    struct Free
    {
        void operator()(char *bytes) const;
    };
    struct Piece
    {
        std::unique_ptr<char, Free> bytes;
        std::size_t size;
        std::size_t used;
    };

    static Line read(const char *record);
    static std::size_t recordSize(const Line &line);

    std::vector<Piece> m_pieces;
    std::int64_t m_count = 0;
    const char *m_longest = nullptr;
    std::size_t m_longestSize = 0;
    // Where each line found so far starts, and where the search goes on.
    mutable std::vector<const char *> m_index;
    mutable std::size_t m_indexPiece = 0;
    mutable std::size_t m_indexAt = 0;
};
