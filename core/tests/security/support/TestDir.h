#pragma once

#include <filesystem>
#include <string>

namespace OvelinTest {

// A folder of its own for one test, removed with the object.
class TestDir {
public:
    TestDir();
    ~TestDir();
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace OvelinTest
