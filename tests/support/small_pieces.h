#pragma once

#include "tests/support/faulty_file_services.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

// Hands every file to the reader in pieces of a few bytes, so that what lies
// across two pieces is exercised (the real services read 256 KiB at a time).
class SmallPieces : public FaultyFileServices
{
public:
    SmallPieces(engine::FileServices &real, std::size_t size)
        : FaultyFileServices(real)
        , m_size(size)
    {
    }

    bool readChunks(const std::string &path, const std::function<bool(std::string_view)> &sink,
                    std::string &error) override
    {
        return FaultyFileServices::readChunks(
            path,
            [&](std::string_view piece) {
                for (std::size_t at = 0; at < piece.size(); at += m_size) {
                    if (!sink(piece.substr(at, m_size)))
                        return false;
                }
                return true;
            },
            error);
    }

private:
    std::size_t m_size;
};

} // namespace testsupport
