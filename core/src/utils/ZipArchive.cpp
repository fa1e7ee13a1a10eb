#include "utils/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Ovelin {

namespace {

std::string errorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct ZipFileCloser {
    void operator()(zip_file_t* file) const {
        if (file) {
            zip_fclose(file);
        }
    }
};

} // namespace

ZipArchive::ZipArchive(const std::string& archivePath, Mode mode) {
    int flags = mode == Mode::ReadOnly ? ZIP_RDONLY : (ZIP_CREATE | ZIP_TRUNCATE);
    int code = 0;
    archive = zip_open(archivePath.c_str(), flags, &code);
    if (!archive) {
        throw std::runtime_error("Failed to open output file " + archivePath + ": " + errorText(code));
    }
}

ZipArchive::~ZipArchive() {
    if (!closed) {
        close();
    }
}

bool ZipArchive::close() {
    if (closed) {
        return closeResult;
    }
    closed = true;
    if (zip_close(archive) != 0) {
        // zip_close leaves the handle open when writing fails; drop the pending changes.
        zip_discard(archive);
        closeResult = false;
    }
    archive = nullptr;
    return closeResult;
}

bool ZipArchive::hasEntry(const std::string& entryName) const {
    if (!archive) {
        return false;
    }
    return zip_name_locate(archive, entryName.c_str(), 0) >= 0;
}

std::int64_t ZipArchive::addFile(const std::string& entryName, const std::string& sourcePath) {
    if (entryName.empty() || sourcePath.empty()) {
        throw std::runtime_error("Dest or Src is empty");
    }
    if (!archive) {
        throw std::runtime_error("Archive is closed");
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(sourcePath.c_str(), 0, -1, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error(text);
    }
    zip_error_fini(&error);
    zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw std::runtime_error(zip_strerror(archive));
    }
    return index;
}

bool ZipArchive::extractAll(const std::string& destination) {
    return extract(destination, std::string());
}

bool ZipArchive::extractFolder(const std::string& prefix, const std::string& destination) {
    return extract(destination, prefix);
}

std::pair<std::string, std::string> ZipArchive::splitPath(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {std::string(), path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool ZipArchive::isUnsafeEntryName(const std::string& name) {
    if (name.find("../") != std::string::npos || name.find("..\\") != std::string::npos) {
        return true;
    }
    // A trailing ".." component (for example "a/..") would name the folder above too.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool ZipArchive::extract(std::string destination, std::string prefix) {
    if (destination.empty() || !archive) {
        return false;
    }
    if (destination.back() != '/') {
        destination += '/';
    }
    if (!prefix.empty() && prefix.back() != '/') {
        prefix += '/';
    }
    std::unordered_set<std::string> created{destination};

    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0)); ++i) {
        zip_stat_t status;
        zip_stat_init(&status);
        if (zip_stat_index(archive, i, 0, &status) != 0 || !(status.valid & ZIP_STAT_NAME) ||
            !(status.valid & ZIP_STAT_SIZE)) {
            return false;
        }
        std::string name = status.name;
        if (isUnsafeEntryName(name)) {
            return false;
        }
        std::string relative;
        if (!prefix.empty()) {
            if (name == prefix || !name.starts_with(prefix)) {
                continue;
            }
            relative = name.substr(name.rfind('/') + 1);
        } else {
            relative = name;
        }
        auto [folder, file] = splitPath(destination + relative);
        if (!folder.empty() && !created.contains(folder)) {
            if (!createEntryDirectories(destination, folder, created)) {
                return false;
            }
        }
        if (!file.empty() && !extractEntry(i, status.size, folder + file)) {
            return false;
        }
    }
    return true;
}

bool ZipArchive::createEntryDirectories(const std::string& destination, const std::string& folderPath,
                                        std::unordered_set<std::string>& created) {
    for (std::size_t pos = folderPath.find('/', destination.size()); pos != std::string::npos;
         pos = folderPath.find('/', pos + 1)) {
        std::string level = folderPath.substr(0, pos + 1);
        if (created.contains(level)) {
            continue;
        }
        created.insert(level);
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // The destination itself must exist; extraction never creates it.
    struct stat info;
    return ::stat(folderPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ZipArchive::extractEntry(std::uint64_t index, std::uint64_t size, const std::string& targetPath) {
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        return false;
    }
    std::ofstream out(targetPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    // A damaged entry must not leave a file that looks like the real one.
    auto fail = [&] {
        out.close();
        ::unlink(targetPath.c_str());
        return false;
    };
    std::array<char, 512> buffer;
    std::uint64_t done = 0;
    while (done < size) {
        zip_uint64_t want = std::min<std::uint64_t>(buffer.size(), size - done);
        zip_int64_t got = zip_fread(entry.get(), buffer.data(), want);
        if (got <= 0) {
            return fail();
        }
        out.write(buffer.data(), got);
        if (!out) {
            return fail();
        }
        done += static_cast<std::uint64_t>(got);
    }
    // libzip verifies the checksum only when a read reaches the end of the data, so read
    // once more: anything but a clean end means the entry is damaged or longer than recorded.
    if (zip_fread(entry.get(), buffer.data(), 1) != 0) {
        return fail();
    }
    out.close();
    if (out.fail()) {
        return fail();
    }
    if (zip_fclose(entry.release()) != 0) {
        return fail();
    }
    return true;
}

} // namespace Ovelin
