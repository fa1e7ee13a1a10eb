#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The logger's process-wide state as it is before anything configures it; this
// file runs in a process of its own.
namespace Ovelin {
namespace {

std::vector<std::string> g_lines;
void sink(const char* line) {
    g_lines.emplace_back(line);
}

TEST(LoggerStartStateTest, VerboseThresholdAndClearWithoutStoredPathOpensNothing) {
    EXPECT_TRUE(Logger::isLevelEnabled(LogLevel::Verbose));
    EXPECT_FALSE(Logger::isLevelEnabled(LogLevel::Verbose + 1));

    // Nothing open, no sink: dropped silently.
    LogMessage(LogLevel::Error, "").append("nowhere");

    Logger::clearLogFile();
    Logger::setLogSink(sink);
    LogMessage(LogLevel::Error, "").append("x");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "Error:  x \n");
    Logger::setLogSink(nullptr);
}

} // namespace
} // namespace Ovelin
