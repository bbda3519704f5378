#pragma once

#include "cli/forwarding_files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The file system as a replacement run sees it, with every rewrite noted
// instead of done: the run itself decides what would change, so a dry run
// can never disagree with a real one about which files and how many
// occurrences. Files are opened (and locked) for reading as in a real run,
// but no temporary file is made. A rewrite the file services would refuse
// (a read-only file, a directory that takes no temporary file) fails here
// too, with the same reason; a failure that only the final rename would
// meet cannot show.
class DryRunFiles : public ForwardingFiles
{
public:
    DryRunFiles(engine::FileServices &files, std::string oldText);

    struct Change
    {
        std::string path;
        std::int64_t hits = 0;
    };
    // The files a real run would rewrite, in the order it would.
    const std::vector<Change> &changes() const { return m_changes; }

    bool rewriteFile(const std::string &path, std::string_view bytes, std::string &error) override;
    bool writeFile(const std::string &path, std::string_view bytes, std::string &error) override;
    std::unique_ptr<engine::RewriteBatch> startRewrites(const std::string &top) override;

private:
    class Batch;
    class Rewrite;

    std::string m_oldText;
    std::vector<Change> m_changes;
};

} // namespace cli
