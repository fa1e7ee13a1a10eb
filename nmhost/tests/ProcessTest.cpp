// The built ovelin-nmhost, run as a browser runs it: frames piped into its
// standard input, reply frames read from its standard output.
#include "nmhost/tests/support/HostProcess.h"
#include "platform/preferences/IPreferencesStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace Ovelin::NmHost {
namespace {

using Testing::frame;
using Testing::HostProcess;
using Testing::splitFrames;

const std::string kPortRequest = R"({"command":"get_extension_server_port"})";
const std::string kFound = "Ovelin browser extension port retrieved successfully.";
const std::string kNotFound =
    R"({"success":false,"port":-1,"message":"Failed to retrieve Ovelin browser extension port."})";

std::string portReply(const std::string& port) {
    return R"({"success":true,"port":)" + port + R"(,"message":")" + kFound + "\"}";
}

std::string unknownReply(const std::string& escapedCommand) {
    return R"({"success":false,"port":-1,"message":"Unknown command: )" + escapedCommand + "\"}";
}

// Checks that standard error holds exactly these diagnostics, in order, each a
// dated line that starts with the given text.
void expectDiagnostics(const std::string& errors, const std::vector<std::string>& starts) {
    static const std::regex dated(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < errors.size()) {
        const size_t end = errors.find('\n', from);
        ASSERT_NE(end, std::string::npos) << "unterminated line in: " << errors;
        lines.push_back(errors.substr(from, end - from));
        from = end + 1;
    }
    ASSERT_EQ(lines.size(), starts.size()) << errors;
    for (size_t k = 0; k < lines.size(); ++k) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[k], match, dated)) << lines[k];
        EXPECT_EQ(match[1].str().rfind(starts[k], 0), 0u) << lines[k];
        EXPECT_GT(match[1].str().size(), starts[k].size()) << "no reason given: " << lines[k];
    }
}

class NmHostProcessTest : public ::testing::Test {
protected:
    NmHostProcessTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovelin-nmhost-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
    }
    ~NmHostProcessTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // The host finds the user's settings through XDG_CONFIG_HOME, as the
    // desktop program's settings library does.
    std::vector<std::string> environment() const {
        return {"XDG_CONFIG_HOME=" + (m_root / "config").string(), "HOME=" + (m_root / "home").string()};
    }

    std::filesystem::path settingsFile() const {
        return m_root / "config" / kPreferencesOrganisation /
               (std::string(kPreferencesApplication) + ".conf");
    }

    void writeSettings(const std::string& text) const {
        std::filesystem::create_directories(settingsFile().parent_path());
        // Replaced in one step, as the desktop program saves it.
        const std::filesystem::path temporary = settingsFile().string() + ".new";
        std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::rename(temporary, settingsFile());
    }

    // Runs one host over the whole input and collects everything it wrote.
    HostProcess::Exit run(const std::string& input, const std::vector<std::string>& arguments = {}) const {
        HostProcess host(environment(), arguments);
        host.send(input);
        return host.finish();
    }

    std::filesystem::path m_root;
};

struct SettingsCase {
    const char* name;
    const char* settings; // nullptr: no settings file at all
    std::string reply;
    const char* diagnostic; // nullptr: none
};

TEST_F(NmHostProcessTest, PortRequestIsAnsweredFromTheUsersSettings) {
    const SettingsCase rows[] = {
        {"port set", "[Browser]\nenableBrowserExtension=true\nbrowserExtensionPort=10393\n",
         portReply("10393"), nullptr},
        {"port zero", "[Browser]\nbrowserExtensionPort=0\n",
         R"({"success":true,"message":")" + kFound + "\"}", nullptr},
        {"beyond the port range", "[Browser]\nbrowserExtensionPort=70000\n", portReply("70000"), nullptr},
        {"no settings file", nullptr, kNotFound, "Failed to open port key: "},
        {"no Browser group", "[General]\nALWAYS_SAVE_TO_VAULT=v\n", kNotFound, "Failed to open port key: "},
        {"port unset", "[Browser]\nenableBrowserExtension=true\n", kNotFound, "Failed to read Ovelin_PORT: "},
        {"port malformed", "[Browser]\nbrowserExtensionPort=10391x\n", kNotFound,
         "Failed to read Ovelin_PORT: "},
        {"port as a list", "[Browser]\nbrowserExtensionPort=1, 2\n", kNotFound,
         "Failed to read Ovelin_PORT: "},
    };
    for (const SettingsCase& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(settingsFile());
        if (row.settings)
            writeSettings(row.settings);
        // Browsers pass the extension's origin (and on some systems a window
        // handle); the host has no use for them.
        const HostProcess::Exit exit = run(frame(kPortRequest), {"chrome-extension://abcdefghijklmnop/"});
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(splitFrames(exit.output), std::vector<std::string>{row.reply});
        if (row.diagnostic)
            expectDiagnostics(exit.errors, {row.diagnostic});
        else
            EXPECT_EQ(exit.errors, "");
    }
}

TEST_F(NmHostProcessTest, SeveralRequestsOnOneStreamAreAnsweredInOrderFromFreshSettings) {
    writeSettings("[Browser]\nbrowserExtensionPort=10391\n");
    HostProcess host(environment());

    // Several frames in one write are taken apart and answered in order.
    host.send(frame(kPortRequest) + frame(R"({"command":"ping"})") + frame(kPortRequest));
    EXPECT_EQ(host.readFrame(), portReply("10391"));
    EXPECT_EQ(host.readFrame(), unknownReply("ping"));
    EXPECT_EQ(host.readFrame(), portReply("10391"));

    // The desktop program moved to another port: the next request sees it.
    writeSettings("[Browser]\nbrowserExtensionPort=10392\n");
    host.send(frame(kPortRequest));
    EXPECT_EQ(host.readFrame(), portReply("10392"));

    std::filesystem::remove(settingsFile());
    host.send(frame(kPortRequest));
    EXPECT_EQ(host.readFrame(), kNotFound);

    writeSettings("[Browser]\nbrowserExtensionPort=10393\n");
    // A frame that arrives in pieces is still one request.
    const std::string split = frame(kPortRequest);
    host.send(split.substr(0, 2));
    host.send(split.substr(2, 10));
    host.send(split.substr(12));
    EXPECT_EQ(host.readFrame(), portReply("10393"));

    const HostProcess::Exit exit = host.finish();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.output, "");
    expectDiagnostics(exit.errors, {"Failed to open port key: "});
}

struct RequestCase {
    const char* name;
    std::string body;
    std::string reply; // empty: no reply, and a decoding diagnostic
};

TEST_F(NmHostProcessTest, EachRequestIsAnsweredOrSkippedAndTheNextOneIsRead) {
    writeSettings("[Browser]\nbrowserExtensionPort=10391\n");
    const RequestCase rows[] = {
        {"unknown command", R"({"command":"open_vault"})", unknownReply("open_vault")},
        {"command in capitals", R"({"command":"GET_EXTENSION_SERVER_PORT"})",
         unknownReply("GET_EXTENSION_SERVER_PORT")},
        {"key in capitals", R"({"COMMAND":"get_extension_server_port","id":7})", portReply("10391")},
        {"exact key preferred", R"({"command":"x","Command":"get_extension_server_port"})",
         unknownReply("x")},
        {"null", "null", unknownReply("")},
        {"no command", R"({"id":1})", unknownReply("")},
        {"null command", R"({"command":null})", unknownReply("")},
        {"escaped echo", "{\"command\":\"<img src=x>&\\\"\\u0001\\u2028\"}",
         unknownReply(R"(\u003cimg src=x\u003e\u0026\"\u0001\u2028)")},
        {"invalid UTF-8", "{\"command\":\"a\xff\xc0<\"}", unknownReply("a\xEF\xBF\xBD\xEF\xBF\xBD\\u003c")},
        {"number command", R"({"command":5})", ""},
        {"zero length", "", ""},
        {"not an object", R"(["get_extension_server_port"])", ""},
        {"text", R"("get_extension_server_port")", ""},
        {"garbage bytes", std::string("\x00\x01\xfe\xff garbage", 13), ""},
        {"invalid UTF-8 outside text", "\xff{}", ""},
        {"cut-off JSON", R"({"command":"get_ext)", ""},
    };
    for (const RequestCase& row : rows) {
        SCOPED_TRACE(row.name);
        const HostProcess::Exit exit = run(frame(row.body) + frame(kPortRequest));
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 0);
        std::vector<std::string> expected;
        if (!row.reply.empty())
            expected.push_back(row.reply);
        expected.push_back(portReply("10391"));
        EXPECT_EQ(splitFrames(exit.output), expected);
        if (row.reply.empty())
            expectDiagnostics(exit.errors, {"Error unmarshaling request: "});
        else
            EXPECT_EQ(exit.errors, "");
    }
}

struct EndCase {
    const char* name;
    std::string input;
    int replies;
    const char* diagnostic; // nullptr: the host ends quietly
};

TEST_F(NmHostProcessTest, InputThatEndsTheHostEndsItCleanly) {
    writeSettings("[Browser]\nbrowserExtensionPort=10391\n");
    const std::string request = frame(kPortRequest);
    const EndCase rows[] = {
        {"no input", "", 0, nullptr},
        {"end after whole frames", request + request, 2, nullptr},
        {"end inside the length", request + std::string("\x05\x00", 2), 1, "Error reading length: "},
        {"end after three length bytes", std::string("\x05\x00\x00", 3), 0, "Error reading length: "},
        {"length with no text", std::string("\x28\x00\x00\x00", 4), 0, "Error reading message: "},
        {"frame cut short", request + request.substr(0, request.size() - 5), 1, "Error reading message: "},
        {"longer than 1 MiB", request + std::string("\x01\x00\x10\x00", 4) + std::string(1048577, ' '), 1,
         "Error reading message: "},
        {"largest length", std::string("\xff\xff\xff\xff", 4), 0, "Error reading message: "},
    };
    for (const EndCase& row : rows) {
        SCOPED_TRACE(row.name);
        const HostProcess::Exit exit = run(row.input);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(splitFrames(exit.output), std::vector<std::string>(row.replies, portReply("10391")));
        if (row.diagnostic)
            expectDiagnostics(exit.errors, {row.diagnostic});
        else
            EXPECT_EQ(exit.errors, "");
    }
}

TEST_F(NmHostProcessTest, FrameOfExactlyOneMebibyteIsStillARequest) {
    writeSettings("[Browser]\nbrowserExtensionPort=10391\n");
    std::string body = kPortRequest;
    body.resize(1024 * 1024, ' ');
    const HostProcess::Exit exit = run(frame(body) + frame(kPortRequest));
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(splitFrames(exit.output), (std::vector<std::string>{portReply("10391"), portReply("10391")}));
    EXPECT_EQ(exit.errors, "");
}

TEST_F(NmHostProcessTest, OversizedLengthEndsTheHostWithoutWaitingForItsText) {
    HostProcess host(environment());
    host.send(std::string("\x00\x00\x00\x80", 4)); // 2 GiB announced; nothing follows, input stays open
    const HostProcess::Exit exit = host.waitForExit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.output, "");
    expectDiagnostics(exit.errors, {"Error reading message: "});
    EXPECT_NE(exit.errors.find("2147483648"), std::string::npos) << exit.errors;
}

TEST_F(NmHostProcessTest, BrowserThatStopsReadingDoesNotKillTheHost) {
    writeSettings("[Browser]\nbrowserExtensionPort=10391\n");
    HostProcess host(environment());
    host.closeOutput();
    host.send(frame(kPortRequest) + frame(R"({"command":"x"})") + frame(kPortRequest));
    const HostProcess::Exit exit = host.finish();
    EXPECT_TRUE(exit.exited) << "ended by signal " << exit.status;
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, ""); // lost replies are not reported
}

} // namespace
} // namespace Ovelin::NmHost
