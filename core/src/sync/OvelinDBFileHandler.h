#pragma once

#include <string>
#include <utility>

namespace Ovelin {

// The sync file of a vault and the working files around it. The sync file is
// one body carrying the vault's meta file and its (still encrypted) database:
// the first 1024 bytes hold the meta text followed by at least one zero byte,
// the database follows from offset 1024 to the end. One transfer therefore
// always moves a matching pair.
//
// Working files, all in folder: <baseName>.ovelindbsync (the downloaded copy),
// <baseName>.ovelindb and <baseName>.json (its two parts) and
// <baseName>.ovelindbupload (the file being uploaded). Operations never throw.
class OvelinDBFileHandler {
public:
    static constexpr std::size_t kHeaderSize = 1024;

    // Creates the folder when it is missing; a failure shows later as files
    // that cannot be opened.
    OvelinDBFileHandler(std::string folder, std::string baseName);

    const std::string& getFolder() const { return folder; }
    const std::string& getBaseName() const { return baseName; }
    std::string syncFilePath() const;
    std::string uploadFilePath() const;
    // (database part, meta part)
    std::pair<std::string, std::string> dbAndMetaFilePaths() const;

    // Builds the upload file from the two parts. False when a part cannot be
    // read, the meta part does not fit the header or the file cannot be
    // written; the previous upload file is then left as it was.
    bool join();
    // Takes the downloaded copy apart into the two parts.
    bool split();
    bool splitFile(const std::string& syncPath, const std::string& dbPath, const std::string& metaPath);
    // Copies the two parts into targetFolder as vault.ovelindb and vault.json.
    bool copyForRestore(const std::string& targetFolder);

private:
    std::string folder;
    std::string baseName;
};

} // namespace Ovelin
