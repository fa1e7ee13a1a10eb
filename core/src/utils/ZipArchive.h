#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

struct zip;

namespace Ovelin {

// Owner of one zip archive opened through libzip: test for entries, add files,
// extract everything or one folder's files, and close (which writes a new archive).
class ZipArchive {
public:
    enum class Mode { ReadOnly, CreateTruncate };

    // Throws std::runtime_error "Failed to open output file <path>: <reason>" when the
    // archive cannot be opened, whatever the mode.
    ZipArchive(const std::string& archivePath, Mode mode);
    ~ZipArchive();

    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool hasEntry(const std::string& entryName) const;

    // Records the whole file under entryName, replacing an entry of that name. The file is
    // read when the archive is closed, so it must stay in place until then. Throws
    // std::runtime_error on an empty name or path and when libzip refuses the file.
    std::int64_t addFile(const std::string& entryName, const std::string& sourcePath);

    // Extraction never throws; it stops at the first failure and returns false. The
    // destination folder must exist. An entry whose name could climb out of the
    // destination ("..") stops the extraction before anything is written for it.
    bool extractAll(const std::string& destination);
    bool extractFolder(const std::string& prefix, const std::string& destination);

    // Writes a changed archive. Returns false when writing failed; the changes are then
    // discarded and a file that was at the path stays as it was. Later calls return the
    // result of the first one.
    bool close();

    // Splits at the last "/": (folder part including that "/", file part).
    static std::pair<std::string, std::string> splitPath(const std::string& path);

private:
    bool extract(std::string destination, std::string prefix);
    static bool createEntryDirectories(const std::string& destination, const std::string& folderPath,
                                       std::unordered_set<std::string>& created);
    bool extractEntry(std::uint64_t index, std::uint64_t size, const std::string& targetPath);
    static bool isUnsafeEntryName(const std::string& name);

    zip* archive = nullptr;
    bool closed = false;
    bool closeResult = true;
};

} // namespace Ovelin
