#include "zz/Path.h"

#include "zz/Exception.h"
#include "zz/Log.h"
#include "zz/Text.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zz::path {

namespace {

void requireUtf8(const std::string& path) {
    if (!text::is_valid_utf8(path))
        throw RuntimeException("Invalid UTF-8 string.");
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string childPath(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

bool isDot(const char* name) {
    return (name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0');
}

// Resolves "." and ".." of an absolute path lexically; false for an empty path
// or when the current directory cannot be read.
bool makeAbsolute(const std::string& path, std::string& out) {
    if (path.empty())
        return false;
    std::string full;
    if (path.front() == '/') {
        full = path;
    } else {
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd)
            return false;
        full = std::string(cwd.get()) + "/" + path;
    }
    std::vector<std::string> parts;
    for (const std::string& part : text::split(full, '/')) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    out.clear();
    for (const std::string& part : parts)
        out += "/" + part;
    if (out.empty())
        out = "/";
    return true;
}

} // namespace

bool is_directory(std::string path) {
    requireUtf8(path);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(std::string path) {
    requireUtf8(path);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool exists(std::string path, bool considerFile) {
    requireUtf8(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return considerFile || S_ISDIR(st.st_mode);
}

std::string absolute(std::string path) {
    requireUtf8(path);
    std::string result;
    if (makeAbsolute(path, result))
        return result;
    log::internal_warning("Unable to get absolute path for: " + path + "! Return original.");
    return path;
}

bool create_directory(std::string path) {
    requireUtf8(path);
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool create_directories(std::string path) {
    requireUtf8(path);
    const std::string target = absolute(path);
    std::string current = target;
    int same = 0;
    int failed = 0;
    for (;;) {
        if (is_directory(current))
            break;
        if (same >= 3) {
            current.clear();
            break;
        }
        if (failed >= 3)
            break;
        if (current.empty())
            return false;
        const std::string candidate = current + "/../";
        const std::string parent = absolute(candidate);
        if (parent == current)
            ++same;
        if (parent == candidate) {
            ++failed;
            log::internal_warning("Relative path: " + candidate + " | Absolute path: " + parent +
                                  " | Trial: " + std::to_string(failed));
        }
        current = parent;
    }
    // A backslash is an ordinary name character here, so only "/" separates.
    const std::string rest = text::strip_prefix(target, current);
    for (const std::string& component : text::split(rest, '/')) {
        current = current == "/" ? "/" + component : text::join({current, component}, '/');
        if (!create_directory(current))
            break;
    }
    // The lexically resolved form: Linux would resolve ".." after a missing folder on the disk.
    return is_directory(target);
}

std::vector<std::string> list_directory(std::string path) {
    path = absolute(path);
    if (is_file(path)) {
        log::internal_warning(path + " is a file, not a directory!");
        return {};
    }
    std::vector<std::string> entries;
    if (!is_directory(path))
        return entries;
    DirHandle dir(::opendir(path.c_str()));
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (isDot(entry->d_name))
            continue;
        const std::string name = entry->d_name;
        if (!text::is_valid_utf8(name))
            throw RuntimeException("Invalid UTF-8 string.");
        entries.push_back(childPath(path, name));
    }
    return entries;
}

std::vector<std::string> split(std::string path) {
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return text::split(path, '/');
}

bool remove_file(std::string path) {
    requireUtf8(path);
    ::unlink(path.c_str());
    return !is_file(path);
}

namespace {

// Names found on the disk are removed as they are, whatever bytes they hold.
bool removeDirectoryTree(const std::string& path, bool recursive) {
    struct stat top {};
    if (::stat(path.c_str(), &top) != 0 || !S_ISDIR(top.st_mode))
        return true;
    DirHandle dir(::opendir(path.c_str()));
    if (!dir)
        return true;
    bool subdirectoryStays = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return false;
            break;
        }
        if (isDot(entry->d_name))
            continue;
        const std::string full = childPath(path, entry->d_name);
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!recursive) {
                subdirectoryStays = true;
                continue;
            }
            if (!removeDirectoryTree(full, true))
                return false;
        } else if (::unlink(full.c_str()) != 0) {
            return false;
        }
    }
    dir.reset();
    if (subdirectoryStays)
        return true;
    return ::rmdir(path.c_str()) == 0;
}

} // namespace

bool remove_directory(std::string path, bool recursive) {
    requireUtf8(path);
    return removeDirectoryTree(path, recursive);
}

bool remove_all(std::string path) {
    requireUtf8(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode))
        return removeDirectoryTree(path, true);
    ::unlink(path.c_str());
    return ::lstat(path.c_str(), &st) != 0;
}

} // namespace zz::path
