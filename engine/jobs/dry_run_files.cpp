#include "engine/jobs/dry_run_files.h"

namespace engine::jobs {

// A file opened for real, for reading only; its new content goes nowhere.
class DryRunFiles::Rewrite : public FileRewrite
{
public:
    explicit Rewrite(std::unique_ptr<FileRewrite> file)
        : m_file(std::move(file))
    {
    }
    bool read(char *buffer, std::size_t size, std::size_t &got, std::string &error) override
    {
        return m_file->read(buffer, size, got, error);
    }
    bool wouldStart(std::string &error) override { return m_file->wouldStart(error); }
    // Refused as the real rewrite would refuse; nothing is made.
    bool start(std::uint64_t, std::string &error) override { return m_file->wouldStart(error); }
    bool write(std::string_view, std::string &) override { return true; }

private:
    std::unique_ptr<FileRewrite> m_file;
};

class DryRunFiles::Batch : public RewriteBatch
{
public:
    explicit Batch(std::unique_ptr<RewriteBatch> batch)
        : m_batch(std::move(batch))
    {
    }
    std::unique_ptr<FileRewrite> open(const std::string &path, Opened &opened,
                                      std::string &error) override
    {
        std::unique_ptr<FileRewrite> file = m_batch->open(path, opened, error);
        if (!file)
            return nullptr;
        return std::make_unique<Rewrite>(std::move(file));
    }
    bool commit(std::unique_ptr<FileRewrite>, std::size_t, std::string &) override { return true; }
    void flush(const std::function<void(std::size_t, const std::string &)> &) override {}

private:
    std::unique_ptr<RewriteBatch> m_batch;
};

DryRunFiles::DryRunFiles(FileServices &files)
    : ForwardingFiles(files)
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
    return std::make_unique<Batch>(m_files.startRewrites(top));
}

} // namespace engine::jobs
