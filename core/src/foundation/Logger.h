#pragma once

#include "foundation/LogMessage.h"

#include <string>

namespace Ovelin {

// Log levels are plain ints; a smaller number is more severe.
struct LogLevel {
    static constexpr int Error = 0;
    static constexpr int Warning = 1;
    static constexpr int Info = 2;
    static constexpr int Debug = 3;
    static constexpr int Verbose = 4;
};

// Receives each finished line (with its line feed) while no log file is open.
// Called with the log mutex held: it must not log and must return promptly.
using LogSink = void (*)(const char* line);

// The process-wide logger. A log site reads:
//   if (Logger::isLevelEnabled(LogLevel::Debug))
//       LogMessage(LogLevel::Debug, "Ovelin::Class::method").append("text").append(42);
class Logger {
public:
    Logger() = delete;

    static bool isLevelEnabled(int level);
    static void setLevel(int level);

    // Closes the current file; a non-empty path is then opened (appending, or
    // emptied first when truncate is set) and remembered for clearLogFile.
    static void setLogFile(const std::string& path, bool truncate);
    // Reopens the remembered path emptied.
    static void clearLogFile();
    static void setLogSink(LogSink sink);

private:
    friend class LogMessage;
    static void write(const std::string& line);
};

} // namespace Ovelin
