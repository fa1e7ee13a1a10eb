// ovelin-nmhost: started by a web browser for the program's extension, it tells
// the extension on which local port the desktop program's extension server
// listens. Its command-line arguments (the extension's origin, a window handle)
// are not needed.
#include "nmhost/src/DiagnosticLog.h"
#include "nmhost/src/ExtensionPortLookup.h"
#include "nmhost/src/FrameReader.h"
#include "nmhost/src/FrameWriter.h"
#include "nmhost/src/NativeMessagingHost.h"
#include "platform/preferences/linux/PreferencesFileReader.h"

#include <csignal>
#include <unistd.h>

int main() {
    using namespace Ovelin::NmHost;

    // A browser that stops listening must not kill the host in the middle of a
    // reply: the write fails, the reply is lost, the next request is read.
    std::signal(SIGPIPE, SIG_IGN);

    DiagnosticLog log(STDERR_FILENO);
    FrameReader reader(STDIN_FILENO);
    FrameWriter writer(STDOUT_FILENO);
    const ExtensionPortLookup ports(Ovelin::PreferencesFileReader::defaultFilePath(), log);
    NativeMessagingHost host(reader, writer, log, [&ports] { return ports.getOvelinRegistryInfo(); });
    host.run();
    return 0;
}
