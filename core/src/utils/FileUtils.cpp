#include "utils/FileUtils.h"

#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/ByteArray.h"
#include "security/Crypto.h"
#include "utils/StringUtils.h"
#include "zz/Path.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Ovelin {

namespace {

bool debugEnabled() {
    return Logger::isLevelEnabled(LogLevel::Debug);
}

struct FileCloser {
    void operator()(FILE* file) const {
        if (file) {
            std::fclose(file);
        }
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Writes a file's new content under a temporary name in the target's folder and renames
// it over the target only once everything was written, flushed and closed.
class ReplacingWriter {
public:
    explicit ReplacingWriter(const std::string& target) : target_(target) {
        struct stat existing;
        const bool targetExists = ::stat(target.c_str(), &existing) == 0;
        for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
            tempPath_ = target + ".tmp" + std::to_string(Crypto::randomUInt32());
            fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd_ >= 0 && targetExists && S_ISREG(existing.st_mode)) {
            // Keep the permissions the old file had.
            ::fchmod(fd_, existing.st_mode & 07777);
        }
    }
    ~ReplacingWriter() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_ && !tempPath_.empty()) {
            ::unlink(tempPath_.c_str());
        }
    }
    ReplacingWriter(const ReplacingWriter&) = delete;
    ReplacingWriter& operator=(const ReplacingWriter&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    bool write(const void* data, std::size_t length) {
        const char* bytes = static_cast<const char*>(data);
        while (fd_ >= 0 && length > 0) {
            ssize_t written = ::write(fd_, bytes, length);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                failed_ = true;
                return false;
            }
            bytes += written;
            length -= static_cast<std::size_t>(written);
        }
        return fd_ >= 0 && !failed_;
    }

    bool commit() {
        if (fd_ < 0 || failed_) {
            return false;
        }
        bool ok = ::fsync(fd_) == 0;
        ok = (::close(fd_) == 0) && ok;
        fd_ = -1;
        if (!ok || ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    bool failed_ = false;
    bool committed_ = false;
};

std::int64_t fileTime(const std::string& path, bool creation) {
    struct statx info;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_CTIME, &info) != 0) {
        return -1;
    }
    if (!creation) {
        return static_cast<std::int64_t>(info.stx_mtime.tv_sec);
    }
    // Not every file system records a birth time; the status change time is the nearest.
    if (info.stx_mask & STATX_BTIME) {
        return static_cast<std::int64_t>(info.stx_btime.tv_sec);
    }
    return static_cast<std::int64_t>(info.stx_ctime.tv_sec);
}

} // namespace

std::string FileUtils::pathSeparator() {
    return "/";
}

std::string FileUtils::joinDirectoryPath(const std::string& parent, const std::string& name) {
    std::string result = parent;
    if (result.empty() || result.back() != '/') {
        result += '/';
    }
    return result + name + "/";
}

std::string FileUtils::getFilePathInDirectory(const std::string& name, const std::string& directory) {
    createDirectory(directory, false);
    return directory + name;
}

std::string FileUtils::getFileName(const std::string& path) {
    auto pos = path.find_last_of("/\\");
    if (pos == std::string::npos) {
        return std::string();
    }
    return path.substr(pos + 1);
}

bool FileUtils::fileExists(const std::string& path) {
    return zz::path::is_file(path);
}

bool FileUtils::directoryExists(const std::string& path) {
    return zz::path::is_directory(path);
}

bool FileUtils::isSQLiteFile(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    char head[6];
    std::size_t count = 0;
    while (count < sizeof head) {
        int c = std::fgetc(file.get());
        if (c == EOF || c == '\n') {
            break;
        }
        head[count++] = static_cast<char>(c);
    }
    return count == sizeof head && StringUtils::equalsIgnoreCase(std::string(head, count), "SQLITE");
}

std::int64_t FileUtils::getFileSize(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file || ::fseeko(file.get(), 0, SEEK_END) != 0) {
        return 0;
    }
    off_t end = ::ftello(file.get());
    return end < 0 ? 0 : static_cast<std::int64_t>(end);
}

std::int64_t FileUtils::getCreationTime(const std::string& path) {
    return fileTime(path, true);
}

std::int64_t FileUtils::getLastModifiedTime(const std::string& path) {
    return fileTime(path, false);
}

bool FileUtils::createDirectory(const std::string& path, bool hidden) {
    if (directoryExists(path)) {
        return true;
    }
    return zz::path::create_directory(path);
}

bool FileUtils::createDirectories(const std::string& path, bool hidden) {
    if (directoryExists(path)) {
        return true;
    }
    return zz::path::create_directories(path);
}

std::vector<std::string> FileUtils::listSubdirectories(const std::string& path) {
    std::vector<std::string> result;
    for (const auto& entry : zz::path::list_directory(path)) {
        if (zz::path::is_directory(entry)) {
            result.push_back(entry);
        }
    }
    return result;
}

bool FileUtils::copyDirectory(const std::string& source, const std::string& destination,
                              bool skipSubdirectories) {
    if (debugEnabled()) {
        LogMessage(LogLevel::Debug, "Utility")
            .append("Source Path: ")
            .append(source)
            .append("\tDestination Path:")
            .append(destination);
    }
    if (!createDirectory(destination, false)) {
        return false;
    }
    for (const auto& entry : zz::path::list_directory(source)) {
        const auto components = zz::path::split(entry);
        const std::string name = components.empty() ? std::string() : components.back();
        if (debugEnabled()) {
            LogMessage(LogLevel::Debug, "Utility").append("Child: ").append(entry);
        }
        if (zz::path::is_directory(entry)) {
            if (skipSubdirectories) {
                continue;
            }
            if (debugEnabled()) {
                LogMessage(LogLevel::Debug, "Utility")
                    .append("it is directory; creating directory at path")
                    .append(destination + name);
            }
            const std::string subdirectory = destination + name + "/";
            if (!createDirectory(subdirectory, false) || !copyDirectory(entry, subdirectory, false)) {
                return false;
            }
        } else if (fileExists(entry)) {
            if (!copyFile(entry, destination + name, false, false)) {
                return false;
            }
        }
    }
    return true;
}

bool FileUtils::deleteDirectory(const std::string& path) {
    if (path.size() > 4) {
        return zz::path::remove_directory(path, true);
    }
    if (debugEnabled()) {
        const std::string warning =
            std::string(56, '!') +
            "\nAttention you are trying to delete a directory whose length is less than 4 "
            "characters.\n" +
            std::string(49, '!');
        LogMessage(LogLevel::Debug, "Warning:::").append(warning).append(path);
    }
    return false;
}

bool FileUtils::deleteDirectoryContents(const std::string& path) {
    bool allRemoved = true;
    for (const auto& entry : zz::path::list_directory(path)) {
        if (!zz::path::remove_all(entry)) {
            allRemoved = false;
        }
    }
    return allRemoved;
}

bool FileUtils::copyFile(const std::string& source, const std::string& target, bool removeSource,
                         bool replaceTarget) {
    if (replaceTarget && !deleteFile(target)) {
        return false;
    }
    FileHandle in(std::fopen(source.c_str(), "rb"));
    if (!in) {
        return false;
    }
    struct stat info;
    if (::fstat(::fileno(in.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }
    ReplacingWriter out(target);
    if (!out.isOpen()) {
        return false;
    }
    char buffer[64 * 1024];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
        if (!out.write(buffer, count)) {
            return false;
        }
    }
    if (std::ferror(in.get()) || !out.commit()) {
        return false;
    }
    in.reset();
    if (removeSource) {
        deleteFile(source);
    }
    return true;
}

bool FileUtils::deleteFile(const std::string& path) {
    return zz::path::remove_file(path);
}

std::string FileUtils::getUniqueFilePath(const std::string& path) {
    if (!fileExists(path)) {
        return path;
    }
    // Only the file name is numbered, so that a "." in a folder name stays untouched.
    const auto slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string candidate = path;
    for (unsigned long n = 1;; ++n) {
        const std::string number = "(" + std::to_string(n) + ")";
        const auto dot = candidate.find('.', nameStart);
        if (dot == std::string::npos) {
            candidate += number;
        } else {
            candidate.replace(dot, 1, number + ".");
        }
        if (!fileExists(candidate)) {
            return candidate;
        }
    }
}

FILE* FileUtils::openFile(const std::string& path, bool write) {
    return std::fopen(path.c_str(), write ? "wb" : "rb");
}

int FileUtils::closeFile(FILE* file) {
    return file ? std::fclose(file) : EOF;
}

std::unique_ptr<SecureMemory::ByteArray> FileUtils::readBytesFromFile(const std::string& path) {
    if (!fileExists(path)) {
        return nullptr;
    }
    FileHandle file(openFile(path, false));
    if (!file || ::fseeko(file.get(), 0, SEEK_END) != 0) {
        return nullptr;
    }
    const off_t length = ::ftello(file.get());
    if (length <= 0 || length >= INT32_MAX || ::fseeko(file.get(), 0, SEEK_SET) != 0) {
        return nullptr;
    }
    auto bytes = std::make_unique<SecureMemory::ByteArray>(nullptr, static_cast<std::int32_t>(length));
    if (std::fread(bytes->data, 1, static_cast<std::size_t>(length), file.get()) !=
        static_cast<std::size_t>(length)) {
        return nullptr;
    }
    bytes->data[length] = 0;
    return bytes;
}

std::unique_ptr<SecureMemory::ByteArray> FileUtils::readFirstBytesFromFile(const std::string& path,
                                                                           std::int32_t count) {
    if (count < 0 || !fileExists(path)) {
        return nullptr;
    }
    FileHandle file(openFile(path, false));
    if (!file || ::fseeko(file.get(), 0, SEEK_END) != 0) {
        return nullptr;
    }
    const off_t length = ::ftello(file.get());
    if (length <= count || ::fseeko(file.get(), 0, SEEK_SET) != 0) {
        return nullptr;
    }
    auto bytes = std::make_unique<SecureMemory::ByteArray>(nullptr, count);
    if (count > 0 && std::fread(bytes->data, 1, static_cast<std::size_t>(count), file.get()) !=
                         static_cast<std::size_t>(count)) {
        return nullptr;
    }
    if (bytes->data) {
        bytes->data[count] = 0;
    }
    return bytes;
}

bool FileUtils::writeBytesToFile(const std::unique_ptr<SecureMemory::ByteArray>& bytes,
                                 const std::string& path) {
    ReplacingWriter out(path);
    if (!out.isOpen()) {
        return false;
    }
    if (bytes && bytes->data && bytes->length > 0 &&
        !out.write(bytes->data, static_cast<std::size_t>(bytes->length))) {
        return false;
    }
    return out.commit();
}

nlohmann::json FileUtils::readJSONFromFilePath(const std::string& path) {
    nlohmann::json result;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        if (debugEnabled()) {
            LogMessage(LogLevel::Debug, "Ovelin::FileUtils::readJSONFromFilePath")
                .append(140)
                .append(" file could not be opened ")
                .append(path);
        }
        return result;
    }
    try {
        // The stream form stops after the first complete value; what follows is ignored.
        in >> result;
    } catch (const std::exception& e) {
        if (debugEnabled()) {
            LogMessage(LogLevel::Debug, "Ovelin::FileUtils::readJSONFromFilePath").append(e.what());
        }
        result = nullptr;
    }
    return result;
}

bool FileUtils::writeJSONToFilePath(const std::string& path, const nlohmann::json& value) {
    const std::string text = value.dump(4) + "\n";
    ReplacingWriter out(path);
    return out.isOpen() && out.write(text.data(), text.size()) && out.commit();
}

std::pair<FILE*, std::string> FileUtils::createTempFile(std::string& pathOut) {
    return createTempFile(pathOut, [] { return Crypto::randomUInt32(); });
}

std::pair<FILE*, std::string> FileUtils::createTempFile(std::string& pathOut,
                                                        const std::function<std::uint32_t()>& drawNumber) {
    FILE* file = nullptr;
    for (int attempt = 0; attempt < 4 && !file; ++attempt) {
        std::string folder = Config::instance().getTempPath();
        createDirectory(folder, false);
        if (!StringUtils::endsWith(folder, "/")) {
            folder += "/";
        }
        pathOut = folder + "ov_multi" + std::to_string(drawNumber()) + ".txt";
        // A name that exists belongs to someone else: never open it, draw a new one.
        int fd = ::open(pathOut.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            continue;
        }
        file = ::fdopen(fd, "a+b");
        if (!file) {
            ::close(fd);
            ::unlink(pathOut.c_str());
        }
    }
    return {file, pathOut};
}

} // namespace Ovelin
