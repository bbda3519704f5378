/*
 * File services that hand every call, unchanged, to another FileServices held by reference. A
 * subclass overrides only the calls it must change, as DryRunFiles does with rewriteFile,
 * writeFile and startRewrites, and reaches the wrapped services through m_files for the rest of
 * its work. Every result, error text and handle returned is the wrapped services' own.
 */
#pragma once

#include "engine/files/file_services.h"

namespace engine::jobs {

// File services that pass every call on to others; a base for views of the
// file system that change one or two calls.
class ForwardingFiles : public FileServices
{
public:
    // Only a reference is kept, so the wrapped services must outlive this object and everything it
    // hands out.
    explicit ForwardingFiles(FileServices &files)
        : m_files(files)
    {
    }

    bool listFiles(const std::string &dir, const std::string &pattern,
                   std::vector<std::string> &names, std::string &error) override
    {
        return m_files.listFiles(dir, pattern, names, error);
    }
    bool listSubdirectories(const std::string &dir, std::vector<std::string> &names,
                            std::string &error) override
    {
        return m_files.listSubdirectories(dir, names, error);
    }
    bool isDirectory(const std::string &path) override { return m_files.isDirectory(path); }
    bool gone(const std::string &path) override { return m_files.gone(path); }
    bool readFile(const std::string &path, std::string &bytes, std::string &error) override
    {
        return m_files.readFile(path, bytes, error);
    }
    bool readChunks(const std::string &path, const std::function<bool(std::string_view)> &sink,
                    std::string &error) override
    {
        return m_files.readChunks(path, sink, error);
    }
    std::shared_ptr<const HeldDirectory> holdDirectory(const std::string &dir) override
    {
        return m_files.holdDirectory(dir);
    }
    std::shared_ptr<const HeldDirectory> holdForWalk(const HeldDirectory *parent,
                                                     const std::string &name,
                                                     const std::string &dir) override
    {
        return m_files.holdForWalk(parent, name, dir);
    }
    bool readFileIn(const HeldDirectory *dir, const std::string &name, const std::string &path,
                    std::string &bytes, std::string &error) override
    {
        return m_files.readFileIn(dir, name, path, bytes, error);
    }
    bool readChunksIn(const HeldDirectory *dir, const std::string &name, const std::string &path,
                      const std::function<bool(std::string_view)> &sink,
                      std::string &error) override
    {
        return m_files.readChunksIn(dir, name, path, sink, error);
    }
    bool rewriteFile(const std::string &path, std::string_view bytes, std::string &error) override
    {
        return m_files.rewriteFile(path, bytes, error);
    }
    bool writeFile(const std::string &path, std::string_view bytes, std::string &error) override
    {
        return m_files.writeFile(path, bytes, error);
    }
    // The batch returned is the wrapped one itself; a subclass that must see or stop each rewrite
    // wraps this batch instead of returning it.
    std::unique_ptr<RewriteBatch> startRewrites(const std::string &top) override
    {
        return m_files.startRewrites(top);
    }
    std::vector<FileRecovery> recoverCutShort() override { return m_files.recoverCutShort(); }

protected:
    // Protected so that a subclass can call the wrapped services directly, bypassing its own
    // overrides.
    FileServices &m_files;
};

} // namespace engine::jobs
