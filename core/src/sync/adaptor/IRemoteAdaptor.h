#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// One storage backend of a synchronised vault: a folder, a local-network sync
// server or a cloud drive. Every storage operation returns the compact text of
// a JSON object; it is a failure exactly when the object holds "error_code"
// (usually with "error_state", the step that failed, "error_string" and
// "result" false). Remote paths are relative to the program's folder on the
// backend and begin with "/": "/vault.ovelindbsync", "/<uuid>.ovelinattach".
//
// Adaptors take no lock; operations of one adaptor may run at the same time on
// pool threads. Backend and transfer failures are results, never exceptions.
class IRemoteAdaptor {
public:
    explicit IRemoteAdaptor(int remoteID) : remoteID(remoteID) {}
    virtual ~IRemoteAdaptor() = default;
    IRemoteAdaptor(const IRemoteAdaptor&) = delete;
    IRemoteAdaptor& operator=(const IRemoteAdaptor&) = delete;

    // Takes the backend location from new sync information; true when done.
    virtual bool updateUrlFromSyncInfo(const nlohmann::json& syncInfo);
    virtual std::string download(const std::string& remotePath, const std::string& localPath) = 0;
    // A successful result always carries "revision" as text.
    virtual std::string upload(const std::string& localPath, const std::string& remotePath) = 0;
    virtual std::string deleteFile(const std::string& remotePath) = 0;
    virtual std::string createFolder(const std::string& folder) = 0;
    // "revision" (text) and, where the backend has it, "modified" (a number).
    virtual std::string getFileMeta(const std::string& remotePath) = 0;
    virtual std::string getFolderMeta(const std::string& remoteFolder) = 0;
    virtual bool clearAllDataFromAdaptor() = 0;
    virtual bool usesOAuth();
    virtual int getSyncType();
    virtual std::string checkIfVaultExistsInAppDataSpace(const std::string& remotePath);
    virtual nlohmann::json getAccountInfo();
    virtual std::string downloadFromAppDataSpace(const std::string& remoteName, const std::string& localPath);

    // The backend's remote ID; the sync layer reads it directly.
    int remoteID;
};

// The path without its first character when that is "/" (only one is removed).
std::string stripLeadingSlash(const std::string& path);

// True when an adaptor result text is a failure: not a JSON object, or an
// object with "error_code" or a non-null "error".
bool isRemoteFailure(const std::string& resultText);

} // namespace Ovelin
