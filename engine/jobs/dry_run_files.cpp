#include "engine/jobs/dry_run_files.h"

namespace engine::jobs {

// A file opened for real, for reading only; its new content goes nowhere,
// or into memory when it is kept. Each is with one thread at a time; the
// owner's content is set at the commit, on the run's thread.
class DryRunFiles::Rewrite : public FileRewrite
{
public:
    Rewrite(std::unique_ptr<FileRewrite> file, bool keep)
        : m_file(std::move(file))
        , m_keep(keep)
    {
    }
    bool read(char *buffer, std::size_t size, std::size_t &got, std::string &error) override
    {
        return m_file->read(buffer, size, got, error);
    }
    bool wouldStart(std::string &error) override { return m_file->wouldStart(error); }
    // Refused as the real rewrite would refuse; nothing is made.
    bool start(std::uint64_t kept, std::string &error) override
    {
        m_content.kept = kept;
        return m_file->wouldStart(error);
    }
    bool write(std::string_view bytes, std::string &) override
    {
        if (m_keep)
            m_content.tail.append(bytes);
        return true;
    }

    FileRewrite &wrapped() { return *m_file; }

    NewContent m_content;

private:
    std::unique_ptr<FileRewrite> m_file;
    bool m_keep;
};

class DryRunFiles::Batch : public RewriteBatch
{
public:
    Batch(std::unique_ptr<RewriteBatch> batch, DryRunFiles &owner)
        : m_batch(std::move(batch))
        , m_owner(owner)
    {
    }
    std::unique_ptr<FileRewrite> open(const std::string &path, Opened &opened,
                                      std::string &error) override
    {
        return wrapped(m_batch->open(path, opened, error));
    }
    // From the run's workers, at once: touches only the batch wrapped, which
    // takes that, and the rewrite it makes.
    std::unique_ptr<FileRewrite> openAside(const std::string &path, Opened &opened,
                                           std::string &error) override
    {
        return wrapped(m_batch->openAside(path, opened, error));
    }
    // In the directory the walk holds, as the run itself opens them.
    std::unique_ptr<FileRewrite> openIn(const std::shared_ptr<const HeldDirectory> &dir,
                                        const std::string &name, const std::string &path,
                                        Opened &opened, std::string &error) override
    {
        return wrapped(m_batch->openIn(dir, name, path, opened, error));
    }
    std::unique_ptr<FileRewrite> openAsideIn(const std::shared_ptr<const HeldDirectory> &dir,
                                             const std::string &name, const std::string &path,
                                             Opened &opened, std::string &error) override
    {
        return wrapped(m_batch->openAsideIn(dir, name, path, opened, error));
    }
    Opened admit(FileRewrite &file) override
    {
        return m_batch->admit(static_cast<Rewrite &>(file).wrapped());
    }
    // Every rewrite here was opened by open, so it is one of ours.
    bool commit(std::unique_ptr<FileRewrite> file, std::size_t, std::string &) override
    {
        if (m_owner.m_keepNewContent)
            m_owner.m_newContent = std::move(static_cast<Rewrite &>(*file).m_content);
        return true;
    }
    void flush(const std::function<void(std::size_t, const std::string &)> &) override {}
    bool flushIsFree() const override { return true; }

private:
    std::unique_ptr<FileRewrite> wrapped(std::unique_ptr<FileRewrite> file)
    {
        if (!file)
            return nullptr;
        return std::make_unique<Rewrite>(std::move(file), m_owner.m_keepNewContent);
    }

    std::unique_ptr<RewriteBatch> m_batch;
    DryRunFiles &m_owner;
};

DryRunFiles::DryRunFiles(FileServices &files, bool keepNewContent)
    : ForwardingFiles(files)
    , m_keepNewContent(keepNewContent)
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
    return std::make_unique<Batch>(m_files.startRewrites(top), *this);
}

} // namespace engine::jobs
