#include "sync/OvelinDBFileHandler.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "utils/FileUtils.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Ovelin {

namespace {

struct FileCloser {
    void operator()(FILE* file) const {
        if (file)
            FileUtils::closeFile(file);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr openRead(const std::string& path) {
    return FilePtr(FileUtils::openFile(path, false));
}

FilePtr openWrite(const std::string& path) {
    return FilePtr(FileUtils::openFile(path, true));
}

void logInfo(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Info))
        LogMessage(LogLevel::Info, context).append(text);
}

// Copies the rest of source into target; false on a read or write error.
bool copyStream(FILE* source, FILE* target) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, target) != got)
            return false;
        if (got < buffer.size())
            return std::ferror(source) == 0;
    }
}

} // namespace

OvelinDBFileHandler::OvelinDBFileHandler(std::string folderPath, std::string name)
    : folder(std::move(folderPath)), baseName(std::move(name)) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    FileUtils::createDirectories(folder, false);
}

std::string OvelinDBFileHandler::syncFilePath() const {
    return folder + baseName + ".ovelindbsync";
}

std::string OvelinDBFileHandler::uploadFilePath() const {
    return folder + baseName + ".ovelindbupload";
}

std::pair<std::string, std::string> OvelinDBFileHandler::dbAndMetaFilePaths() const {
    return {folder + baseName + ".ovelindb", folder + baseName + ".json"};
}

bool OvelinDBFileHandler::join() {
    const auto [dbPath, metaPath] = dbAndMetaFilePaths();
    FilePtr db = openRead(dbPath);
    FilePtr meta = openRead(metaPath);
    if (!db || !meta)
        return false;

    // The meta text must leave room for at least one zero byte in the header.
    std::vector<char> header(kHeaderSize, '\0');
    const std::size_t metaSize = std::fread(header.data(), 1, kHeaderSize, meta.get());
    if (std::ferror(meta.get()) || metaSize >= kHeaderSize)
        return false;

    // Written beside the target and renamed over it, so that a failed join
    // never leaves half an upload file behind.
    const std::string target = uploadFilePath();
    const std::string temp = target + ".part";
    {
        FilePtr out = openWrite(temp);
        if (!out)
            return false;
        const bool written = std::fwrite(header.data(), 1, kHeaderSize, out.get()) == kHeaderSize &&
                             copyStream(db.get(), out.get()) && std::fflush(out.get()) == 0;
        if (!written) {
            out.reset();
            FileUtils::deleteFile(temp);
            return false;
        }
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        FileUtils::deleteFile(temp);
        return false;
    }
    return true;
}

bool OvelinDBFileHandler::split() {
    const std::string path = syncFilePath();
    if (FileUtils::getFileSize(path) <= 0) {
        logInfo("Empty File found:",
                "Ovelin::OvelinDBFileHandler::split Empty sync file downloaded from cloud at path : " + path);
        return false;
    }
    const auto [dbPath, metaPath] = dbAndMetaFilePaths();
    return splitFile(path, dbPath, metaPath);
}

bool OvelinDBFileHandler::splitFile(const std::string& syncPath, const std::string& dbPath,
                                    const std::string& metaPath) {
    static const char* kContext = "Ovelin::OvelinDBFileHandler::splitFile ";
    if (!FileUtils::fileExists(syncPath)) {
        logInfo("File not found:",
                kContext + std::string("Missing downloaded vault file from cloud at path : ") + syncPath);
        return false;
    }
    if (FileUtils::getFileSize(syncPath) <= 0) {
        logInfo("Invalid File found:",
                kContext + std::string("Empty vault file downloaded from cloud at path : ") + syncPath);
        return false;
    }
    FileUtils::deleteFile(dbPath);
    FileUtils::deleteFile(metaPath);
    FilePtr db = openWrite(dbPath);
    if (!db) {
        logInfo("File not open:", kContext + std::string("DB file is not open at path : ") + dbPath);
        return false;
    }
    FilePtr meta = openWrite(metaPath);
    if (!meta) {
        logInfo("File not open:", kContext + std::string("Meta file is not open at path : ") + metaPath);
        return false;
    }
    FilePtr sync = openRead(syncPath);
    if (!sync) {
        logInfo("File not open:", kContext + std::string("Sync file is not open at path : ") + syncPath);
        return false;
    }

    std::vector<char> header(kHeaderSize, '\0');
    const std::size_t got = std::fread(header.data(), 1, kHeaderSize, sync.get());
    if (got == kHeaderSize && !copyStream(sync.get(), db.get()))
        return false;

    const std::string metaText(header.data(), strnlen(header.data(), kHeaderSize));
    try {
        // Parsed only as a check; the meta part keeps the text as it came.
        const auto parsed = nlohmann::json::parse(metaText);
        (void)parsed;
    } catch (const nlohmann::json::exception& e) {
        logInfo("Exception in reading vault file json", kContext + std::string(e.what()));
        logInfo("JSON", kContext + metaText);
        return false;
    }
    if (std::fwrite(metaText.data(), 1, metaText.size(), meta.get()) != metaText.size())
        return false;
    return std::fflush(db.get()) == 0 && std::fflush(meta.get()) == 0;
}

bool OvelinDBFileHandler::copyForRestore(const std::string& targetFolder) {
    const std::string dbTarget = targetFolder + "vault.ovelindb";
    const std::string metaTarget = targetFolder + "vault.json";
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::OvelinDBFileHandler::copyForRestore")
            .append(dbTarget)
            .append(metaTarget);
    const auto [dbPath, metaPath] = dbAndMetaFilePaths();
    return FileUtils::copyFile(dbPath, dbTarget, false, false) &&
           FileUtils::copyFile(metaPath, metaTarget, false, false);
}

} // namespace Ovelin
