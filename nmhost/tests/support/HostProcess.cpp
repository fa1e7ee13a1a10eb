#include "nmhost/tests/support/HostProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Ovelin::NmHost::Testing {
namespace {

std::runtime_error failure(const std::string& what) {
    return std::runtime_error("ovelin-nmhost test: " + what);
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::uint32_t lengthAt(std::string_view bytes) {
    return std::uint32_t(static_cast<unsigned char>(bytes[0])) |
           (std::uint32_t(static_cast<unsigned char>(bytes[1])) << 8) |
           (std::uint32_t(static_cast<unsigned char>(bytes[2])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(bytes[3])) << 24);
}

} // namespace

std::string frame(std::string_view json) {
    const auto length = static_cast<std::uint32_t>(json.size());
    std::string out{static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                    static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
    out.append(json);
    return out;
}

std::vector<std::string> splitFrames(std::string_view output) {
    std::vector<std::string> frames;
    while (!output.empty()) {
        if (output.size() < 4 || output.size() - 4 < lengthAt(output))
            throw failure("output ends inside a frame");
        const std::uint32_t length = lengthAt(output);
        frames.emplace_back(output.substr(4, length));
        output.remove_prefix(4 + length);
    }
    return frames;
}

HostProcess::HostProcess(const std::vector<std::string>& environment,
                         const std::vector<std::string>& arguments) {
    // Writing to a host that has already ended must fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw failure("pipe failed");

    std::vector<std::string> env = environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view inherited(*entry);
        const std::string_view name = inherited.substr(0, inherited.find('='));
        bool replaced = false;
        for (const std::string& own : environment)
            replaced = replaced || own.compare(0, name.size() + 1, std::string(name) + "=") == 0;
        if (!replaced)
            env.emplace_back(inherited);
    }
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string binary = OVELIN_NMHOST_BINARY;
    std::vector<std::string> args{binary};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The host starts with default signal handling, as a browser starts it, and
    // not with this process's choice to ignore SIGPIPE.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int spawned =
        ::posix_spawn(&m_pid, binary.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    if (spawned != 0) {
        closeFd(m_in);
        closeFd(m_out);
        closeFd(m_err);
        throw failure("cannot start " + binary + ": " + std::strerror(spawned));
    }
    for (int fd : {m_in, m_out, m_err})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

HostProcess::~HostProcess() {
    closeFd(m_in);
    closeFd(m_out);
    closeFd(m_err);
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_waitStatus, 0);
    }
}

template <typename Done> void HostProcess::pump(std::string_view toWrite, Done done, const char* waitingFor) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t written = 0;
    char buffer[65536];
    for (;;) {
        const bool writing = written < toWrite.size() && m_in >= 0;
        if (!writing && done())
            return;
        pollfd fds[3];
        nfds_t count = 0;
        if (writing)
            fds[count++] = {m_in, POLLOUT, 0};
        if (m_out >= 0)
            fds[count++] = {m_out, POLLIN, 0};
        if (m_err >= 0)
            fds[count++] = {m_err, POLLIN, 0};
        if (count == 0)
            throw failure(std::string("the host closed its output before ") + waitingFor);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw failure(std::string("timed out waiting for ") + waitingFor);
        const int ready = ::poll(fds, count, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw failure("poll failed");
        for (nfds_t k = 0; k < count; ++k) {
            if (fds[k].revents == 0)
                continue;
            if (fds[k].fd == m_in) {
                const ssize_t n = ::write(m_in, toWrite.data() + written, toWrite.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    written = toWrite.size(); // the host no longer reads: the rest is lost, as for a browser
                continue;
            }
            const bool isOut = fds[k].fd == m_out;
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0)
                (isOut ? m_output : m_errors).append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                closeFd(isOut ? m_out : m_err);
        }
    }
}

void HostProcess::send(std::string_view bytes) {
    pump(
        bytes, [] { return true; }, "the host to take its input");
}

std::string HostProcess::readFrame() {
    auto complete = [this] { return m_output.size() >= 4 && m_output.size() - 4 >= lengthAt(m_output); };
    pump({}, complete, "a reply frame");
    const std::uint32_t length = lengthAt(m_output);
    std::string body = m_output.substr(4, length);
    m_output.erase(0, 4 + length);
    return body;
}

void HostProcess::closeOutput() {
    closeFd(m_out);
}

void HostProcess::closeInput() {
    closeFd(m_in);
}

HostProcess::Exit HostProcess::waitForExit() {
    pump(
        {}, [this] { return m_out < 0 && m_err < 0; }, "the host to end");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_reaped) {
        const pid_t done = ::waitpid(m_pid, &m_waitStatus, WNOHANG);
        if (done == m_pid)
            m_reaped = true;
        else if (std::chrono::steady_clock::now() > deadline)
            throw failure("timed out waiting for the host to end");
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Exit exit;
    exit.exited = WIFEXITED(m_waitStatus);
    exit.status = exit.exited ? WEXITSTATUS(m_waitStatus) : WTERMSIG(m_waitStatus);
    exit.output = std::move(m_output);
    exit.errors = m_errors;
    m_output.clear();
    return exit;
}

HostProcess::Exit HostProcess::finish() {
    closeInput();
    return waitForExit();
}

} // namespace Ovelin::NmHost::Testing
