#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Ovelin::NmHost {

class DiagnosticLog;
class FrameReader;
class FrameWriter;

// The host's main loop: reads requests one after another and answers each
// before reading the next, until the input ends or cannot be read.
class NativeMessagingHost {
public:
    // Returns the port, or nothing when it cannot be found (the lookup reports why).
    using PortLookup = std::function<std::optional<std::int64_t>()>;

    static constexpr const char* kPortCommand = "get_extension_server_port";

    NativeMessagingHost(FrameReader& reader, FrameWriter& writer, DiagnosticLog& log, PortLookup portLookup);

    void run();

    // Encodes a reply and writes it as one frame; a failed write is not retried.
    void sendMessage(bool success, std::int64_t port, std::string message);

private:
    void handle(const std::string& body);

    FrameReader& m_reader;
    FrameWriter& m_writer;
    DiagnosticLog& m_log;
    PortLookup m_portLookup;
};

} // namespace Ovelin::NmHost
