#include "sync/adaptor/DownloadWorker.h"

#include "sync/adaptor/AdaptorSupport.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <tuple>

namespace Ovelin {

namespace {

using AdaptorSupport::logDebug;
using AdaptorSupport::taskFailure;


int errorCodeOf(const nlohmann::json& result) {
    auto code = result.find("error_code");
    return code != result.end() && code->is_number_integer() ? code->get<int>() : 0;
}

} // namespace

DownloadWorker::DownloadWorker(CloudMetaDb* store, std::unique_ptr<IRemoteAdaptor>* adaptor)
    : m_store(store), m_adaptor(adaptor), m_batchStart(currentTimeSeconds()) {
    m_store->createTables(
        {"CREATE TABLE IF NOT EXISTS download(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT "
         "UNIQUE NOT NULL,src_path TEXT,destination_path TEXT,completed INTEGER,updated_at "
         "INTEGER, UNIQUE(uuid) ON CONFLICT REPLACE);"});
    upgradeTableIfRequired();
    processDownloadQueue({});
}

DownloadWorker::~DownloadWorker() {
    stopTasks();
}

void DownloadWorker::upgradeTableIfRequired() {
    try {
        auto columns = m_store->executor_ret<std::tuple<int, std::string>>("PRAGMA table_info(download);");
        for (const auto& column : columns)
            if (std::get<1>(column) == "updated_at")
                return;
        m_store->executor_simple("alter table download ADD COLUMN updated_at INTEGER DEFAULT 0");
    } catch (const std::exception& e) {
        logDebug("Ovelin::DownloadWorker::upgradeTableIfRequired", e.what());
    }
}

void DownloadWorker::addNewDownload(const std::vector<AttachmentDownloadMeta>& list, Callback progress,
                                    Callback done) {
    std::vector<std::tuple<std::string, std::string, std::string, std::int32_t, std::int64_t>> rows;
    for (const AttachmentDownloadMeta& entry : list)
        if (!entry.uuid.empty())
            rows.emplace_back(entry.uuid, entry.srcPath, entry.destinationPath, 0, 0);
    if (!rows.empty()) {
        try {
            m_store->executor_bind_multiple("INSERT INTO download(uuid,src_path,destination_path,completed,"
                                            "updated_at) VALUES(?,?,?,?,?);",
                                            rows);
        } catch (const std::exception& e) {
            logDebug("Ovelin::DownloadWorker::addNewDownload", e.what());
        }
    }
    m_progressCallback = std::move(progress);
    m_doneCallback = std::move(done);
    if (m_running)
        return;
    m_batchStart = currentTimeSeconds();
    processDownloadQueue({});
}

void DownloadWorker::downloadFile(const std::string& source, const std::string& destination,
                                  Callback callback) {
    logDebug("DownloadWorker", "Ovelin::DownloadWorker::downloadFile" + source + destination);
    runAsync(&DownloadWorker::runDownload, std::move(callback), source, destination);
}

void DownloadWorker::fetchFileMeta(const std::string& remotePath, Callback callback) {
    runAsync(&DownloadWorker::runGetFileMeta, std::move(callback), remotePath);
}

int DownloadWorker::checkStatusOfAttachmentDownload(const std::string& uuid) {
    auto rows = m_store->executor_bind_ret<int>("select completed from download where uuid=?", uuid);
    const int status = rows.empty() ? 0 : rows.front();
    if (status == 0 || status == -1) {
        try {
            m_store->executor_bind_single("UPDATE download set updated_at=0 where uuid=?;", uuid);
        } catch (const std::exception& e) {
            logDebug("Ovelin::DownloadWorker::checkStatusOfAttachmentDownload", e.what());
        }
        if (!m_running)
            processDownloadQueue({});
    }
    return status;
}

std::vector<AttachmentDownloadMeta> DownloadWorker::getPendingDownloads() {
    // Rows tried in this batch carry the time of their outcome, which is never
    // before the batch start: a file the cloud does not have waits for the next
    // batch instead of being asked for again and again.
    const std::string sql = "select uuid,src_path,destination_path from download where completed<=0 and "
                            "updated_at < " +
                            std::to_string(m_batchStart) + " order by updated_at";
    std::vector<AttachmentDownloadMeta> pending;
    for (auto& row : m_store->executor_ret<std::tuple<std::string, std::string, std::string>>(sql))
        pending.push_back(
            {std::move(std::get<0>(row)), std::move(std::get<1>(row)), std::move(std::get<2>(row))});
    return pending;
}

void DownloadWorker::processDownloadQueue(const std::string& lastResult) {
    std::vector<AttachmentDownloadMeta> pending;
    try {
        pending = getPendingDownloads();
    } catch (const std::exception& e) {
        logDebug("Ovelin::DownloadWorker::processDownloadQueue", e.what());
        stopQueue(taskFailure(e.what()));
        return;
    }
    if (pending.empty()) {
        m_running = false;
        if (Callback done = m_doneCallback)
            done(lastResult);
        return;
    }
    m_running = true;
    runAsync(
        &DownloadWorker::runAttachmentDownload,
        [this](const std::string& result) { handleAttachmentDownloaded(result); }, pending.front());
    if (Callback progress = m_progressCallback)
        progress(nlohmann::json{{"pending", static_cast<std::uint64_t>(pending.size())}}.dump());
}

void DownloadWorker::stopQueue(const std::string& result) {
    // The queue stays marked running: nothing starts again in this worker's
    // life; a new worker on the same store resumes the rows.
    m_running = true;
    logDebug("Ovelin::DownloadWorker::handleAttachmentDownloaded",
             "128 Fatal error, stopping downloading attachments completely");
    if (Callback done = m_doneCallback)
        done(result);
}

void DownloadWorker::handleAttachmentDownloaded(const std::string& resultText) {
    nlohmann::json result = nlohmann::json::parse(resultText, nullptr, false);
    if (!result.is_object()) {
        stopQueue(taskFailure("Malformed download result."));
        return;
    }
    const std::string uuid = result.value("uuid", std::string());
    const std::string copyPath = result.value("copy_path", std::string());
    const std::string path = result.value("path", std::string());
    const int code = errorCodeOf(result);
    const bool failed = result.contains("error") || result.contains("error_code");
    IRemoteAdaptor* adaptor = m_adaptor ? m_adaptor->get() : nullptr;
    const bool fromBox = adaptor && adaptor->remoteID == RemoteID::Box;
    const bool notFound = failed && (code == 400 || code == 404 || code == 409 || (fromBox && code == 405));

    if (!failed) {
        // The copy is renamed into place; when that fails the row stays pending
        // and the queue stops, so a file is never reported as there when it is not.
        if (!FileUtils::copyFile(copyPath, path, true, false)) {
            FileUtils::deleteFile(copyPath);
            result["error_code"] = -987;
            result["error_string"] = "Unable to open local file in write mode.";
            stopQueue(result.dump());
            return;
        }
        if (!downloadAttachmentDone(uuid)) {
            stopQueue(taskFailure("Unable to record the finished download."));
            return;
        }
        processDownloadQueue(resultText);
        return;
    }
    FileUtils::deleteFile(copyPath);
    if (notFound) {
        if (!downloadAttachmentNotFound(uuid)) {
            stopQueue(taskFailure("Unable to record the missing download."));
            return;
        }
        processDownloadQueue(resultText);
        return;
    }
    stopQueue(resultText);
}

bool DownloadWorker::downloadAttachmentDone(const std::string& uuid) {
    try {
        m_store->executor_bind_single("UPDATE download set completed=1,updated_at=? where uuid=?;",
                                      std::make_tuple(static_cast<std::int64_t>(currentTimeSeconds()), uuid));
        return true;
    } catch (const std::exception& e) {
        logDebug("Ovelin::DownloadWorker::downloadAttachmentDone", e.what());
        return false;
    }
}

bool DownloadWorker::downloadAttachmentNotFound(const std::string& uuid) {
    try {
        m_store->executor_bind_single("UPDATE download set completed=-1,updated_at=? where uuid=?;",
                                      std::make_tuple(static_cast<std::int64_t>(currentTimeSeconds()), uuid));
        return true;
    } catch (const std::exception& e) {
        logDebug("Ovelin::DownloadWorker::downloadAttachmentNotFound", e.what());
        return false;
    }
}

std::string DownloadWorker::runAttachmentDownload(AttachmentDownloadMeta meta) {
    const std::string copyPath = meta.destinationPath + ".copy";
    nlohmann::json result;
    try {
        IRemoteAdaptor* adaptor = m_adaptor ? m_adaptor->get() : nullptr;
        if (!adaptor)
            result = nlohmann::json::parse(taskFailure("No storage adaptor."));
        else
            result = nlohmann::json::parse(adaptor->download(meta.srcPath, copyPath), nullptr, false);
        if (!result.is_object())
            result = nlohmann::json::parse(taskFailure("Malformed download result."));
    } catch (const std::exception& e) {
        result = nlohmann::json::parse(taskFailure(e.what()));
    }
    result["uuid"] = meta.uuid;
    result["copy_path"] = copyPath;
    result["path"] = meta.destinationPath;
    return result.dump();
}

std::string DownloadWorker::runDownload(std::string source, std::string destination) {
    try {
        IRemoteAdaptor* adaptor = m_adaptor ? m_adaptor->get() : nullptr;
        return adaptor ? adaptor->download(source, destination) : taskFailure("No storage adaptor.");
    } catch (const std::exception& e) {
        return taskFailure(e.what());
    }
}

std::string DownloadWorker::runGetFileMeta(std::string path) {
    try {
        IRemoteAdaptor* adaptor = m_adaptor ? m_adaptor->get() : nullptr;
        return adaptor ? adaptor->getFileMeta(path) : taskFailure("No storage adaptor.");
    } catch (const std::exception& e) {
        return taskFailure(e.what());
    }
}

} // namespace Ovelin
