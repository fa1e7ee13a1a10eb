#include "formatframe/ExportFiles.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace fs = std::filesystem;

namespace {

// Deeper than any export's attachment folder; a bound on recursion all the same.
constexpr int kMaxDepth = 64;

bool walkFolder(const fs::path& dir, int depth, const std::function<bool(const fs::path&)>& visit) {
    if (depth > kMaxDepth)
        return true;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return true;
    std::vector<fs::path> entries;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        entries.push_back(it->path());
    }
    // Byte order of the names, whatever the locale.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    for (const auto& entry : entries) {
        fs::file_status st = fs::symlink_status(entry, ec);
        if (ec)
            continue;
        if (fs::is_directory(st)) {
            if (!walkFolder(entry, depth + 1, visit))
                return false;
        } else if (fs::is_regular_file(st)) {
            if (!visit(entry))
                return false;
        }
    }
    return true;
}

} // namespace

std::string ExportFiles::folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

void ExportFiles::walk(const fs::path& dir, const std::function<bool(const fs::path&)>& visit) {
    walkFolder(dir, 0, visit);
}

std::optional<std::string> ExportFiles::read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(content).str();
}

JsonValue ExportFiles::attachment(const std::string& name, std::string_view bytes) {
    JsonObject a;
    a["name"] = name;
    a["data"] = utils::Base64Encode(bytes);
    a["kind"] = utils::GetMimeTypeForAttachment(bytes);
    a["format"] = "base64";
    a["compressed"] = false;
    return JsonValue(std::move(a));
}

} // namespace Ovelin
