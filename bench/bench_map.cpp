/*
 * Times a link-map run for the map-dir and map-tree commands, over one directory or over that
 * directory and then its tree. The three counters go to the LinkMapper at its construction and are
 * printed after the run. A listener appends each map line to a string in the same way the window
 * builds its map. With --out that string is written to a file. The JSON line is printed whenever
 * the arguments were accepted, even if the write failed.
 */
#include "bench/bench_commands.h"

#include "engine/link_extraction.h"
#include "platform/posix_file_services.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// map-dir|map-tree DIR PATTERN [--out FILE]
int mapCommand(int argc, char **argv, bool tree)
{
    // argv starts after the subcommand's name, so only DIR PATTERN (argc 2) or DIR PATTERN --out
    // FILE (argc 4) is accepted; anything else returns 2 before any work.
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--out") == 0))
        return 2;
    const std::string directory = benchDirectory(argv[0]);
    const std::string pattern = argv[1];
    platform::PosixFileServices files;
    std::int64_t searched = 0;
    std::int64_t withLinks = 0;
    std::int64_t links = 0;
    // The map as the window holds it, so that the engine alone pays for it too.
    class MapText : public engine::MapListener
    {
    public:
        std::string map;
        void mapLineAppended(std::string_view fullPath, std::string_view linkText) override
        {
            engine::appendMapLine(map, fullPath, linkText);
        }
    } text;

    const Clock::time_point started = Clock::now();
    engine::LinkMapper mapper(files, {searched, withLinks, links}, text);
    mapper.MapDirectory(directory, pattern);
    // The tree run comes after the directory run, and both add to the same counters and the same
    // map.
    if (tree)
        mapper.MapTree(directory, pattern);
    // The clock stops before the map is written, so the --out write is not in the seconds.
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    int code = 0;
    if (argc == 4) {
        // As Save As writes an unedited map: its bytes and one more CR LF.
        text.map.append("\r\n");
        std::string error;
        if (!files.writeFile(argv[3], text.map, error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", argv[3], error.c_str());
            // A failed write sets exit code 1 but does not stop the JSON line below from being
            // printed.
            code = 1;
        }
    }
    std::printf("{\"searched\":%lld,\"with_links\":%lld,\"links\":%lld,\"seconds\":%.6f}\n",
                static_cast<long long>(searched), static_cast<long long>(withLinks),
                static_cast<long long>(links), seconds);
    return code;
}

} // namespace

int mapDirCommand(int argc, char **argv)
{
    return mapCommand(argc, argv, false);
}

int mapTreeCommand(int argc, char **argv)
{
    return mapCommand(argc, argv, true);
}
