#include "sync/adaptor/MigrationWorker.h"

#include "sync/adaptor/AdaptorSupport.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <tuple>

namespace Ovelin {

namespace {

using AdaptorSupport::logDebug;

constexpr const char* kExtension = ".ovelinattach";

nlohmann::json parseObject(const std::string& text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

std::string textOf(const nlohmann::json& value, const char* key) {
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int codeOf(const nlohmann::json& value) {
    auto found = value.find("error_code");
    return found != value.end() && found->is_number() ? found->get<int>() : 0;
}

} // namespace

MigrationWorker::MigrationWorker(CloudMetaDb* store, std::unique_ptr<IRemoteAdaptor>* adaptor,
                                 std::string folder)
    : metaDb(store), remote(adaptor), vaultFolder(std::move(folder)) {
    metaDb->createTables(
        {"CREATE TABLE IF NOT EXISTS appdata_att_migration(ID INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT "
         "UNIQUE NOT NULL, src_path TEXT, dest_path TEXT, download_status INTEGER, upload_status INTEGER, "
         "updated_at INTEGER, UNIQUE(uuid) ON CONFLICT REPLACE);"});
}

MigrationWorker::~MigrationWorker() {
    stopTasks();
}

void MigrationWorker::addAttachmentsToMigrate(const std::vector<std::string>& uuids) {
    using Row = std::tuple<std::string, std::string, std::string, std::int64_t>;
    std::vector<Row> rows;
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    for (const std::string& uuid : uuids) {
        const std::string local = vaultFolder + uuid + kExtension;
        // A file this device holds with content needs no migration.
        if (FileUtils::fileExists(local) && FileUtils::getFileSize(local) > 0)
            continue;
        rows.emplace_back(uuid, "/" + uuid + kExtension, local, now);
    }
    if (rows.empty())
        return;
    try {
        // OR IGNORE: a uuid already queued keeps its row and statuses.
        metaDb->executor_bind_multiple(
            "INSERT OR IGNORE INTO appdata_att_migration(uuid, src_path, dest_path, download_status, "
            "upload_status, updated_at) VALUES (?, ?, ?, 0, 0, ?);",
            rows);
    } catch (const std::exception& e) {
        logDebug("Ovelin::MigrationWorker::addAttachmentsToMigrate", e.what());
    }
}

void MigrationWorker::startMigration() {
    if (!downloading && !uploading)
        downloadNext();
}

std::vector<MigrationWorker::MigrationRow> MigrationWorker::readRows(bool forDownload) {
    using Row = std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t>;
    std::vector<MigrationRow> result;
    try {
        const std::vector<Row> rows = metaDb->executor_ret<Row>(
            forDownload ? "SELECT uuid, src_path, dest_path, download_status, upload_status FROM "
                          "appdata_att_migration WHERE download_status = 0 ORDER BY ID ASC;"
                        : "SELECT uuid, src_path, dest_path, download_status, upload_status FROM "
                          "appdata_att_migration WHERE upload_status = 0 ORDER BY ID ASC;");
        for (const Row& row : rows)
            result.push_back({std::get<0>(row), std::get<1>(row), std::get<2>(row), std::get<3>(row) != 0,
                              std::get<4>(row) != 0});
    } catch (const std::exception& e) {
        logDebug(forDownload ? "Ovelin::MigrationWorker::pendingDownloads"
                             : "Ovelin::MigrationWorker::pendingUploads",
                 e.what());
    }
    return result;
}

std::vector<MigrationWorker::MigrationRow> MigrationWorker::pendingDownloads() {
    return readRows(true);
}

std::vector<MigrationWorker::MigrationRow> MigrationWorker::pendingUploads() {
    return readRows(false);
}

void MigrationWorker::downloadNext() {
    const std::vector<MigrationRow> rows = pendingDownloads();
    if (rows.empty()) {
        downloading = false;
        uploadNext();
        return;
    }
    downloading = true;
    const MigrationRow& row = rows.front();
    runAsync(
        &MigrationWorker::downloadAttachment,
        [this](const std::string& result) { handleAttachmentDownloaded(result); }, row.uuid, row.src_path,
        row.dest_path);
}

void MigrationWorker::uploadNext() {
    const std::vector<MigrationRow> rows = pendingUploads();
    if (rows.empty()) {
        uploading = false;
        return;
    }
    uploading = true;
    const MigrationRow& row = rows.front();
    runAsync(
        &MigrationWorker::uploadAttachment,
        [this](const std::string& result) { handleAttachmentUploaded(result); }, row.uuid, row.src_path,
        row.dest_path);
}

std::string MigrationWorker::downloadAttachment(std::string uuid, std::string srcPath, std::string destPath) {
    const std::string copyPath = destPath + ".copy";
    std::string text;
    try {
        IRemoteAdaptor* adaptor = remote ? remote->get() : nullptr;
        text = adaptor ? adaptor->downloadFromAppDataSpace(srcPath, copyPath)
                       : AdaptorSupport::taskFailure("No storage adaptor.");
    } catch (const std::exception& e) {
        text = AdaptorSupport::taskFailure(e.what());
    }
    // An adaptor without an app-data space answers nothing usable: that is
    // a failure that stops the chain, never a silent success.
    nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    if (!result.is_object())
        result = {{"error_code", 500}, {"error", "Unreadable answer from the storage."}};
    result["uuid"] = uuid;
    result["copy_path"] = copyPath;
    result["path"] = destPath;
    return result.dump();
}

std::string MigrationWorker::uploadAttachment(std::string uuid, std::string srcPath, std::string destPath) {
    std::string text;
    try {
        IRemoteAdaptor* adaptor = remote ? remote->get() : nullptr;
        text =
            adaptor ? adaptor->upload(destPath, srcPath) : AdaptorSupport::taskFailure("No storage adaptor.");
    } catch (const std::exception& e) {
        text = AdaptorSupport::taskFailure(e.what());
    }
    nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    if (!result.is_object())
        result = {{"error_code", 500}, {"error", "Unreadable answer from the storage."}};
    result["uuid"] = uuid;
    return result.dump();
}

void MigrationWorker::handleAttachmentDownloaded(const std::string& text) {
    const nlohmann::json result = parseObject(text);
    const std::string uuid = textOf(result, "uuid");
    const std::string copyPath = textOf(result, "copy_path");
    const int code = codeOf(result);
    const bool failed = result.contains("error") || result.contains("error_code");
    if (!failed) {
        FileUtils::copyFile(copyPath, textOf(result, "path"), true, false);
        downloadAttachmentDone(uuid);
        downloadNext();
        return;
    }
    if (!copyPath.empty())
        FileUtils::deleteFile(copyPath);
    if (code == 400 || code == 404 || code == 409) {
        // Not in the app-data space: nothing to move; the upload later finds
        // no local file and counts the row as done.
        downloadAttachmentDone(uuid);
        downloadNext();
        return;
    }
    logDebug("Ovelin::MigrationWorker::handleAttachmentDownloaded",
             "Fatal error, stopping downloading attachments completely");
    downloading = false;
}

void MigrationWorker::handleAttachmentUploaded(const std::string& text) {
    const nlohmann::json result = parseObject(text);
    const std::string uuid = textOf(result, "uuid");
    const auto error = result.find("error");
    const bool hasError = (error != result.end() && !error->is_null()) || result.contains("error_code");
    if (hasError && codeOf(result) != -988) {
        uploading = false;
        return;
    }
    uploadAttachmentDone(uuid);
    uploadNext();
}

void MigrationWorker::downloadAttachmentDone(const std::string& uuid) {
    try {
        metaDb->executor_bind_single(
            "UPDATE appdata_att_migration SET download_status = 1, updated_at = ? WHERE uuid = ?;",
            std::make_tuple(static_cast<std::int64_t>(currentTimeSeconds()), uuid));
    } catch (const std::exception& e) {
        logDebug("Ovelin::MigrationWorker::downloadAttachmentDone", e.what());
    }
}

void MigrationWorker::uploadAttachmentDone(const std::string& uuid) {
    try {
        metaDb->executor_bind_single(
            "UPDATE appdata_att_migration SET upload_status = 1, updated_at = ? WHERE uuid = ?;",
            std::make_tuple(static_cast<std::int64_t>(currentTimeSeconds()), uuid));
    } catch (const std::exception& e) {
        logDebug("Ovelin::MigrationWorker::uploadAttachmentDone", e.what());
    }
}

} // namespace Ovelin
