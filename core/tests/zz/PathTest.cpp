#include "zz/Path.h"
#include "zz/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace zz::path {
namespace {

namespace fs = std::filesystem;

class ZzPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ovelin-zzpath-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_dir);
    }

    std::string at(const std::string& relative) const { return (m_dir / relative).string(); }
    void touch(const std::string& relative) const { std::ofstream(at(relative)) << "x"; }

    fs::path m_dir;
};

TEST_F(ZzPathTest, Kinds) {
    touch("file");
    EXPECT_FALSE(is_directory(at("missing")));
    EXPECT_FALSE(is_file(at("missing")));
    EXPECT_FALSE(exists(at("missing"), true));
    EXPECT_FALSE(is_directory(at("file")));
    EXPECT_TRUE(is_file(at("file")));
    EXPECT_TRUE(exists(at("file"), true));
    EXPECT_FALSE(exists(at("file"), false));
    EXPECT_TRUE(is_directory(m_dir.string()));
    EXPECT_TRUE(exists(m_dir.string(), false));
}

TEST_F(ZzPathTest, AbsoluteResolvesLexically) {
    EXPECT_EQ(absolute("/a/./b/../c"), "/a/c");
    EXPECT_EQ(absolute("/a/b/"), "/a/b");
    EXPECT_EQ(absolute("/../.."), "/");
    EXPECT_EQ(absolute("/x/y/../"), "/x");
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(absolute("rel/x"), cwd + "/rel/x");
}

TEST_F(ZzPathTest, CreateDirectoriesMakesEveryMissingLevel) {
    const std::string deep = at("a/b/c");
    EXPECT_TRUE(create_directories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(create_directories(deep)); // nothing left to make
    EXPECT_TRUE(create_directories(at("a/b/c/")));
    EXPECT_TRUE(create_directories(at("x/../y/./z")));
    EXPECT_TRUE(fs::is_directory(at("y/z")));
    EXPECT_FALSE(fs::exists(at("x")));
}

TEST_F(ZzPathTest, CreateDirectoriesStopsAtAFailingComponent) {
    touch("file");
    EXPECT_FALSE(create_directories(at("file/sub/more")));
    EXPECT_FALSE(create_directory(at("file")));
    EXPECT_FALSE(create_directory(at("no/parent")));
    EXPECT_TRUE(create_directory(at("one")));
}

TEST_F(ZzPathTest, ListDirectory) {
    touch("f1");
    fs::create_directory(at("d1"));
    touch(".hidden");
    std::vector<std::string> entries = list_directory(m_dir.string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{at(".hidden"), at("d1"), at("f1")}));

    fs::create_directory(at("empty"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(list_directory(at("empty")).empty());
    EXPECT_TRUE(list_directory(at("missing")).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(list_directory(at("f1")).empty());
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find(at("f1") + " is a file, not a directory!"), std::string::npos) << warning;
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1);
}

TEST_F(ZzPathTest, Split) {
    EXPECT_EQ(split("\\\\server\\share/dir//f"), (std::vector<std::string>{"server", "share", "dir", "f"}));
    EXPECT_EQ(split("/"), std::vector<std::string>{});
}

TEST_F(ZzPathTest, RemoveDirectoryKeepsSubfoldersUnlessRecursive) {
    fs::create_directories(at("top/sub"));
    touch("top/file");
    touch("top/sub/inner");
    EXPECT_TRUE(remove_directory(at("top"), false));
    EXPECT_FALSE(fs::exists(at("top/file")));
    EXPECT_TRUE(fs::exists(at("top/sub/inner")));

    EXPECT_TRUE(remove_directory(at("top"), true));
    EXPECT_FALSE(fs::exists(at("top")));
    EXPECT_TRUE(remove_directory(at("missing"), true));
}

TEST_F(ZzPathTest, RemovalDeletesReadOnlyFilesAndNeverFollowsLinks) {
    fs::create_directories(at("tree/ro"));
    touch("tree/ro/locked");
    fs::permissions(at("tree/ro/locked"), fs::perms::owner_read);
    fs::create_directory(at("outside"));
    touch("outside/keep");
    fs::create_directory_symlink(at("outside"), at("tree/link"));

    EXPECT_TRUE(remove_all(at("tree")));
    EXPECT_FALSE(fs::exists(at("tree")));
    EXPECT_TRUE(fs::exists(at("outside/keep")));
}

TEST_F(ZzPathTest, RemoveFileAndRemoveAll) {
    touch("f");
    EXPECT_TRUE(remove_file(at("f")));
    EXPECT_FALSE(fs::exists(at("f")));
    EXPECT_TRUE(remove_file(at("f")));

    fs::create_directory(at("d"));
    EXPECT_TRUE(remove_file(at("d"))); // not a file: nothing removed, and no file of that name
    EXPECT_TRUE(fs::is_directory(at("d")));

    EXPECT_TRUE(remove_all(at("missing")));
    touch("g");
    EXPECT_TRUE(remove_all(at("g")));
    EXPECT_FALSE(fs::exists(at("g")));
}

// Makes a directory refuse changes to its entries for as long as it lives.
// Permissions do not bind root, so root marks the directory immutable instead.
class GuardedDirectory {
public:
    explicit GuardedDirectory(std::string path) : m_path(std::move(path)) {
        if (::geteuid() != 0) {
            fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_exec);
            m_guarded = true;
        } else {
            m_guarded = setImmutable(true);
        }
    }
    ~GuardedDirectory() {
        if (!m_guarded)
            return;
        if (::geteuid() != 0)
            fs::permissions(m_path, fs::perms::owner_all);
        else
            setImmutable(false);
    }
    GuardedDirectory(const GuardedDirectory&) = delete;
    GuardedDirectory& operator=(const GuardedDirectory&) = delete;
    bool guarded() const { return m_guarded; }

private:
    bool setImmutable(bool on) const {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string m_path;
    bool m_guarded = false;
};

TEST_F(ZzPathTest, RemovalReportsWhatItCannotDelete) {
    fs::create_directories(at("guarded/inner"));
    touch("guarded/inner/f");
    GuardedDirectory guard(at("guarded/inner"));
    if (!guard.guarded())
        GTEST_SKIP() << "this file system cannot make a directory immutable for root";
    EXPECT_FALSE(remove_all(at("guarded")));
    EXPECT_TRUE(fs::exists(at("guarded/inner/f")));
}

TEST_F(ZzPathTest, InvalidUtf8PathThrowsBeforeTouchingTheDisk) {
    const std::string bad = at("bad\xC3");
    EXPECT_THROW(is_directory(bad), RuntimeException);
    EXPECT_THROW(create_directory(bad), RuntimeException);
    EXPECT_THROW(create_directories(bad), RuntimeException);
    EXPECT_THROW(remove_all(bad), RuntimeException);
    EXPECT_THROW(list_directory(bad), RuntimeException);
    EXPECT_FALSE(fs::exists(bad));
}

} // namespace
} // namespace zz::path
