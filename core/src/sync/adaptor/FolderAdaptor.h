#pragma once

#include "sync/adaptor/IRemoteAdaptor.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// Folder sync: the vault's sync file and attachment files live in the folder
// "Ovelin" inside a local or network folder, written with plain file copies.
// The revision of a file is the decimal text of its modification time in
// seconds. Serves remote IDs 8 and 1.
class FolderAdaptor : public IRemoteAdaptor {
public:
    explicit FolderAdaptor(const std::string& path);
    ~FolderAdaptor() override = default;

    std::string download(const std::string& remotePath, const std::string& localPath) override;
    std::string upload(const std::string& localPath, const std::string& remotePath) override;
    std::string deleteFile(const std::string& remotePath) override;
    std::string createFolder(const std::string& folder) override;
    std::string getFileMeta(const std::string& remotePath) override;
    std::string getFolderMeta(const std::string& remoteFolder) override;
    bool clearAllDataFromAdaptor() override;

    // Checks the folder the user picked ("auth_result_url") for "cloud_id".
    // Throws nlohmann::json::type_error when "cloud_id" is not a number or the
    // folder is not a text.
    static nlohmann::json prepareUserInformation(const nlohmann::json& request);

    const std::string& getFolderPath() const { return folderPath; }
    // folderPath + "Ovelin": where the program's files live.
    std::string appFolderPath() const;

protected:
    // Creates and removes a hidden test folder inside the folder.
    static bool isFolderWritable(const std::string& folder);
    static std::string metaErrorResult(int code);

    // The configured folder; ends with "/" unless empty.
    std::string folderPath;
};

} // namespace Ovelin
