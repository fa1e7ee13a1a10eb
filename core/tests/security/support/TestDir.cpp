#include "support/TestDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace OvelinTest {

TestDir::TestDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_path =
        std::filesystem::temp_directory_path() / ("ovelin-sec-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TestDir::~TestDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace OvelinTest
