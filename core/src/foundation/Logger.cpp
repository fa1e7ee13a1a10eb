#include "foundation/Logger.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>

namespace Ovelin {

namespace {

struct LoggerState {
    std::atomic<int> threshold{LogLevel::Verbose};
    std::mutex mutex;
    std::ofstream file;
    std::string storedPath;
    LogSink sink = nullptr;
};

LoggerState& state() {
    static LoggerState s;
    return s;
}

void openFile(LoggerState& s, bool truncate) {
    // Linux files are shared between handles by default; "text mode" needs no translation here.
    s.file.open(s.storedPath, std::ios::out | (truncate ? std::ios::trunc : std::ios::app));
}

const char* levelWord(int level) {
    switch (level) {
    case LogLevel::Error:
        return "Error: ";
    case LogLevel::Warning:
        return "Warning: ";
    case LogLevel::Info:
        return "Info: ";
    case LogLevel::Debug:
        return "Debug: ";
    case LogLevel::Verbose:
        return "Verbose: ";
    default:
        return "";
    }
}

} // namespace

bool Logger::isLevelEnabled(int level) {
    return level <= state().threshold.load(std::memory_order_relaxed);
}

void Logger::setLevel(int level) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    s.threshold.store(level, std::memory_order_relaxed);
}

void Logger::setLogFile(const std::string& path, bool truncate) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file.is_open())
        s.file.close();
    if (path.empty())
        return;
    s.storedPath = path;
    openFile(s, truncate);
}

void Logger::clearLogFile() {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    try {
        if (s.file.is_open())
            s.file.close();
        if (!s.storedPath.empty())
            openFile(s, true);
    } catch (...) {
        std::cerr << "Error in clearing the log file" << std::endl;
    }
}

void Logger::setLogSink(LogSink sink) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = sink;
}

void Logger::write(const std::string& line) {
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file.is_open()) {
        s.file.write(line.data(), static_cast<std::streamsize>(line.size()));
        s.file.flush();
        // A failed write must not silence every later line.
        s.file.clear();
    } else if (s.sink) {
        s.sink(line.c_str());
    }
}

LogMessage::LogMessage(int level, const std::string& context) : m_level(level) {
    m_stream << std::boolalpha << levelWord(level);
    if (!context.empty()) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        m_stream << std::chrono::duration_cast<std::chrono::seconds>(now).count() << " [" << context << "] ";
    }
}

LogMessage& LogMessage::append(const char* value) {
    m_stream << ' ' << (value ? value : "(null)") << ' ';
    return *this;
}

LogMessage::~LogMessage() {
    try {
        m_stream << '\n';
        Logger::write(m_stream.str());
    } catch (...) {
        // Logging never reaches the caller with a failure.
    }
}

} // namespace Ovelin
