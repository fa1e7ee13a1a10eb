#include "zz/Log.h"

#include "zz/Exception.h"
#include "zz/Text.h"

#include <iostream>
#include <sys/syscall.h>
#include <unistd.h>

namespace zz::log {

namespace {

constexpr const char* kLevelNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF"};
constexpr const char* kLevelShortNames[] = {"T", "D", "I", "W", "E", "F", "O"};
constexpr const char* kLineEnd = "\r\n";

std::uint32_t currentThreadId() {
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

bool levelInMask(int level, int mask) {
    if (level < 0 || level > Fatal)
        return false;
    return ((1 << level) & kLevelMaskBits & mask) != 0;
}

} // namespace

const char* level_name(int level) {
    return level >= 0 && level <= Off ? kLevelNames[level] : "";
}

const char* level_short_name(int level) {
    return level >= 0 && level <= Off ? kLevelShortNames[level] : "";
}

std::string level_mask_text(int mask) {
    std::string text = "<|";
    for (int level = Trace; level <= Fatal; ++level) {
        if (levelInMask(level, mask)) {
            text += kLevelNames[level];
            text += '|';
        }
    }
    return text + ">";
}

LogDefaults& LogDefaults::instance() {
    static LogDefaults defaults;
    return defaults;
}

std::vector<std::string> LogDefaults::sinkNames() const {
    std::lock_guard lock(m_sinkNamesMutex);
    return m_sinkNames;
}

void LogDefaults::setSinkNames(const std::vector<std::string>& names) {
    std::lock_guard lock(m_sinkNamesMutex);
    m_sinkNames = names;
}

namespace detail {

Sink::Sink()
    : m_levelMask(LogDefaults::instance().levelMask() & kLevelMaskBits),
      m_format(LogDefaults::instance().format.get()) {}

void Sink::log(const LogRecord& record) {
    if (!levelInMask(record.level, m_levelMask.load()))
        return;
    const std::string line = format(record);
    std::lock_guard lock(m_writeMutex);
    log_impl(line);
}

void Sink::set_level_mask(int mask) {
    m_levelMask.store(mask & kLevelMaskBits);
}

void Sink::set_format(const std::string& format) {
    m_format.set(format);
}

std::string Sink::format(const LogRecord& record) const {
    std::string line = m_format.get();
    const std::string dateFormat = LogDefaults::instance().datetimeFormat.get();
    text::replace_all_escaped(line, "%datetime", record.dateTime.to_string(dateFormat.c_str()));
    text::replace_all_escaped(line, "%logger", record.loggerName);
    text::replace_all_escaped(line, "%thread", std::to_string(record.threadId));
    text::replace_all_escaped(line, "%level", level_name(record.level));
    text::replace_all_escaped(line, "%lvl", level_short_name(record.level));
    // The message goes in last so that placeholders inside it stay as written.
    text::replace_all_escaped(line, "%msg", record.message);
    if (line.empty() || line.back() != '\n')
        line += kLineEnd;
    return line;
}

OStreamSink::OStreamSink(std::ostream& stream, std::string name, bool forceFlush)
    : m_stream(stream), m_name(std::move(name)), m_forceFlush(forceFlush) {}

void OStreamSink::flush() {
    m_stream.flush();
}

std::string OStreamSink::to_string() const {
    return "OStreamSink->" + m_name + " " + level_mask_text(level_mask());
}

void OStreamSink::log_impl(const std::string& line) {
    m_stream << line;
    if (m_forceFlush)
        m_stream.flush();
}

StdoutSink::StdoutSink() : OStreamSink(std::cout, "stdout", true) {}

std::string StdoutSink::to_string() const {
    return "StdoutSink->" + name() + " " + level_mask_text(level_mask());
}

StderrSink::StderrSink() : OStreamSink(std::cerr, "stderr", true) {}

std::string StderrSink::to_string() const {
    return "StderrSink->" + name() + " " + level_mask_text(level_mask());
}

LogRecord::LogRecord(std::shared_ptr<Logger> logger, int level)
    : level(level), m_logger(std::move(logger)),
      m_enabled(m_logger && levelInMask(level, m_logger->level_mask())) {}

LogRecord& LogRecord::append(const std::string& text) {
    if (m_enabled)
        message += text;
    return *this;
}

LogRecord::~LogRecord() {
    if (!m_enabled)
        return;
    try {
        loggerName = m_logger->name();
        dateTime = time::DateTime();
        threadId = currentThreadId();
        for (const auto& [name, sink] : m_logger->sinks())
            sink->log(*this);
    } catch (...) {
        // A console line is never worth a failure of the caller.
    }
}

} // namespace detail

Logger::Logger(std::string name)
    : m_name(std::move(name)), m_levelMask(LogDefaults::instance().levelMask()) {}

void Logger::attach_sink(const SinkPtr& sink) {
    std::lock_guard lock(m_mutex);
    const std::string sinkName = sink->name();
    if (m_sinks.count(sinkName))
        throw RuntimeException("Sink with name: " + sinkName + " already attached to logger: " + m_name);
    m_sinks.emplace(sinkName, sink);
}

SinkPtr Logger::get_sink(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto it = m_sinks.find(name);
    return it == m_sinks.end() ? nullptr : it->second;
}

std::map<std::string, SinkPtr> Logger::sinks() const {
    std::lock_guard lock(m_mutex);
    return m_sinks;
}

LoggerTable& LoggerTable::instance() {
    static LoggerTable table;
    return table;
}

LoggerPtr LoggerTable::create(const std::string& name) {
    auto logger = std::make_shared<Logger>(name);
    for (const std::string& sinkName : LogDefaults::instance().sinkNames()) {
        SinkPtr sink;
        if (sinkName == "stdout")
            sink = stdout_sink();
        else if (sinkName == "stderr")
            sink = stderr_sink();
        else
            sink = find_sink(sinkName);
        if (sink)
            logger->attach_sink(sink);
    }
    std::lock_guard lock(m_mutex);
    auto [it, inserted] = m_loggers.emplace(name, logger);
    return it->second;
}

LoggerPtr LoggerTable::get(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto it = m_loggers.find(name);
    return it == m_loggers.end() ? nullptr : it->second;
}

std::vector<LoggerPtr> LoggerTable::loggers() const {
    std::lock_guard lock(m_mutex);
    std::vector<LoggerPtr> result;
    for (const auto& entry : m_loggers)
        result.push_back(entry.second);
    return result;
}

LoggerPtr get_logger(const std::string& name, bool create) {
    if (LoggerPtr logger = LoggerTable::instance().get(name))
        return logger;
    return create ? LoggerTable::instance().create(name) : nullptr;
}

SinkPtr find_sink(const std::string& name) {
    for (const LoggerPtr& logger : LoggerTable::instance().loggers()) {
        if (SinkPtr sink = logger->get_sink(name))
            return sink;
    }
    return nullptr;
}

SinkPtr stdout_sink() {
    static SinkPtr sink = [] {
        auto s = std::make_shared<detail::StdoutSink>();
        s->set_level_mask(LogDefaults::instance().levelMask() & 0x07);
        return s;
    }();
    return sink;
}

SinkPtr stderr_sink() {
    static SinkPtr sink = [] {
        auto s = std::make_shared<detail::StderrSink>();
        s->set_level_mask(LogDefaults::instance().levelMask() & 0x38);
        return s;
    }();
    return sink;
}

void internal_warning(const std::string& text) {
    detail::LogRecord record(get_logger("zupply", true), Warn);
    if (record.enabled())
        record.append(text);
}

} // namespace zz::log
