#include "core/tests/support/TestHttpServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace Ovelin::Test {

namespace {

template <typename T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test server: ") + what);
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

int listenOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    check(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(::listen(fd, 64) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Waits for a connection while watching the stop flag; -1 when stopping.
int acceptOne(int listenFd, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                timeval timeout{5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
                return fd;
            }
        }
    }
    return -1;
}

void sleepWatching(int ms, const std::atomic<bool>& stopping) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

std::string TestRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return {};
}

TestHttpServer::TestHttpServer(const std::string& directory) {
    std::signal(SIGPIPE, SIG_IGN);

    PkeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    X509Ptr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    check(san != nullptr, "subjectAltName");
    X509_add_ext(cert.get(), san, -1);
    X509_EXTENSION_free(san);
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    certPath_ = directory + "/server-cert.pem";
    FILE* out = std::fopen(certPath_.c_str(), "w");
    check(out != nullptr, "certificate file");
    PEM_write_X509(out, cert.get());
    std::fclose(out);

    unsigned char* der = nullptr;
    const int derLength = i2d_PUBKEY(key.get(), &der);
    check(derLength > 0, "public key");
    unsigned char digest[32];
    EVP_Digest(der, static_cast<size_t>(derLength), digest, nullptr, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, sizeof digest);
    keyHash_ = reinterpret_cast<char*>(encoded);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "SSL_CTX");
    SSL_CTX_use_certificate(ctx, cert.get());
    SSL_CTX_use_PrivateKey(ctx, key.get());
    ctx_ = ctx;

    listenFd_ = listenOnLoopback(port_);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::TestHttpServer() {
    std::signal(SIGPIPE, SIG_IGN);
    listenFd_ = listenOnLoopback(port_);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listenFd_);
    if (ctx_)
        SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TestHttpServer::setHandler(TestHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::string TestHttpServer::origin() const {
    return std::string(ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<TestRequest> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpServer::acceptLoop() {
    while (true) {
        const int fd = acceptOne(listenFd_, stopping_);
        if (fd < 0)
            return;
        ++connections_;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void TestHttpServer::serve(int fd) {
    if (dropHandshakes_.fetch_sub(1) > 0) {
        ::close(fd);
        return;
    }
    SslPtr ssl(ctx_ ? SSL_new(static_cast<SSL_CTX*>(ctx_)) : nullptr);
    const auto finish = [&] {
        if (ssl)
            SSL_shutdown(ssl.get());
        ssl.reset();
        ::close(fd);
    };
    if (ssl) {
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) != 1)
            return finish();
    }

    std::string data;
    char buffer[16384];
    const auto readMore = [&]() {
        const long n = ssl ? SSL_read(ssl.get(), buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    const auto writeAll = [&](const std::string& text) {
        if (ssl)
            return text.empty() || SSL_write(ssl.get(), text.data(), static_cast<int>(text.size())) > 0;
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    };

    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
        if (!readMore())
            return finish();

    TestRequest request;
    const std::string head = data.substr(0, headEnd);
    data.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.find(' ', space1 + 1);
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }

    if (lower(request.header("Expect")) == "100-continue")
        writeAll("HTTP/1.1 100 Continue\r\n\r\n");
    if (lower(request.header("Transfer-Encoding")) == "chunked") {
        while (true) {
            std::size_t sizeEnd;
            while ((sizeEnd = data.find("\r\n")) == std::string::npos)
                if (!readMore())
                    return finish();
            const std::size_t size = std::stoul(data.substr(0, sizeEnd), nullptr, 16);
            while (data.size() < sizeEnd + 2 + size + 2)
                if (!readMore())
                    return finish();
            request.body += data.substr(sizeEnd + 2, size);
            data.erase(0, sizeEnd + 2 + size + 2);
            if (size == 0)
                break;
        }
    } else {
        const std::string length = request.header("Content-Length");
        const std::size_t expected = length.empty() ? 0 : std::stoul(length);
        while (data.size() < expected)
            if (!readMore())
                return finish();
        request.body = data.substr(0, expected);
    }

    TestHandler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    TestReply reply;
    if (handler) {
        reply = handler(request);
    } else {
        reply.status = 404;
        reply.reason = "Not Found";
    }
    sleepWatching(reply.delayMs, stopping_);

    std::size_t total = reply.body.size();
    for (const std::string& piece : reply.trickle)
        total += piece.size();
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [key, value] : reply.headers)
        response += key + ": " + value + "\r\n";
    response += "Content-Length: " + std::to_string(total) + "\r\nConnection: close\r\n\r\n" + reply.body;
    bool ok = writeAll(response);
    for (const std::string& piece : reply.trickle) {
        if (!ok || stopping_.load())
            break;
        sleepWatching(reply.trickleDelayMs, stopping_);
        ok = writeAll(piece);
    }
    finish();
}

TestConnectProxy::TestConnectProxy() {
    std::signal(SIGPIPE, SIG_IGN);
    listenFd_ = listenOnLoopback(port_);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TestConnectProxy::~TestConnectProxy() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listenFd_);
}

std::vector<std::string> TestConnectProxy::heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

void TestConnectProxy::acceptLoop() {
    while (true) {
        const int fd = acceptOne(listenFd_, stopping_);
        if (fd < 0)
            return;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void TestConnectProxy::serve(int client) {
    std::string data;
    char buffer[16384];
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(client);
            return;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, headEnd);
    data.erase(0, headEnd + 4);
    {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
    }
    // "CONNECT 127.0.0.1:<port> HTTP/1.1"
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    const std::string prefix = "CONNECT 127.0.0.1:";
    int target = -1;
    if (requestLine.rfind(prefix, 0) == 0) {
        const int port = std::atoi(requestLine.c_str() + prefix.size());
        target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(target);
            target = -1;
        }
    }
    if (target < 0) {
        const std::string refusal =
            "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
        ::close(client);
        return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::send(client, established.data(), established.size(), MSG_NOSIGNAL);
    if (!data.empty())
        ::send(target, data.data(), data.size(), MSG_NOSIGNAL);

    pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
    bool open = true;
    while (open && !stopping_.load()) {
        if (::poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) < 0)
                open = false;
        }
    }
    ::close(target);
    ::close(client);
}

} // namespace Ovelin::Test
