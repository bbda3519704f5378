#include "tests/support/faulty_file_services.h"

namespace testsupport {

void FaultyFileServices::failOn(Operation operation, const std::string &path,
                                const std::string &reason)
{
    m_faults.push_back({operation, path, reason});
}

bool FaultyFileServices::faulted(const char *name, Operation operation, const std::string &path,
                                 std::string &error)
{
    if (before)
        before(name, path);
    for (const Fault &fault : m_faults) {
        if (fault.operation == operation && fault.path == path) {
            error = fault.reason;
            return true;
        }
    }
    return false;
}

bool FaultyFileServices::listFiles(const std::string &dir, const std::string &pattern,
                                   std::vector<std::string> &names, std::string &error)
{
    if (faulted("listFiles", Operation::List, dir, error)) {
        names.clear();
        return false;
    }
    return m_real.listFiles(dir, pattern, names, error);
}

bool FaultyFileServices::listSubdirectories(const std::string &dir, std::vector<std::string> &names,
                                            std::string &error)
{
    if (faulted("listSubdirectories", Operation::ListSubdirectories, dir, error)) {
        names.clear();
        return false;
    }
    return m_real.listSubdirectories(dir, names, error);
}

bool FaultyFileServices::isDirectory(const std::string &path)
{
    if (before)
        before("isDirectory", path);
    return m_real.isDirectory(path);
}

bool FaultyFileServices::readFile(const std::string &path, std::string &bytes, std::string &error)
{
    if (faulted("readFile", Operation::Read, path, error)) {
        bytes.clear();
        return false;
    }
    return m_real.readFile(path, bytes, error);
}

bool FaultyFileServices::readChunks(const std::string &path,
                                    const std::function<bool(std::string_view)> &sink,
                                    std::string &error)
{
    if (faulted("readChunks", Operation::Read, path, error))
        return false;
    return m_real.readChunks(path, sink, error);
}

bool FaultyFileServices::rewriteFile(const std::string &path, std::string_view bytes,
                                     std::string &error)
{
    if (faulted("rewriteFile", Operation::Rewrite, path, error))
        return false;
    return m_real.rewriteFile(path, bytes, error);
}

bool FaultyFileServices::writeFile(const std::string &path, std::string_view bytes,
                                   std::string &error)
{
    if (faulted("writeFile", Operation::Write, path, error))
        return false;
    return m_real.writeFile(path, bytes, error);
}

} // namespace testsupport
