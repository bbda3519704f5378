#pragma once

#include "cli/forwarding_files.h"

#include <string>
#include <vector>

namespace cli {

// Notes every file that could not be read and every directory that could
// not be listed, for a run whose engine counts such a file but keeps no
// record of it (the link map). A directory gone since its parent was listed
// is passed over quietly, as the other runs do.
class RecordingFiles : public ForwardingFiles
{
public:
    using ForwardingFiles::ForwardingFiles;

    struct Failure
    {
        std::string path;
        std::string reason;
    };
    const std::vector<Failure> &failures() const { return m_failures; }

    bool listFiles(const std::string &dir, const std::string &pattern,
                   std::vector<std::string> &names, std::string &error) override
    {
        if (m_files.listFiles(dir, pattern, names, error))
            return true;
        if (m_files.isDirectory(dir))
            m_failures.push_back({dir, error});
        return false;
    }
    bool readFile(const std::string &path, std::string &bytes, std::string &error) override
    {
        if (m_files.readFile(path, bytes, error))
            return true;
        m_failures.push_back({path, error});
        return false;
    }

private:
    std::vector<Failure> m_failures;
};

} // namespace cli
