#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes. Relative paths of the helpers are taken below it;
// helpers throw std::runtime_error when the file system refuses, so a test
// cannot go on with a fixture it does not have.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Absolute, ending in "/".
    const std::string &path() const { return m_path; }

    // Writes bytes to relPath, creating missing parent directories; returns
    // the full path.
    std::string write(const std::string &relPath, const std::string &bytes) const;
    std::string read(const std::string &relPath) const;
    // Creates relPath and its parents; returns the full path ending in "/".
    std::string mkdir(const std::string &relPath) const;
    // Every name in relDir, hidden ones included, in byte order: what a test
    // checks to see that no temporary file was left behind.
    std::vector<std::string> allNames(const std::string &relDir = std::string()) const;

private:
    std::string m_path;
};

} // namespace testsupport
