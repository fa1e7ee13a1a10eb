#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Ovelin::Test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TestRequest {
    std::string method;
    std::string target;
    HeaderList headers;
    std::string body;

    // The first header of that name, compared without case; empty when absent.
    std::string header(const std::string& name) const;
};

struct TestReply {
    int status = 200;
    std::string reason = "OK";
    HeaderList headers;
    std::string body;
    // Wait this long before answering.
    int delayMs = 0;
    // Sent after the body, one at a time with a pause before each (a slow server).
    std::vector<std::string> trickle;
    int trickleDelayMs = 0;
};

using TestHandler = std::function<TestReply(const TestRequest&)>;

// A small HTTP/1.1 server on 127.0.0.1 for tests that need a real peer: HTTPS with a self-signed
// certificate made when it starts, or plain HTTP. Each connection is served on its own thread and
// closed after one answer; every request is recorded.
class TestHttpServer {
public:
    // HTTPS; the certificate (PEM) is written into `directory`.
    explicit TestHttpServer(const std::string& directory);
    // Plain HTTP, no certificate.
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void setHandler(TestHandler handler);
    // The next `count` connections are closed before the TLS handshake.
    void dropHandshakes(int count) { dropHandshakes_ = count; }

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>", or "http://..." for a plain server.
    std::string origin() const;
    std::string certificatePath() const { return certPath_; }
    // Base64 of the SHA-256 hash of the server's public key (DER SubjectPublicKeyInfo).
    std::string publicKeyHash() const { return keyHash_; }

    std::vector<TestRequest> requests() const;
    int connections() const { return connections_.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    std::string certPath_;
    std::string keyHash_;
    void* ctx_ = nullptr; // SSL_CTX
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> dropHandshakes_{0};
    mutable std::mutex mutex_;
    TestHandler handler_;
    std::vector<TestRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A plain HTTP proxy on 127.0.0.1 that understands CONNECT and tunnels only to 127.0.0.1.
class TestConnectProxy {
public:
    TestConnectProxy();
    ~TestConnectProxy();
    TestConnectProxy(const TestConnectProxy&) = delete;
    TestConnectProxy& operator=(const TestConnectProxy&) = delete;

    std::uint16_t port() const { return port_; }
    // The request heads (request line and headers) of every CONNECT received.
    std::vector<std::string> heads() const;

private:
    void acceptLoop();
    void serve(int fd);

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace Ovelin::Test
