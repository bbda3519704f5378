#pragma once

#include "cli/forwarding_files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The file system as a replacement run sees it, with every rewrite noted
// instead of done: the run itself decides what would change, so a dry run
// can never disagree with a real one about which files and how many
// occurrences. A rewrite that the file services would refuse (a read-only
// file, a directory where no temporary file can be made) fails here too,
// with the same reason.
class DryRunFiles : public ForwardingFiles
{
public:
    DryRunFiles(engine::FileServices &files, std::string oldText, std::string newText);

    struct Change
    {
        std::string path;
        std::int64_t hits = 0;
    };
    // The files a real run would rewrite, in the order it would.
    const std::vector<Change> &changes() const { return m_changes; }

    bool readFile(const std::string &path, std::string &bytes, std::string &error) override;
    bool rewriteFile(const std::string &path, std::string_view bytes, std::string &error) override;
    bool writeFile(const std::string &path, std::string_view bytes, std::string &error) override;

private:
    std::string m_oldText;
    std::string m_newText;
    // The last file read, whose occurrences a rewrite of it counts.
    std::string m_lastPath;
    std::string m_lastBytes;
    std::string m_scratch;
    std::vector<Change> m_changes;
};

} // namespace cli
