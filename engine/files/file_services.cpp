/*
 * Default behaviour for FileServices implementations that override only the basic calls.
 * startWrite gathers every piece in memory and hands the whole content to writeFile at the commit.
 * listDirectory makes the three separate listings, and the hold calls hold nothing, so readFileIn
 * and readChunksIn fall back to reading by the whole path.
 */
#include "engine/files/file_services.h"

namespace engine {

namespace {

// Holds the pieces and hands them to writeFile at the commit: for services
// that write whole files only.
class HeldWriter : public FileWriter
{
public:
    HeldWriter(FileServices &files, std::string path)
        : m_files(files)
        , m_path(std::move(path))
    {
    }

    // Appending to memory cannot fail, so the error is never set and every write succeeds; any
    // failure can only show at the commit.
    bool write(std::string_view bytes, std::string &) override
    {
        m_bytes.append(bytes);
        return true;
    }

    // All the bytes gathered so far go to writeFile in one call, so nothing appears at the path
    // before the commit.
    bool commit(std::string &error) override { return m_files.writeFile(m_path, m_bytes, error); }

private:
    FileServices &m_files;
    std::string m_path;
    std::string m_bytes;
};

} // namespace

std::unique_ptr<FileWriter> FileServices::startWrite(const std::string &path)
{
    return std::make_unique<HeldWriter>(*this, path);
}

void FileServices::listDirectory(const std::string &dir, DirectoryEntries &entries)
{
    // A failed listing is cleared so that a list not listed is always empty, as DirectoryEntries
    // promises.
    entries.filesListed = listFiles(dir, "*", entries.files, entries.filesError);
    if (!entries.filesListed)
        entries.files.clear();
    entries.subdirectoriesListed =
        listSubdirectories(dir, entries.subdirectories, entries.subdirectoriesError);
    if (!entries.subdirectoriesListed)
        entries.subdirectories.clear();
    std::string error;
    // DirectoryEntries has no field for this reason, so it is dropped; linksKnown false tells the
    // caller to ask isDirectory of each name instead.
    entries.linksKnown = listDirectoryLinks(dir, entries.directoryLinks, error);
    if (!entries.linksKnown)
        entries.directoryLinks.clear();
}

std::shared_ptr<const HeldDirectory> FileServices::holdDirectory(const std::string &)
{
    return nullptr;
}

std::shared_ptr<const HeldDirectory>
FileServices::holdForWalk(const HeldDirectory *, const std::string &, const std::string &)
{
    return nullptr;
}

// The held directory and the name are ignored, since the default holdDirectory never holds
// anything.
bool FileServices::readFileIn(const HeldDirectory *, const std::string &, const std::string &path,
                              std::string &bytes, std::string &error)
{
    return readFile(path, bytes, error);
}

bool FileServices::readChunksIn(const HeldDirectory *, const std::string &, const std::string &path,
                                const std::function<bool(std::string_view)> &sink,
                                std::string &error)
{
    return readChunks(path, sink, error);
}

} // namespace engine
