#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Ovelin::test {

struct ProcessResult {
    std::string out; // standard output
    std::string err; // standard error
    int status = -1; // exit status, -1 when the program did not exit normally
};

// Runs the built importer_ovelin with the arguments and collects both output streams.
ProcessResult runImporter(const std::vector<std::string>& args);

// The first line of standard output parsed as JSON (the import document).
nlohmann::json documentOf(const ProcessResult& r);

// Titles of the folders an item refers to, looked up among the document's folder records.
std::vector<std::string> folderTitlesOf(const nlohmann::json& doc, const nlohmann::json& item);
// The folder record of that title (throws when there is none).
const nlohmann::json& folderNamed(const nlohmann::json& doc, const std::string& title);
// The item with each "folders" member removed (uuids differ from run to run).
nlohmann::json withoutFolders(nlohmann::json item);

// A temporary folder for one test, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes the bytes exactly as given and returns the file's path.
    std::string writeFile(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

// The text encoded as UTF-16 with a byte-order mark (little- or big-endian).
std::string utf16WithBom(const std::string& utf8, bool bigEndian = false);

inline const std::string kUtf8Bom = "\xEF\xBB\xBF";

} // namespace Ovelin::test
