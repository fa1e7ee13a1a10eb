#include "sync/adaptor/UploadWorker.h"

#include "sync/adaptor/AdaptorSupport.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "sync/adaptor/IRemoteAdaptor.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <tuple>

namespace Ovelin {

namespace {

using AdaptorSupport::logDebug;
using AdaptorSupport::taskFailure;

} // namespace

UploadWorker::UploadWorker(CloudMetaDb* store, std::unique_ptr<IRemoteAdaptor>* adaptor)
    : m_store(store), m_adaptor(adaptor) {
    m_store->createTables(
        {"CREATE TABLE IF NOT EXISTS upload(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT "
         "UNIQUE NOT NULL,src_path TEXT,destination_path TEXT,completed INTEGER, UNIQUE(uuid) "
         "ON CONFLICT REPLACE);"});
}

UploadWorker::~UploadWorker() {
    stopTasks();
}

void UploadWorker::addNewUpload(const std::vector<AttachmentUploadMeta>& list, Callback callback) {
    std::vector<std::tuple<std::string, std::string, std::string, std::int32_t>> rows;
    for (const AttachmentUploadMeta& entry : list)
        if (!entry.uuid.empty())
            rows.emplace_back(entry.uuid, entry.srcPath, entry.destinationPath, 0);
    if (!rows.empty()) {
        try {
            m_store->executor_bind_multiple(
                "INSERT OR IGNORE INTO upload(uuid,src_path,destination_path,completed) VALUES(?,?,?,?);",
                rows);
        } catch (const std::exception& e) {
            logDebug("Ovelin::UploadWorker::addNewUpload", e.what());
        }
    }
    m_callback = std::move(callback);
    if (!m_running)
        processUploadQueue();
}

void UploadWorker::uploadFile(const std::string& source, const std::string& destination, Callback callback) {
    runAsync(&UploadWorker::runUpload, std::move(callback), std::string(), source, destination);
}

std::vector<AttachmentUploadMeta> UploadWorker::getPendingUploads() {
    std::vector<AttachmentUploadMeta> pending;
    for (auto& row : m_store->executor_ret<std::tuple<std::string, std::string, std::string>>(
             "select uuid,src_path,destination_path from upload where completed=0 order by ID"))
        pending.push_back(
            {std::move(std::get<0>(row)), std::move(std::get<1>(row)), std::move(std::get<2>(row))});
    return pending;
}

void UploadWorker::processUploadQueue() {
    std::vector<AttachmentUploadMeta> pending;
    try {
        pending = getPendingUploads();
    } catch (const std::exception& e) {
        logDebug("Ovelin::UploadWorker::processUploadQueue", e.what());
        stopQueue(taskFailure(e.what()));
        return;
    }
    if (pending.empty()) {
        m_running = false;
        if (Callback callback = m_callback)
            callback(std::string());
        return;
    }
    m_running = true;
    const AttachmentUploadMeta& next = pending.front();
    runAsync(
        &UploadWorker::runUpload, [this](const std::string& result) { handleAttachmentUploaded(result); },
        next.uuid, next.srcPath, next.destinationPath);
}

void UploadWorker::stopQueue(const std::string& result) {
    m_running = false;
    if (Callback callback = m_callback)
        callback(result);
}

void UploadWorker::handleAttachmentUploaded(const std::string& resultText) {
    const nlohmann::json result = nlohmann::json::parse(resultText, nullptr, false);
    if (!result.is_object()) {
        stopQueue(taskFailure("Malformed upload result."));
        return;
    }
    const std::string uuid = result.value("uuid", std::string());
    auto error = result.find("error");
    auto code = result.find("error_code");
    // Adaptors report failures by "error_code"; some also by "error".
    const bool failed = (error != result.end() && !error->is_null()) || code != result.end();
    const int errorCode = code != result.end() && code->is_number_integer() ? code->get<int>() : 0;
    if (failed && errorCode != -988) {
        stopQueue(resultText);
        return;
    }
    // Sent, or the local file is gone and there is nothing left to send.
    if (!uploadAttachmentDone(uuid)) {
        stopQueue(taskFailure("Unable to record the finished upload."));
        return;
    }
    processUploadQueue();
}

bool UploadWorker::uploadAttachmentDone(const std::string& uuid) {
    try {
        m_store->executor_bind_single("UPDATE upload set completed=1 where uuid=?;", uuid);
        return true;
    } catch (const std::exception& e) {
        logDebug("Ovelin::UploadWorker::uploadAttachmentDone", e.what());
        return false;
    }
}

std::string UploadWorker::runUpload(std::string uuid, std::string source, std::string destination) {
    std::string text;
    try {
        IRemoteAdaptor* adaptor = m_adaptor ? m_adaptor->get() : nullptr;
        text = adaptor ? adaptor->upload(source, destination) : taskFailure("No storage adaptor.");
    } catch (const std::exception& e) {
        text = taskFailure(e.what());
    }
    if (uuid.empty())
        return text;
    nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    if (!result.is_object())
        result = nlohmann::json::parse(taskFailure("Malformed upload result."));
    result["uuid"] = uuid;
    return result.dump();
}

} // namespace Ovelin
