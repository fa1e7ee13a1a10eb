#include "TestSupport.h"

#include "foundation/Logger.h"

#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace Ovelin::Test {

namespace {

std::mutex logMutex;
std::vector<std::string> logLines;

void collect(const char* line) {
    std::lock_guard lock(logMutex);
    logLines.emplace_back(line);
}

} // namespace

TempDir::TempDir() {
    std::random_device device;
    path_ = std::filesystem::temp_directory_path() / ("ovelin-net-test-" + std::to_string(device()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    return names;
}

LogCapture::LogCapture() {
    {
        std::lock_guard lock(logMutex);
        logLines.clear();
    }
    Logger::setLevel(LogLevel::Verbose);
    Logger::setLogSink(&collect);
}

LogCapture::~LogCapture() {
    Logger::setLogSink(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(logMutex);
    return logLines;
}

std::string LogCapture::all() const {
    std::string text;
    for (const std::string& line : lines())
        text += line;
    return text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace Ovelin::Test
