#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Ovelin {

namespace SecureMemory {
class ByteArray;
}

// Stateless file and directory operations on UTF-8 paths with "/" as separator. Every
// operation reports its outcome by its result; none throws on a file-system failure.
// Files that replace earlier content (JSON files, written and copied files) are written
// to a temporary file beside the target and renamed over it, so a failed write never
// leaves a truncated target behind.
class FileUtils {
public:
    FileUtils() = delete;

    static std::string pathSeparator();
    // parent + "/" (unless it ends with one) + name + "/".
    static std::string joinDirectoryPath(const std::string& parent, const std::string& name);
    // Creates the directory (result not checked) and returns directory + name.
    static std::string getFilePathInDirectory(const std::string& name, const std::string& directory);
    // The text after the last "/" or "\"; empty when there is none.
    static std::string getFileName(const std::string& path);

    static bool fileExists(const std::string& path);
    static bool directoryExists(const std::string& path);
    // The first line begins with "SQLITE" in any letter case.
    static bool isSQLiteFile(const std::string& path);
    static std::int64_t getFileSize(const std::string& path);         // 0 on failure
    static std::int64_t getCreationTime(const std::string& path);     // -1 on failure
    static std::int64_t getLastModifiedTime(const std::string& path); // -1 on failure

    // `hidden` marks a directory that was created here as hidden. On this platform a
    // folder is hidden by its leading-dot name, which callers choose, so there is no
    // attribute left to set.
    static bool createDirectory(const std::string& path, bool hidden = false);
    static bool createDirectories(const std::string& path, bool hidden = false);
    static std::vector<std::string> listSubdirectories(const std::string& path);
    // Copies the tree below source into destination (which must end with "/"). With
    // skipSubdirectories only the files directly inside source are copied.
    static bool copyDirectory(const std::string& source, const std::string& destination,
                              bool skipSubdirectories = false);
    // Refuses paths of 4 bytes or fewer (drive roots and the like).
    static bool deleteDirectory(const std::string& path);
    static bool deleteDirectoryContents(const std::string& path);

    // With removeSource the copy is a move; with replaceTarget an existing target is removed
    // first and the copy fails when it cannot be.
    static bool copyFile(const std::string& source, const std::string& target, bool removeSource = false,
                         bool replaceTarget = false);
    // True when no file exists at the path afterwards.
    static bool deleteFile(const std::string& path);
    // The path itself when free, else "name(1).ext", "name(1)(2).ext", ... in the same folder.
    static std::string getUniqueFilePath(const std::string& path);

    // A standard I/O handle ("wb" or "rb"); the caller closes it with closeFile.
    static FILE* openFile(const std::string& path, bool write);
    static int closeFile(FILE* file);

    // The whole file, followed by one zero byte past its length; null for a missing,
    // unreadable, empty or 2 GiB and larger file.
    static std::unique_ptr<SecureMemory::ByteArray> readBytesFromFile(const std::string& path);
    // The first count bytes, only for a file longer than count bytes.
    static std::unique_ptr<SecureMemory::ByteArray> readFirstBytesFromFile(const std::string& path,
                                                                           std::int32_t count);
    // False when the file could not be created, written or closed.
    static bool writeBytesToFile(const std::unique_ptr<SecureMemory::ByteArray>& bytes,
                                 const std::string& path);

    // The first JSON value in the file (anything after it is ignored); null when the file
    // cannot be opened or does not parse.
    static nlohmann::json readJSONFromFilePath(const std::string& path);
    // The value pretty-printed with an indent of 4 and a line end. A value that cannot be
    // serialised throws nlohmann::json::type_error before the file is touched.
    static bool writeJSONToFilePath(const std::string& path, const nlohmann::json& value);

    // A new, empty file "ov_multi<random>.txt" in the configured temporary folder, opened
    // for appending and reading. A name that exists already is never reused: up to four
    // fresh names are tried. The path tried last is stored in pathOut and returned.
    static std::pair<FILE*, std::string> createTempFile(std::string& pathOut);
    // The same with the numbers of the names drawn from drawNumber instead of the
    // cryptographic generator.
    static std::pair<FILE*, std::string> createTempFile(std::string& pathOut,
                                                        const std::function<std::uint32_t()>& drawNumber);
};

} // namespace Ovelin
