#pragma once

#include <string>
#include <vector>

// File-system functions of the utility layer. Paths are UTF-8; a path that is
// not valid UTF-8 throws zz::RuntimeException before the disk is touched.
namespace zz::path {

bool is_directory(std::string path);
bool is_file(std::string path);
// False when nothing of that name exists; otherwise true for a directory, and
// for anything else only when considerFile is set.
bool exists(std::string path, bool considerFile = true);
// The absolute form, "." and ".." resolved without consulting the disk. On
// failure a warning is written and the path is returned unchanged.
std::string absolute(std::string path);
// One level; the parent must exist. False when the name exists already.
bool create_directory(std::string path);
// The directory and every missing parent; true when it is a directory at the end.
bool create_directories(std::string path);
// Full paths of the entries of one directory, not recursive.
std::vector<std::string> list_directory(std::string path);
// The components, "\" taken as "/", empty components left out.
std::vector<std::string> split(std::string path);
// True when no file of that name exists afterwards (a directory is left alone).
bool remove_file(std::string path);
// Removes the files of a directory, its subdirectories when recursive, and the
// directory itself unless a subdirectory stays. Symbolic links are removed,
// never followed.
bool remove_directory(std::string path, bool recursive = true);
// Removes a file or a whole tree; true for a missing path.
bool remove_all(std::string path);

} // namespace zz::path
