#include "sync/adaptor/BoxAdaptor.h"

#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/JsonUtils.h"
#include "sync/adaptor/OAuthSignInSupport.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/cloud/ParserState.h"
#include "sync/cloud/SyncInfoHandler.h"
#include "url/Url.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace Ovelin {

using nlohmann::json;

namespace {

using OAuthSignInSupport::firstQueryValue;
using OAuthSignInSupport::signInError;

constexpr const char* kRootFolderId = "0";
constexpr const char* kEmptyDownload = "Empty file downloaded from cloud.";
constexpr const char* kMissingLocalFile = "Local File does not exists.";

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

json notFound(int state) {
    return {{"error", "404"},
            {"error_code", 404},
            {"error_state", state},
            {"error_string", "File not found"},
            {"result", false}};
}

// A successful answer the parser could not read.
json malformedAnswer(int state, const std::exception& error) {
    return {{"error_code", 500},
            {"error_state", state},
            {"error_string", std::string("Unreadable answer from Box: ") + error.what()},
            {"result", false}};
}

bool isError(const json& value) {
    return value.is_object() && value.contains("error_code");
}

std::string textMember(const json& entry, const char* key) {
    auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}


std::string boundaryLine() {
    return std::string("--") + BoxSDK::boundary + "\r\n";
}

std::string newFileHeader(const std::string& parentId, const std::string& remoteName) {
    return boundaryLine() + "Content-Disposition: form-data; name=\"parent_id\"\r\n\r\n" + parentId + "\r\n" +
           boundaryLine() + "Content-Disposition: form-data; name=\"filename\"; filename=\"" + remoteName +
           "\"\r\nContent-Type: text/plain\r\n\r\n";
}

std::string newVersionHeader(const std::string& remoteName) {
    return boundaryLine() + "Content-Disposition: form-data; name=\"name\"\r\n\r\nfilename\r\n" +
           boundaryLine() + "Content-Disposition: form-data; name=\"file\"; filename=\"" + remoteName +
           "\"\r\nContent-Type: text/plain\r\n\r\n";
}

std::string closingText() {
    return std::string("\r\n--") + BoxSDK::boundary + "--\n\n";
}

struct FileCloser {
    void operator()(FILE* file) const { FileUtils::closeFile(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Removes the temporary body file on every way out.
struct TempFileRemover {
    std::string path;
    ~TempFileRemover() {
        if (!path.empty())
            FileUtils::deleteFile(path);
    }
};

bool writeAll(FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// Appends the local file to the body file in pieces.
bool appendFile(FILE* target, const std::string& localPath) {
    FilePtr source(FileUtils::openFile(localPath, false));
    if (!source)
        return false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), source.get());
        if (count > 0 && std::fwrite(buffer.data(), 1, count, target) != count)
            return false;
        if (count < buffer.size())
            return std::ferror(source.get()) == 0;
    }
}

} // namespace

BoxAdaptor::BoxAdaptor(const AuthID& id, const std::string& baseUrl, const std::string& appFolderId)
    : RemoteParserAdaptor<BoxSDK, BoxParser>(id, baseUrl), folderId(appFolderId) {}

std::string BoxAdaptor::appFolderId() const {
    std::lock_guard lock(folderMutex);
    return folderId;
}

void BoxAdaptor::setAppFolderId(const std::string& id) {
    std::lock_guard lock(folderMutex);
    folderId = id;
}

std::string BoxAdaptor::exchange(const std::function<HttpRequest()>& build, int state) {
    try {
        return parser.parseAdaptor(HttpClient::performQuery(build()), state).dump();
    } catch (const json::exception& error) {
        return malformedAnswer(state, error).dump();
    }
}

std::string BoxAdaptor::deleteFile(const std::string& id) {
    return exchange([&] { return sdk.deleteReq(id); }, ParserState::Delete);
}

std::string BoxAdaptor::createFolder(const std::string& name) {
    return exchange([&] { return sdk.createFolderReq(name); }, ParserState::CreateFolder);
}

std::string BoxAdaptor::getFolderMeta(const std::string& id) {
    return exchange([&] { return sdk.folderMetaReq(id); }, ParserState::FolderMeta);
}

json BoxAdaptor::findAppFolder() {
    const json listing = parseText(getFolderMeta(kRootFolderId));
    if (isError(listing))
        return listing;
    if (!listing.is_array())
        return nullptr;
    for (const json& entry : listing) {
        // Exactly the name and the type: "ovelin" or a file named "Ovelin" is not ours.
        if (textMember(entry, "name") == appFolderName && textMember(entry, "type") == "folder") {
            const std::string id = textMember(entry, "id");
            if (id.empty())
                continue;
            setAppFolderId(id);
            return entry;
        }
    }
    return nullptr;
}

void BoxAdaptor::createAppFolderIfNotExists() {
    std::string id;
    const json found = findAppFolder();
    if (found.is_object() && !isError(found))
        id = textMember(found, "id");
    if (id.empty()) {
        const json created = parseText(createFolder(appFolderName));
        if (created.is_object() && !isError(created))
            id = textMember(created, "id");
    }
    if (id.empty() || id == appFolderId())
        return;
    setAppFolderId(id);
    logDebug("Ovelin::BoxAdaptor::createAppFolderIfNotExists", id);
    // The next adaptor of this account starts from the stored id.
    secure_json record = secure_json::object();
    const std::string& url = sdk.getBaseUrl();
    record["url"] = secure_string(url.data(), url.size());
    record["app_folder_id"] = secure_string(id.data(), id.size());
    SyncInfoHandler::updateAuthInfoInUserInfo(sdk.getAuthID(), record);
}

std::string BoxAdaptor::getCloudFileID(const std::string& remoteName) {
    const json listing = parseText(getFolderMeta(appFolderId()));
    const std::string name = stripLeadingSlash(remoteName);
    logDebug("Ovelin::BoxAdaptor::getCloudFileID", name);
    if (!listing.is_array())
        return {};
    for (const json& entry : listing) {
        if (textMember(entry, "name") == name)
            return textMember(entry, "id");
    }
    return {};
}

std::string BoxAdaptor::download(const std::string& remoteName, const std::string& localPath) {
    logDebug("Ovelin::BoxAdaptor::download", remoteName);
    const std::string id = getCloudFileID(remoteName);
    if (id.empty())
        return notFound(ParserState::FileMeta).dump();
    if (FileUtils::fileExists(localPath))
        FileUtils::deleteFile(localPath);
    try {
        HttpResponse response = HttpClient::performQuery(sdk.downloadReq(id, localPath));
        if (FileUtils::getFileSize(localPath) == 0)
            FileUtils::deleteFile(localPath);
        if (!response.hasError() && !FileUtils::fileExists(localPath)) {
            response.setStatusCode(-978);
            response.setBody(kEmptyDownload);
        }
        const json parsed = parser.parseAdaptor(response, ParserState::Download);
        if (isError(parsed))
            return parsed.dump();
    } catch (const json::exception& error) {
        return malformedAnswer(ParserState::Download, error).dump();
    }
    // A successful download answers with the file's current metadata.
    return getFileMeta(remoteName);
}

std::string BoxAdaptor::getFileMeta(const std::string& remoteName) {
    logDebug("Ovelin::BoxAdaptor::getFileMeta", remoteName);
    const json folder = findAppFolder();
    if (folder.is_null())
        return notFound(ParserState::FileMeta).dump();
    if (isError(folder))
        return folder.dump();
    const std::string id = getCloudFileID(remoteName);
    if (id.empty())
        return notFound(ParserState::FileMeta).dump();
    return exchange([&] { return sdk.fileMetaReq(id); }, ParserState::FileMeta);
}

std::string BoxAdaptor::upload(const std::string& localPath, const std::string& remoteName) {
    logDebug("Ovelin::BoxAdaptor::upload", remoteName);
    // A missing file needs no folder: nothing is sent for it.
    if (!FileUtils::fileExists(localPath))
        return parser.parseAdaptor(HttpResponse(-988, kMissingLocalFile), ParserState::Upload).dump();
    createAppFolderIfNotExists();
    if (appFolderId().empty())
        return notFound(ParserState::Upload).dump();
    const std::string id = getCloudFileID(remoteName);
    if (!id.empty())
        return uploadNewVersion(remoteName, id, localPath);
    return newUpload(remoteName, localPath);
}

std::string BoxAdaptor::newUpload(const std::string& remoteName, const std::string& localPath) {
    logDebug("Ovelin::BoxAdaptor::newUpload", remoteName);
    return sendBody(newFileHeader(appFolderId(), remoteName), std::string(), localPath);
}

std::string BoxAdaptor::uploadNewVersion(const std::string& remoteName, const std::string& fileId,
                                         const std::string& localPath) {
    return sendBody(newVersionHeader(remoteName), fileId, localPath);
}

std::string BoxAdaptor::sendBody(const std::string& header, const std::string& fileId,
                                 const std::string& localPath) {
    if (!FileUtils::fileExists(localPath))
        return parser.parseAdaptor(HttpResponse(-988, kMissingLocalFile), ParserState::Upload).dump();
    TempFileRemover remover;
    {
        std::string bodyPath;
        FilePtr body(FileUtils::createTempFile(bodyPath).first);
        if (!body) {
            return parser
                .parseAdaptor(HttpResponse(-987, "Unable to create the upload body file."),
                              ParserState::Upload)
                .dump();
        }
        remover.path = bodyPath;
        bool written = writeAll(body.get(), header) && appendFile(body.get(), localPath) &&
                       writeAll(body.get(), closingText());
        written = FileUtils::closeFile(body.release()) == 0 && written;
        if (!written) {
            return parser
                .parseAdaptor(HttpResponse(-987, "Unable to write the upload body file."),
                              ParserState::Upload)
                .dump();
        }
    }
    return exchange([&] { return sdk.uploadReq(fileId, remover.path); }, ParserState::Upload);
}

bool BoxAdaptor::clearAllDataFromAdaptor() {
    const std::string id = appFolderId();
    // Without a known folder there is nothing of ours to remove; never send a
    // delete without an id.
    if (id.empty())
        return false;
    const json result = parseText(deleteFile(id));
    if (!result.is_object())
        return false;
    auto removed = result.find("result");
    return removed != result.end() && removed->is_boolean() && removed->get<bool>();
}

json BoxAdaptor::getAccountInfo() {
    try {
        return BoxParser().parseAdaptor(HttpClient::performQuery(sdk.userInfoReq()), ParserState::UserInfo);
    } catch (const json::exception& error) {
        return malformedAnswer(ParserState::UserInfo, error);
    }
}

std::pair<std::optional<AuthInfo>, secure_json> BoxAdaptor::exchangeAuthCode(const std::string& code) {
    const HttpResponse response = HttpClient::performQuery(BoxSDK::authTokenFromCodeReq(code));
    if (response.hasError())
        return {std::nullopt, signInError(response.getBody(), response.getStatusCode())};
    auto [credentials, answer] = OAuthSignInSupport::readCodeAnswer(response.getBody());
    return {std::move(credentials), std::move(answer)};
}

secure_json BoxAdaptor::prepareUserInformation(const nlohmann::json& request) {
    const std::string address = request.value("auth_result_url", std::string());
    Url redirect(address);
    const std::vector<Url::QueryEntry>& query = redirect.query();
    const std::string error = firstQueryValue(query, "error");
    const std::string code = error.empty() ? firstQueryValue(query, "code") : std::string();
    if (code.empty())
        return signInError(error, error == "access_denied" ? -949 : -983);

    auto [credentials, answer] = exchangeAuthCode(code);
    auto result = answer.find("result");
    if (result == answer.end() || !result->is_boolean() || !result->get<bool>())
        return answer;
    if (!credentials)
        return signInError("Error in getting auth", -963);

    json account;
    try {
        account = BoxParser().parseAdaptor(HttpClient::performQuery(BoxSDK::userInfoReq(credentials->oauth)),
                                           ParserState::UserInfo);
    } catch (const json::exception& readError) {
        account = malformedAnswer(ParserState::UserInfo, readError);
    }
    return OAuthSignInSupport::signInReply(account, *credentials, RemoteID::Box);
}

} // namespace Ovelin
