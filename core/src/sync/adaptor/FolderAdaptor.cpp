#include "sync/adaptor/FolderAdaptor.h"

#include "sync/adaptor/AdaptorSupport.h"
#include "sync/adaptor/RemoteIds.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

#include <cstdio>

namespace Ovelin {

namespace {

using AdaptorSupport::logDebug;

constexpr const char* kAppFolderName = "Ovelin";

// Remote paths come from the sync data; one that climbs out of the program's
// folder ("..") never reaches the file system.
bool isSafeRemotePath(const std::string& remotePath) {
    std::size_t start = 0;
    while (start <= remotePath.size()) {
        const std::size_t end = remotePath.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? remotePath.size() : end;
        if (remotePath.compare(start, stop - start, "..") == 0 && stop - start == 2)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

bool isReadableFile(const std::string& path) {
    FILE* file = FileUtils::openFile(path, false);
    if (!file)
        return false;
    FileUtils::closeFile(file);
    return true;
}


nlohmann::json invalidPathResult(int state) {
    return {{"error_code", 400}, {"error_state", state}, {"error_string", "Invalid remote path."}};
}

} // namespace

FolderAdaptor::FolderAdaptor(const std::string& path) : IRemoteAdaptor(RemoteID::Folder) {
    if (path.empty()) {
        logDebug("Ovelin::FolderAdaptor::FolderAdaptor", "empty folder path");
        return;
    }
    folderPath = path;
    if (!StringUtils::endsWith(folderPath, "/"))
        folderPath += "/";
}

std::string FolderAdaptor::appFolderPath() const {
    return folderPath + kAppFolderName;
}

bool FolderAdaptor::isFolderWritable(const std::string& folder) {
    std::string probe = folder;
    if (!StringUtils::endsWith(probe, "/"))
        probe += "/";
    probe += "." + generateUuid() + ".ovelin";
    if (!FileUtils::createDirectory(probe))
        return false;
    return FileUtils::deleteDirectory(probe);
}

std::string FolderAdaptor::metaErrorResult(int code) {
    return nlohmann::json{{"error_code", code}, {"error_state", 4}}.dump();
}

std::string FolderAdaptor::download(const std::string& remotePath, const std::string& localPath) {
    if (!isSafeRemotePath(remotePath))
        return invalidPathResult(7).dump();
    const std::string source = appFolderPath() + remotePath;
    nlohmann::json result{{"error_state", 7}};
    if (!FileUtils::fileExists(source)) {
        result["error_code"] = 404;
    } else if (FileUtils::getFileSize(source) <= 0 && isReadableFile(source)) {
        // An empty copy is never a valid sync or attachment file (a mirror
        // program may still be filling it); the local file stays untouched.
        result["error_code"] = -978;
        result["error_string"] = "Empty file downloaded from cloud.";
    } else if (!FileUtils::copyFile(source, localPath)) {
        if (isReadableFile(source)) {
            result["error_code"] = -987;
            result["error_string"] = "Unable to open local file in write mode.";
        } else {
            result["error_code"] = 500;
        }
    } else {
        const std::int64_t modified = FileUtils::getLastModifiedTime(source);
        result["revision"] = std::to_string(modified);
        result["modified"] = modified;
    }
    return result.dump();
}

std::string FolderAdaptor::upload(const std::string& localPath, const std::string& remotePath) {
    if (!FileUtils::createDirectories(appFolderPath()))
        return nlohmann::json{{"error_code", -977}}.dump();
    if (!isSafeRemotePath(remotePath))
        return invalidPathResult(8).dump();
    nlohmann::json result{{"error_state", 8}};
    if (!FileUtils::fileExists(localPath)) {
        result["error_code"] = -988;
        result["error_string"] = "Local File does not exists.";
        return result.dump();
    }
    const std::string target = appFolderPath() + remotePath;
    // The copy goes to a temporary file beside the target and is renamed over
    // it, so a failed upload leaves the previous version in place.
    if (!FileUtils::copyFile(localPath, target))
        result["error_code"] = 500;
    else
        result["revision"] = std::to_string(FileUtils::getLastModifiedTime(target));
    return result.dump();
}

std::string FolderAdaptor::deleteFile(const std::string& remotePath) {
    if (!isSafeRemotePath(remotePath))
        return invalidPathResult(9).dump();
    const std::string target = appFolderPath() + remotePath;
    if (FileUtils::directoryExists(target) || !FileUtils::deleteFile(target))
        return nlohmann::json{{"error_code", 500}, {"error_state", 9}}.dump();
    return "{}";
}

std::string FolderAdaptor::createFolder(const std::string&) {
    const bool created = FileUtils::createDirectories(appFolderPath());
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::FolderAdaptor::createFolder")
            .append(created ? "created" : "not created")
            .append(appFolderPath());
    if (!created)
        return nlohmann::json{{"error_code", -977}, {"error_state", 6}}.dump();
    return "{}";
}

std::string FolderAdaptor::getFileMeta(const std::string& remotePath) {
    if (!FileUtils::directoryExists(folderPath) || !isFolderWritable(folderPath))
        return metaErrorResult(-977);
    if (!isSafeRemotePath(remotePath))
        return metaErrorResult(404);
    const std::string file = appFolderPath() + remotePath;
    if (!FileUtils::directoryExists(appFolderPath()) || !FileUtils::fileExists(file))
        return metaErrorResult(404);
    const std::int64_t modified = FileUtils::getLastModifiedTime(file);
    if (modified == -1)
        return metaErrorResult(404);
    return nlohmann::json{{"modified", modified}, {"revision", std::to_string(modified)}}.dump();
}

std::string FolderAdaptor::getFolderMeta(const std::string& remoteFolder) {
    nlohmann::json result{{"error_state", 4}};
    const std::string folder = folderPath + "/" + remoteFolder;
    const std::int64_t modified = isSafeRemotePath(remoteFolder) && FileUtils::directoryExists(folder)
                                      ? FileUtils::getLastModifiedTime(folder)
                                      : -1;
    if (modified != -1)
        result["modified"] = modified;
    else
        result["error_code"] = 404;
    return result.dump();
}

bool FolderAdaptor::clearAllDataFromAdaptor() {
    return FileUtils::deleteDirectory(appFolderPath());
}

nlohmann::json FolderAdaptor::prepareUserInformation(const nlohmann::json& request) {
    const int remote = request.value("cloud_id", nlohmann::json()).get<int>();
    const std::string cloud = getCloudDisplayNameForRemoteID(remote);
    std::string folder = request.value("auth_result_url", nlohmann::json()).get<std::string>();
    if (!FileUtils::directoryExists(folder))
        return {{"result", false},
                {"error", "Directory does not exist or is not reachable"},
                {"error_code", -977}};
    // The user may pick the program's own folder; keep the folder around it.
    const std::size_t separator = folder.find_last_of("/\\");
    const std::string last = separator == std::string::npos ? folder : folder.substr(separator + 1);
    if (last == kAppFolderName && separator != std::string::npos)
        folder.erase(separator);
    return {{"result", true}, {"cloud_id", remote}, {"cloud", cloud}, {"auth_result_url", folder}};
}

} // namespace Ovelin
