#include "engine/jobs/dry_run_files.h"

#include "engine/replace.h"

namespace engine::jobs {

// A file opened for real, for reading only: its occurrences are counted as
// it is read, so that they can be reported when the run would commit it.
// The count follows the run's own line rules, piece by piece, so nothing of
// the file is held beyond a piece.
class DryRunFiles::Rewrite : public FileRewrite
{
public:
    // The count does not depend on the new text; with the old one in its
    // place no occurrence adds to the scratch output.
    Rewrite(std::unique_ptr<FileRewrite> file, std::string path, const std::string &oldText)
        : m_file(std::move(file))
        , m_path(std::move(path))
        , m_counter(oldText, oldText)
    {
    }
    bool read(char *buffer, std::size_t size, std::size_t &got, std::string &error) override
    {
        if (!m_file->read(buffer, size, got, error))
            return false;
        m_unsettled.append(buffer, got);
        std::size_t done = 0;
        for (;;) {
            m_scratch.clear();
            LineReplacement result;
            const std::size_t took = m_counter.take(std::string_view(m_unsettled).substr(done),
                                                    got == 0, m_scratch, result, scratchLimit);
            m_hits += result.hits;
            done += took;
            if (took == 0 || done == m_unsettled.size())
                break;
        }
        m_unsettled.erase(0, done);
        return true;
    }
    bool wouldStart(std::string &error) override { return m_file->wouldStart(error); }
    // Refused as the real rewrite would refuse; nothing is made.
    bool start(std::uint64_t, std::string &error) override { return m_file->wouldStart(error); }
    bool write(std::string_view, std::string &) override { return true; }

    const std::string &path() const { return m_path; }
    std::int64_t hits() const { return m_hits; }

private:
    static constexpr std::size_t scratchLimit = 64 * 1024;

    std::unique_ptr<FileRewrite> m_file;
    std::string m_path;
    LineReplacer m_counter;
    // Read but not yet counted: less than the old text, or one CR.
    std::string m_unsettled;
    std::string m_scratch;
    std::int64_t m_hits = 0;
};

class DryRunFiles::Batch : public RewriteBatch
{
public:
    Batch(DryRunFiles &owner, std::unique_ptr<RewriteBatch> batch)
        : m_owner(owner)
        , m_batch(std::move(batch))
    {
    }
    std::unique_ptr<FileRewrite> open(const std::string &path, Opened &opened,
                                      std::string &error) override
    {
        std::unique_ptr<FileRewrite> file = m_batch->open(path, opened, error);
        if (!file)
            return nullptr;
        return std::make_unique<Rewrite>(std::move(file), path, m_owner.m_oldText);
    }
    bool commit(std::unique_ptr<FileRewrite> rewrite, std::size_t, std::string &) override
    {
        // Only this batch's own rewrites come back to it.
        const auto &file = static_cast<const Rewrite &>(*rewrite);
        m_owner.m_changes.push_back({file.path(), file.hits()});
        if (m_owner.m_onChange)
            m_owner.m_onChange(m_owner.m_changes.back());
        return true;
    }
    void flush(const std::function<void(std::size_t, const std::string &)> &) override {}

private:
    DryRunFiles &m_owner;
    std::unique_ptr<RewriteBatch> m_batch;
};

DryRunFiles::DryRunFiles(FileServices &files, std::string oldText,
                         std::function<void(const FileChange &)> onChange)
    : ForwardingFiles(files)
    , m_oldText(std::move(oldText))
    , m_onChange(std::move(onChange))
{
}

bool DryRunFiles::rewriteFile(const std::string &, std::string_view, std::string &error)
{
    error = "not written in a dry run";
    return false;
}

bool DryRunFiles::writeFile(const std::string &, std::string_view, std::string &error)
{
    error = "not written in a dry run";
    return false;
}

std::unique_ptr<RewriteBatch> DryRunFiles::startRewrites(const std::string &top)
{
    return std::make_unique<Batch>(*this, m_files.startRewrites(top));
}

} // namespace engine::jobs
