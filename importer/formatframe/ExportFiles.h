#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/JsonValue.h"

namespace Ovelin {

// Files that an export keeps beside its main document (attachments), read the same way by every
// format that has them.
class ExportFiles {
public:
    // The folder part of a path: everything before its last "/", "." when it has none.
    static std::string folderOf(const std::string& path);

    // Calls visit for every regular file below dir, depth first, the entries of each folder in
    // ascending byte order of their names, until visit returns false. Entries that cannot be
    // examined are passed over, so a missing folder visits nothing. Symbolic links are not
    // followed: an export unpacked by its user has none, and following them could leave the
    // export's folder.
    static void walk(const std::filesystem::path& dir,
                     const std::function<bool(const std::filesystem::path& file)>& visit);

    // The whole file, or nothing when it cannot be read.
    static std::optional<std::string> read(const std::filesystem::path& file);

    // The attachment record of a file: {"name", "data" (standard base64), "kind" (MIME type from
    // the content), "format": "base64", "compressed": false}.
    static JsonValue attachment(const std::string& name, std::string_view bytes);
};

} // namespace Ovelin
