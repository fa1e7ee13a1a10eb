#include "network/HttpClient.h"

#include "foundation/AccountServer.h"
#include "foundation/Logger.h"
#include "network/HttpRedaction.h"
#include "network/ISystemProxyLookup.h"
#include "network/NetConfig.h"
#include "url/Url.h"
#include "utils/StringUtils.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace Ovelin {

namespace {

constexpr const char* queryContext = "Ovelin::HttpClient::performQuery";

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using FilePtr = std::unique_ptr<FILE, FileCloser>;

template <typename... Pieces> void logLine(int level, const char* context, const Pieces&... pieces) {
    if (!Logger::isLevelEnabled(level))
        return;
    LogMessage message(level, context);
    (message.append(pieces), ...);
}

// A URL as it may appear in a log line: secret query parameters (an authorisation code, a token) hidden.
std::string loggableUrl(std::string url) {
    HttpRedaction::scrubFormSecrets(url);
    return url;
}

// The download goes to a new file beside the target and replaces the target only when it is complete,
// so a failed or interrupted download neither leaves a partial file nor loses the old one.
class DownloadFile {
public:
    explicit DownloadFile(std::string target) : target_(std::move(target)) {}
    ~DownloadFile() { discard(); }
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    bool open() {
        std::random_device device;
        std::mt19937_64 random(device());
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string candidate = target_ + ".part-" + std::to_string(random() % 1000000000ULL);
            // Created exclusively: a name that already exists is never reused or appended to.
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            file_.reset(::fdopen(fd, "wb"));
            if (!file_) {
                ::close(fd);
                ::unlink(candidate.c_str());
                return false;
            }
            temp_ = std::move(candidate);
            return true;
        }
        return false;
    }

    FILE* get() const { return file_.get(); }

    // Empties the file for a new attempt.
    bool restart() {
        if (!file_)
            return false;
        std::fflush(file_.get());
        if (::ftruncate(::fileno(file_.get()), 0) != 0)
            return false;
        std::rewind(file_.get());
        return true;
    }

    // Closes the file (reporting write errors) and moves it over the target.
    bool commit() {
        if (!file_)
            return false;
        const bool flushed = std::fflush(file_.get()) == 0 && ::fsync(::fileno(file_.get())) == 0;
        const bool closed = std::fclose(file_.release()) == 0;
        if (!flushed || !closed || std::rename(temp_.c_str(), target_.c_str()) != 0) {
            ::unlink(temp_.c_str());
            temp_.clear();
            return false;
        }
        temp_.clear();
        return true;
    }

    void discard() {
        file_.reset();
        if (!temp_.empty()) {
            ::unlink(temp_.c_str());
            temp_.clear();
        }
    }

private:
    std::string target_;
    std::string temp_;
    FilePtr file_;
};

bool readWholeFile(FILE* file, std::vector<char>& buffer) {
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const off_t size = ::ftello(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    try {
        buffer.resize(static_cast<std::size_t>(size) + 1);
    } catch (const std::exception&) {
        return false;
    }
    const std::size_t read = std::fread(buffer.data(), 1, static_cast<std::size_t>(size), file);
    buffer[read] = '\0';
    buffer.resize(read + 1);
    return read == static_cast<std::size_t>(size) && !std::ferror(file);
}

const char* methodVerb(HttpMethod method) {
    switch (method) {
    case HttpMethod::POST:
        return "POST";
    case HttpMethod::PUT:
    case HttpMethod::PUT_UPLOAD:
        return "PUT";
    case HttpMethod::DELETE:
        return "DELETE";
    case HttpMethod::PATCH:
        return "PATCH";
    case HttpMethod::PROPFIND:
        return "PROPFIND";
    case HttpMethod::MKCOL:
        return "MKCOL";
    case HttpMethod::MOVE:
        return "MOVE";
    default:
        return nullptr;
    }
}

void applyCurlOption(CURL* handle, const CurlOption& entry) {
    const auto option = static_cast<CURLoption>(entry.option);
    switch (entry.type) {
    case CurlOption::Text:
        curl_easy_setopt(handle, option, entry.value.c_str());
        break;
    case CurlOption::IntLong:
        curl_easy_setopt(handle, option, static_cast<long>(std::atoi(entry.value.c_str())));
        break;
    case CurlOption::Long:
        curl_easy_setopt(handle, option, std::atol(entry.value.c_str()));
        break;
    case CurlOption::OffsetT:
        curl_easy_setopt(handle, option, static_cast<curl_off_t>(std::atoll(entry.value.c_str())));
        break;
    default:
        break;
    }
}

void logAccountServerFailure(bool accountServer, const HttpResponse& response) {
    if (!accountServer || !response.hasError())
        return;
    logLine(LogLevel::Info, queryContext, " URL : ", loggableUrl(response.getUrl()));
    logLine(LogLevel::Info, queryContext, "Response Body : ", HttpRedaction::redactBody(response.getBody()));
}

} // namespace

std::string HttpClient::pinKeyForUrl(const std::string& url) {
    std::string text = url;
    if (text.find("://") == std::string::npos)
        text = "https://" + text;
    try {
        Url parsed(text);
        std::string host = parsed.host();
        if (parsed.ipVersion() == 6)
            host = "[" + host + "]";
        if (!parsed.port().empty())
            host += ":" + parsed.port();
        return "https://" + host;
    } catch (const std::exception&) {
        return "https://";
    }
}

HttpResponse HttpClient::performQuery(const HttpRequest& request) {
    const std::string url = request.getUrl();
    const HttpMethod method = request.getMethod();
    HttpResponse response;
    response.setUrl(url);
    const std::string accountBase = accountServerBaseUrl();
    const bool accountServer = !accountBase.empty() && StringUtils::startsWith(url, accountBase);

    CurlPtr curl(curl_easy_init());
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);

    NetConfig& net = NetConfig::instance();
    if (net.isSslPinningEnabled()) {
        logLine(LogLevel::Debug, queryContext, "Certificate pinning is enabled");
        const std::string pinKey = pinKeyForUrl(url);
        if (net.shouldVerifyURL(pinKey)) {
            logLine(LogLevel::Debug, queryContext, "URL --->", pinKey, "should be verified.");
            const std::string hash = net.getPinnedCertOfDomain(pinKey);
            if (hash.empty()) {
                // Listed for pinning but without a key: nothing may be sent to it.
                logLine(LogLevel::Debug, queryContext, "Hash of leaf certificate isn't present");
                response.setStatusCode(CURLE_SSL_PINNEDPUBKEYNOTMATCH);
                response.setBody(curl_easy_strerror(CURLE_SSL_PINNEDPUBKEYNOTMATCH));
                return response;
            }
            logLine(LogLevel::Debug, queryContext, "Hash of leaf certificate is present");
            curl_easy_setopt(handle, CURLOPT_PINNEDPUBLICKEY, ("sha256//" + hash).c_str());
        } else {
            logLine(LogLevel::Debug, queryContext, "URL --->", pinKey, "shouldn't be verified.");
        }
    }

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    baseHandle(url, handle);

    if (request.isVerifySsl()) {
        logLine(LogLevel::Debug, "HTTP", "Enabling VERIFY SSL PEER/HOST");
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    } else {
        logLine(LogLevel::Debug, "HTTP", "Disabling VERIFY SSL PEER/HOST");
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    // A request's own key replaces the chain check: a server with a self-signed certificate is reached
    // when its key matches. The host name is still checked as above.
    if (!request.getPinnedPublicKey().empty()) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_PINNEDPUBLICKEY, request.getPinnedPublicKey().c_str());
    }
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(request.getSslVersion()));

    std::string trace;
    if (request.isDebug()) {
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &HttpClient::debugCallback);
        curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &trace);
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, static_cast<curl_debug_callback>(nullptr));
        curl_easy_setopt(handle, CURLOPT_DEBUGDATA, static_cast<void*>(nullptr));
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    }
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 102400L);
    const std::string userAgent = request.getUserAgent();
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    logLine(LogLevel::Debug, "HTTP", "CURLSSLOPT_NO_REVOKE");
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));

    SlistPtr headerList;
    for (const auto& [name, value] : request.getHeaders()) {
        const std::string line = name + ": " + value;
        curl_slist* appended = curl_slist_append(headerList.get(), line.c_str());
        if (appended) {
            (void)headerList.release();
            headerList.reset(appended);
        }
    }
    if (headerList)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());

    std::string headerText;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HttpClient::writeToString);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headerText);

    if (request.getTimeout() == -1) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 30L);
    } else {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.getTimeout()));
    }
    if (request.getConnectTimeout() != -1)
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.getConnectTimeout()));

    const std::string filePath = request.getFilePath();
    std::unique_ptr<DownloadFile> download;
    FilePtr upload;
    if (!filePath.empty()) {
        if (method == HttpMethod::GET) {
            download = std::make_unique<DownloadFile>(filePath);
            if (!download->open()) {
                response.setStatusCode(downloadFileStatus);
                response.setBody("Unable to open local file in write mode.");
                logAccountServerFailure(accountServer, response);
                return response;
            }
        } else {
            upload.reset(std::fopen(filePath.c_str(), "rb"));
            // Never send such a request without its file or with another body.
            if (!upload) {
                response.setStatusCode(uploadFileStatus);
                response.setBody("Unable to open local file in read mode.");
                logAccountServerFailure(accountServer, response);
                return response;
            }
        }
    }

    std::string receivedBody;
    std::vector<char> uploadCopy;
    const std::string body = request.getBody();
    const char* verb = methodVerb(method);
    switch (method) {
    case HttpMethod::GET:
        if (download) {
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpClient::writeToFile);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(download->get()));
        } else {
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpClient::writeToString);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(&receivedBody));
        }
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(handle, CURLOPT_COOKIESESSION, 1L);
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
        break;
    case HttpMethod::POST:
    case HttpMethod::PUT:
    case HttpMethod::PUT_UPLOAD:
    case HttpMethod::PATCH:
        if (upload) {
            curl_easy_setopt(handle, CURLOPT_READFUNCTION, &HttpClient::readFromFile);
            curl_easy_setopt(handle, CURLOPT_READDATA, static_cast<void*>(upload.get()));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            curl_easy_setopt(handle, CURLOPT_IOCTLFUNCTION, &HttpClient::restartRead);
            curl_easy_setopt(handle, CURLOPT_IOCTLDATA, static_cast<void*>(upload.get()));
#pragma GCC diagnostic pop
        }
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpClient::writeToString);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(&receivedBody));
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, verb);
        if (!body.empty()) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        } else if (method == HttpMethod::PUT_UPLOAD) {
            // The file streams through the read callback once the caller's options switch the upload on.
        } else if (upload) {
            if (!readWholeFile(upload.get(), uploadCopy)) {
                response.setStatusCode(uploadFileStatus);
                response.setBody("Unable to read local file.");
                logAccountServerFailure(accountServer, response);
                return response;
            }
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, uploadCopy.data());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(uploadCopy.size() - 1));
        } else {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "null");
        }
        break;
    case HttpMethod::DELETE:
    case HttpMethod::PROPFIND:
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, verb);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpClient::writeToString);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(&receivedBody));
        break;
    case HttpMethod::MKCOL:
    case HttpMethod::MOVE:
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, verb);
        [[fallthrough]];
    default:
        // The answer body is not kept: drop it rather than let libcurl print it.
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpClient::writeToString);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
        break;
    }

    for (const CurlOption& entry : request.getCurlOptions())
        applyCurlOption(handle, entry);

    if (appExitFlag().load()) {
        response.setStatusCode(exitingStatus);
        response.setBody("Exiting application");
        logAccountServerFailure(accountServer, response);
        return response;
    }

    CURLcode result = curl_easy_perform(handle);
    logLine(LogLevel::Debug, queryContext, "URL:", loggableUrl(url));
    logLine(LogLevel::Debug, queryContext, "curlresultcode:", static_cast<int>(result));

    if (appExitFlag().load()) {
        // Nothing of the transfer is kept; a download leaves the old file as it was.
        response.setStatusCode(exitingStatus);
        response.setBody("Exiting application");
        return response;
    }

    if (result == CURLE_SSL_CONNECT_ERROR) {
        logLine(LogLevel::Info, "HTTPS", "CURLE_SSL_CONNECT_ERROR");
        bool ready = true;
        if (download)
            ready = download->restart();
        if (upload)
            ready = ready && std::fseek(upload.get(), 0, SEEK_SET) == 0;
        headerText.clear();
        receivedBody.clear();
        if (ready)
            result = curl_easy_perform(handle);
    }
    upload.reset();

    if (result == CURLE_OK) {
        response.setBody(receivedBody);
        collectResponse(handle, response, headerText);
    } else {
        const char* text = curl_easy_strerror(result);
        switch (result) {
        case CURLE_OPERATION_TIMEDOUT:
            logLine(LogLevel::Info, "Request Failed::", "Operation Timeout.", text);
            break;
        case CURLE_SSL_CONNECT_ERROR:
            logLine(LogLevel::Info, "Request Failed::", "Unable to verify server ssl certificate.");
            break;
        default:
            logLine(LogLevel::Info, "Request Failed::", "Error Code:", static_cast<int>(result), text);
            break;
        }
        response.setStatusCode(static_cast<std::int32_t>(result));
        response.setBody(text);
    }

    if (download) {
        if (result == CURLE_OK && !response.hasError()) {
            if (download->commit()) {
                response.setFilePath(filePath);
            } else {
                response.setStatusCode(replaceFileStatus);
                response.setBody("Unable to write local file.");
            }
        } else {
            download->discard();
        }
    }

    if (response.hasError()) {
        response.setDebugLog(trace);
        if (response.getStatusCode() >= 400)
            logLine(LogLevel::Info, "Request Failed::", "Status Code:", response.getStatusCode(),
                    HttpRedaction::redactBody(receivedBody));
    }
    return response;
}

void HttpClient::collectResponse(CURL* handle, HttpResponse& response, const std::string& headerText) {
    std::unordered_map<std::string, std::string> headers;
    for (const std::string& line : StringUtils::split(headerText, '\n')) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        headers.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
    response.setHeaders(headers);
    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.setUrl(effective);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.setStatusCode(static_cast<std::int32_t>(status));
}

void HttpClient::baseHandle(const std::string& url, CURL* handle) {
    NetConfig& net = NetConfig::instance();
    const std::string caPath = net.getCaCertPath();
    if (!caPath.empty()) {
        logLine(LogLevel::Debug, "", "Certificate Path", caPath);
        const CURLcode rc = curl_easy_setopt(handle, CURLOPT_CAINFO, caPath.c_str());
        logLine(LogLevel::Debug, "", "Curl Adding cert Result Code ", static_cast<int>(rc));
    }
    const ProxyInfo proxy = net.getProxyInfo();
    if (proxy.type == ProxyInfo::manualType) {
        logLine(LogLevel::Debug, "HTTP", "Using MANUAL Proxy");
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy.username.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
        curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(proxy.protocol));
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.hostname.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
        return;
    }

    // Proxies come only from the configuration or the system lookup, never from the process environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    const std::shared_ptr<ISystemProxyLookup> lookup = systemProxyLookup();
    if (!lookup)
        return;
    try {
        const nlohmann::json info = nlohmann::json::parse(lookup->getProxyInfoForUrl(url));
        if (info.is_null() || ((info.is_array() || info.is_object()) && info.empty()))
            return;
        if (!info.is_array() || !info.front().is_object())
            throw std::invalid_argument("proxy information is not an array of proxy objects");
        const nlohmann::json& first = info.front();
        const std::string host = first.value("hostname", proxy.hostname);
        const auto port = first.value("port", proxy.port);
        const std::string username = first.value("username", proxy.username);
        const std::string password = first.value("password", proxy.password);
        curl_easy_setopt(handle, CURLOPT_PROXY, host.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(port));
        if (!username.empty() && !password.empty()) {
            curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, username.c_str());
            curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, password.c_str());
        }
        curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(proxy.protocol));
    } catch (const std::exception& e) {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        logLine(LogLevel::Info, "Exception while parsing proxy information:", e.what());
        logLine(LogLevel::Debug, "Ovelin::HttpClient::baseHandle", e.what());
    }
}

std::string HttpClient::urlEscape(const std::string& text) {
    CurlPtr handle(curl_easy_init());
    if (!handle)
        return {};
    char* escaped = curl_easy_escape(handle.get(), text.c_str(), 0);
    if (!escaped)
        return {};
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

size_t HttpClient::writeToString(char* data, size_t size, size_t count, void* text) {
    const size_t bytes = size * count;
    if (!text)
        return bytes;
    try {
        static_cast<std::string*>(text)->append(data, bytes);
    } catch (const std::exception&) {
        return 0;
    }
    return bytes;
}

size_t HttpClient::writeToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, 1, size * count, static_cast<FILE*>(file));
}

size_t HttpClient::readFromFile(char* buffer, size_t size, size_t count, void* file) {
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

int HttpClient::restartRead(CURL* /*handle*/, int command, void* file) {
    if (command != CURLIOCMD_RESTARTREAD)
        return CURLIOE_UNKNOWNCMD;
    return std::fseek(static_cast<FILE*>(file), 0, SEEK_SET) == 0 ? CURLIOE_OK : CURLIOE_FAILRESTART;
}

} // namespace Ovelin
