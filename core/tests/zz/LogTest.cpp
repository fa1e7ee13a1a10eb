#include "zz/Log.h"
#include "zz/Exception.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace zz::log {
namespace {

TEST(ZzLogTest, InternalWarningGoesToStandardErrorOnly) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    internal_warning("first");
    internal_warning("has %msg and %level inside");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(out, "");
    const std::regex shape(R"(\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[T\d+\]\[zupply\]\[WARN\] first\r\n)"
                           R"(\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[T\d+\]\[zupply\]\[WARN\] )"
                           R"(has %msg and %level inside\r\n)");
    EXPECT_TRUE(std::regex_match(err, shape)) << err;

    // Both warnings went through the one logger, made with the two standard sinks.
    const LoggerPtr logger = get_logger("zupply", false);
    ASSERT_TRUE(logger);
    EXPECT_EQ(logger->sinks().size(), 2u);
    EXPECT_EQ(logger->get_sink("stdout"), stdout_sink());
    EXPECT_EQ(logger->get_sink("stderr"), stderr_sink());
    EXPECT_EQ(find_sink("stderr"), stderr_sink());
}

TEST(ZzLogTest, StandardSinksSplitTheDefaultLevels) {
    EXPECT_EQ(stdout_sink()->to_string(), "StdoutSink->stdout <|INFO|>");
    EXPECT_EQ(stderr_sink()->to_string(), "StderrSink->stderr <|WARN|ERROR|FATAL|>");
    EXPECT_EQ(level_mask_text(0x3F), "<|TRACE|DEBUG|INFO|WARN|ERROR|FATAL|>");
    EXPECT_EQ(level_mask_text(0), "<|>");
}

TEST(ZzLogTest, GetLoggerWithoutCreateFindsNothingNew) {
    EXPECT_EQ(get_logger("never-made-here", false), nullptr);
    const LoggerPtr made = get_logger("made-once", true);
    EXPECT_EQ(get_logger("made-once", true), made);
    EXPECT_EQ(LoggerTable::instance().create("made-once"), made); // the registered one wins
}

class StringSink : public detail::OStreamSink {
public:
    explicit StringSink(std::string name) : OStreamSink(stream, std::move(name), true) {}
    std::ostringstream stream;
};

TEST(ZzLogTest, SinkFiltersByItsMaskAndHonoursItsFormat) {
    auto logger = std::make_shared<Logger>("custom");
    logger->set_level_mask(0x3F);
    auto sink = std::make_shared<StringSink>("mem");
    sink->set_level_mask(1 << Error);
    sink->set_format("%lvl|%level|%logger|%msg\n");
    logger->attach_sink(sink);

    { detail::LogRecord(logger, Warn).append("ignored"); }
    { detail::LogRecord(logger, Error).append("kept"); }
    // A format that ends in a line feed gets no carriage return added.
    EXPECT_EQ(sink->stream.str(), "E|ERROR|custom|kept\n");

    sink->set_format("%msg %%msg");
    { detail::LogRecord(logger, Error).append("x"); }
    EXPECT_EQ(sink->stream.str(), "E|ERROR|custom|kept\nx %msg\r\n");
    EXPECT_EQ(sink->to_string(), "OStreamSink->mem <|ERROR|>");
}

TEST(ZzLogTest, DisabledRecordsCollectNothing) {
    auto logger = std::make_shared<Logger>("quiet");
    logger->set_level_mask(1 << Error);
    detail::LogRecord record(logger, Trace);
    EXPECT_FALSE(record.enabled());
    record.append("dropped");
    EXPECT_EQ(record.message, "");
}

TEST(ZzLogTest, SecondSinkOfTheSameNameIsRefused) {
    Logger logger("dup");
    logger.attach_sink(std::make_shared<StringSink>("s"));
    try {
        logger.attach_sink(std::make_shared<StringSink>("s"));
        FAIL() << "a second sink named s was attached";
    } catch (const RuntimeException& error) {
        EXPECT_STREQ(error.what(),
                     "[Zupply Exception->Runtime] Sink with name: s already attached to logger: dup");
    }
}

} // namespace
} // namespace zz::log
