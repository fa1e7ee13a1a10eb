#pragma once

#include "zz/DateTime.h"
#include "zz/UnCopyable.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// The utility layer's own console logger: named loggers writing formatted lines
// to named sinks on the standard streams. It carries the layer's internal
// warnings; with the defaults they reach standard error only.
namespace zz::log {

// Level indexes; a level mask holds bit (1 << index) for each level it lets through.
enum Level : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5, Off = 6 };
inline constexpr int kLevelMaskBits = 0x3F;

const char* level_name(int level);
const char* level_short_name(int level);
// "<|" then "NAME|" for each level of the mask from TRACE to FATAL, then ">".
std::string level_mask_text(int mask);

namespace detail {

class GuardedString {
public:
    explicit GuardedString(std::string value = {}) : m_value(std::move(value)) {}
    std::string get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(const std::string& value) {
        std::lock_guard lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_value;
};

} // namespace detail

// Process-wide settings read when loggers and sinks are made.
class LogDefaults {
public:
    static LogDefaults& instance();

    std::vector<std::string> sinkNames() const;
    void setSinkNames(const std::vector<std::string>& names);
    int levelMask() const { return m_levelMask.load(); }
    void setLevelMask(int mask) { m_levelMask.store(mask); }

    detail::GuardedString format{"[%datetime][T%thread][%logger][%level] %msg"};
    detail::GuardedString datetimeFormat{"%y-%m-%d %H:%M:%S.%frac"};

private:
    LogDefaults() = default;
    mutable std::mutex m_sinkNamesMutex;
    std::vector<std::string> m_sinkNames{"stdout", "stderr"};
    std::atomic<int> m_levelMask{60};
};

class Logger;

namespace detail {

class LogRecord;

class SinkInterface : public zz::UnCopyable {
public:
    virtual ~SinkInterface() = default;
    virtual void log(const LogRecord& record) = 0;
    virtual void flush() = 0;
    virtual std::string name() const = 0;
    virtual std::string to_string() const = 0;
    virtual void set_level_mask(int mask) = 0;
    virtual void set_format(const std::string& format) = 0;
};

class Sink : public SinkInterface {
public:
    Sink();
    void log(const LogRecord& record) override;
    void set_level_mask(int mask) override;
    void set_format(const std::string& format) override;
    int level_mask() const { return m_levelMask.load(); }

    // The line the sink writes for a record.
    std::string format(const LogRecord& record) const;

protected:
    virtual void log_impl(const std::string& line) = 0;

private:
    std::atomic<int> m_levelMask;
    std::mutex m_writeMutex;
    GuardedString m_format;
};

class OStreamSink : public Sink {
public:
    OStreamSink(std::ostream& stream, std::string name, bool forceFlush);
    void flush() override;
    std::string name() const override { return m_name; }
    std::string to_string() const override;

protected:
    void log_impl(const std::string& line) override;

private:
    std::ostream& m_stream;
    std::string m_name;
    bool m_forceFlush;
};

class StdoutSink : public OStreamSink {
public:
    StdoutSink();
    std::string to_string() const override;
};

class StderrSink : public OStreamSink {
public:
    StderrSink();
    std::string to_string() const override;
};

// One message under construction; delivered to the logger's sinks when it ends.
class LogRecord {
public:
    LogRecord(std::shared_ptr<Logger> logger, int level);
    ~LogRecord();
    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;

    bool enabled() const { return m_enabled; }
    LogRecord& append(const std::string& text);

    std::string loggerName;
    int level;
    std::string message;
    time::DateTime dateTime;
    std::uint32_t threadId = 0;

private:
    std::shared_ptr<Logger> m_logger;
    bool m_enabled;
};

} // namespace detail

using SinkPtr = std::shared_ptr<detail::SinkInterface>;

class Logger {
public:
    explicit Logger(std::string name);

    const std::string& name() const { return m_name; }
    int level_mask() const { return m_levelMask.load(); }
    void set_level_mask(int mask) { m_levelMask.store(mask); }

    // Throws zz::RuntimeException when a sink of the same name is attached already.
    void attach_sink(const SinkPtr& sink);
    SinkPtr get_sink(const std::string& name) const;
    std::map<std::string, SinkPtr> sinks() const;

private:
    std::string m_name;
    std::atomic<int> m_levelMask;
    mutable std::mutex m_mutex;
    std::map<std::string, SinkPtr> m_sinks;
};

using LoggerPtr = std::shared_ptr<Logger>;

class LoggerTable {
public:
    static LoggerTable& instance();
    // A new logger with the default sinks, or the one registered meanwhile under that name.
    LoggerPtr create(const std::string& name);
    LoggerPtr get(const std::string& name) const;
    std::vector<LoggerPtr> loggers() const;

private:
    LoggerTable() = default;
    mutable std::mutex m_mutex;
    std::map<std::string, LoggerPtr> m_loggers;
};

LoggerPtr get_logger(const std::string& name, bool create = true);
SinkPtr find_sink(const std::string& name);
SinkPtr stdout_sink();
SinkPtr stderr_sink();

// A WARN line through the logger "zupply".
void internal_warning(const std::string& text);

} // namespace zz::log
