#include "nmhost/src/NativeMessagingHost.h"

#include "nmhost/src/DiagnosticLog.h"
#include "nmhost/src/FrameReader.h"
#include "nmhost/src/FrameWriter.h"
#include "nmhost/src/Request.h"
#include "nmhost/src/Response.h"

namespace Ovelin::NmHost {

NativeMessagingHost::NativeMessagingHost(FrameReader& reader, FrameWriter& writer, DiagnosticLog& log,
                                         PortLookup portLookup)
    : m_reader(reader), m_writer(writer), m_log(log), m_portLookup(std::move(portLookup)) {}

void NativeMessagingHost::run() {
    std::string body;
    for (;;) {
        const FrameReader::Result read = m_reader.next(body);
        switch (read.status) {
        case FrameReader::Status::Frame:
            handle(body);
            break;
        case FrameReader::Status::EndOfInput:
            return; // the browser closed the pipe
        case FrameReader::Status::LengthError:
            m_log.line("Error reading length: " + read.error);
            return;
        case FrameReader::Status::MessageError:
            m_log.line("Error reading message: " + read.error);
            return;
        }
    }
}

void NativeMessagingHost::handle(const std::string& body) {
    const DecodedRequest decoded = RequestDecoder::decode(body);
    if (!decoded.ok) {
        m_log.line("Error unmarshaling request: " + decoded.error);
        return;
    }
    const std::string& command = decoded.request.Command;
    if (command == kPortCommand) {
        if (const std::optional<std::int64_t> port = m_portLookup())
            sendMessage(true, *port, "Ovelin browser extension port retrieved successfully.");
        else
            sendMessage(false, -1, "Failed to retrieve Ovelin browser extension port.");
        return;
    }
    sendMessage(false, -1, "Unknown command: " + command);
}

void NativeMessagingHost::sendMessage(bool success, std::int64_t port, std::string message) {
    const Response response{success, port, std::move(message)};
    m_writer.write(response.toJson());
}

} // namespace Ovelin::NmHost
