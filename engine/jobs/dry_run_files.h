#pragma once

#include "engine/jobs/forwarding_files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine::jobs {

// The file system as a replacement run sees it, with every rewrite refused
// at its end instead of done: the run itself decides what would change and
// counts it (ReplaceRun::tellRewritten), so a dry run can never disagree
// with a real one about which files and how many occurrences. Files are
// opened (and locked) for reading as in a real run, but no temporary file is
// made. A rewrite the file services would refuse before making anything (a
// read-only file, a directory that takes no new file) fails here too, as the
// rewrite itself tells it; a failure that only the writing or the final
// rename would meet cannot show.
class DryRunFiles : public ForwardingFiles
{
public:
    // keepNewContent: each rewrite's new content is kept as the run writes
    // it, until the next commit, for takeNewContent.
    explicit DryRunFiles(FileServices &files, bool keepNewContent = false);

    // The new content of the file last committed: its first kept bytes are
    // the file's own, tail follows them. Empty unless kept.
    struct NewContent
    {
        std::uint64_t kept = 0;
        std::string tail;
    };
    NewContent takeNewContent() { return std::move(m_newContent); }

    bool rewriteFile(const std::string &path, std::string_view bytes, std::string &error) override;
    bool writeFile(const std::string &path, std::string_view bytes, std::string &error) override;
    std::unique_ptr<RewriteBatch> startRewrites(const std::string &top) override;

private:
    class Batch;
    class Rewrite;

    bool m_keepNewContent;
    NewContent m_newContent;
};

} // namespace engine::jobs
