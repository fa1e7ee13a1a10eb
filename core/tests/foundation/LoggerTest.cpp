#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Ovelin {
namespace {

std::vector<std::string> g_sinkLines;
void collectingSink(const char* line) {
    g_sinkLines.emplace_back(line);
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ovelin-logger-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_logPath = (m_dir / "diagnostics.log").string();
        g_sinkLines.clear();
        Logger::setLevel(LogLevel::Verbose);
        Logger::setLogSink(nullptr);
    }
    void TearDown() override {
        Logger::setLogFile("", false);
        Logger::setLogSink(nullptr);
        Logger::setLevel(LogLevel::Verbose);
        std::filesystem::remove_all(m_dir);
    }

    std::string readLog() const {
        std::ifstream in(m_logPath, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    static std::int64_t nowSeconds() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    std::filesystem::path m_dir;
    std::string m_logPath;
};

TEST_F(LoggerTest, WritesTheExactLineFormatToTheFile) {
    Logger::setLogFile(m_logPath, true);
    const std::int64_t before = nowSeconds();
    LogMessage(LogLevel::Warning, "Ovelin::Thing::run").append("text").append(3);
    const std::int64_t after = nowSeconds();

    const std::string content = readLog();
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(content, match, std::regex(R"(Warning: (\d+) \[Ovelin::Thing::run\]  text  3 \n)")))
        << content;
    const std::int64_t stamp = std::stoll(match[1]);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST_F(LoggerTest, LineShapes) {
    Logger::setLogFile(m_logPath, true);
    const char* nullText = nullptr;
    LogMessage(LogLevel::Error, "").append("a").append(true).append(false);
    LogMessage(7, "").append("no level word");
    LogMessage(LogLevel::Info, "");
    LogMessage(LogLevel::Debug, "").append(nullText).append(1.5).append(std::string("s"));
    LogMessage(LogLevel::Verbose, "").append(-42).append('c');

    EXPECT_EQ(readLog(), "Error:  a  true  false \n"
                         " no level word \n"
                         "Info: \n"
                         "Debug:  (null)  1.5  s \n"
                         "Verbose:  -42  c \n");
}

TEST_F(LoggerTest, MessageWithContextButNoPiecesIsHeaderAndLineFeed) {
    Logger::setLogFile(m_logPath, true);
    LogMessage(LogLevel::Info, "Ctx");
    EXPECT_TRUE(std::regex_match(readLog(), std::regex(R"(Info: \d+ \[Ctx\] \n)"))) << readLog();
}

TEST_F(LoggerTest, ThresholdIsTheOnlyFilter) {
    Logger::setLevel(LogLevel::Info);
    EXPECT_TRUE(Logger::isLevelEnabled(LogLevel::Error));
    EXPECT_TRUE(Logger::isLevelEnabled(LogLevel::Info));
    EXPECT_FALSE(Logger::isLevelEnabled(LogLevel::Debug));
    EXPECT_FALSE(Logger::isLevelEnabled(LogLevel::Verbose));

    // A site that skips the check still writes.
    Logger::setLogFile(m_logPath, true);
    LogMessage(LogLevel::Verbose, "").append("x");
    EXPECT_EQ(readLog(), "Verbose:  x \n");

    Logger::setLevel(LogLevel::Error);
    EXPECT_FALSE(Logger::isLevelEnabled(LogLevel::Warning));
}

TEST_F(LoggerTest, ReopeningAppendsOrTruncates) {
    Logger::setLogFile(m_logPath, false);
    LogMessage(LogLevel::Info, "").append("first");
    Logger::setLogFile(m_logPath, false);
    LogMessage(LogLevel::Info, "").append("second");
    EXPECT_EQ(readLog(), "Info:  first \nInfo:  second \n");

    Logger::setLogFile(m_logPath, true);
    EXPECT_EQ(readLog(), "");
    LogMessage(LogLevel::Info, "").append("third");
    EXPECT_EQ(readLog(), "Info:  third \n");
}

TEST_F(LoggerTest, EmptyPathClosesAndClearReopensTheStoredPath) {
    Logger::setLogFile(m_logPath, true);
    LogMessage(LogLevel::Info, "").append("kept");
    Logger::setLogFile("", false);
    LogMessage(LogLevel::Info, "").append("dropped");
    EXPECT_EQ(readLog(), "Info:  kept \n");

    std::filesystem::remove(m_logPath);
    Logger::clearLogFile();
    ASSERT_TRUE(std::filesystem::exists(m_logPath));
    LogMessage(LogLevel::Info, "").append("after clear");
    EXPECT_EQ(readLog(), "Info:  after clear \n");

    LogMessage(LogLevel::Info, "").append("more");
    Logger::clearLogFile();
    EXPECT_EQ(readLog(), "");
}

TEST_F(LoggerTest, SinkReceivesLinesOnlyWhileNoFileIsOpen) {
    Logger::setLogSink(collectingSink);
    LogMessage(LogLevel::Error, "").append("to sink");
    ASSERT_EQ(g_sinkLines.size(), 1u);
    EXPECT_EQ(g_sinkLines[0], "Error:  to sink \n");

    Logger::setLogFile(m_logPath, true);
    LogMessage(LogLevel::Error, "").append("to file");
    EXPECT_EQ(g_sinkLines.size(), 1u);
    EXPECT_EQ(readLog(), "Error:  to file \n");

    Logger::setLogFile("", false);
    Logger::setLogSink(nullptr);
    LogMessage(LogLevel::Error, "").append("dropped");
    EXPECT_EQ(g_sinkLines.size(), 1u);
    EXPECT_EQ(readLog(), "Error:  to file \n");
}

TEST_F(LoggerTest, UnopenableFileFallsBackToTheSink) {
    Logger::setLogSink(collectingSink);
    Logger::setLogFile((m_dir / "missing" / "x.log").string(), false);
    LogMessage(LogLevel::Error, "").append("still delivered");
    ASSERT_EQ(g_sinkLines.size(), 1u);
    EXPECT_EQ(g_sinkLines[0], "Error:  still delivered \n");
}

TEST_F(LoggerTest, LinesOfManyThreadsStayWhole) {
    Logger::setLogFile(m_logPath, true);
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                LogMessage(LogLevel::Info, "").append("thread").append(t).append("line").append(i);
        });
    }
    for (auto& worker : workers)
        worker.join();

    std::istringstream lines(readLog());
    std::string line;
    int count = 0;
    const std::regex shape(R"(Info:  thread  \d  line  \d+ )");
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        ++count;
    }
    EXPECT_EQ(count, threads * perThread);
}

} // namespace
} // namespace Ovelin
