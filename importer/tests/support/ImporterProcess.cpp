#include "support/ImporterProcess.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <unicode/unistr.h>

extern char** environ;

namespace Ovelin::test {

ProcessResult runImporter(const std::vector<std::string>& args) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> argv{IMPORTER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, IMPORTER_BINARY, &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " IMPORTER_BINARY);
    }
    ProcessResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

nlohmann::json documentOf(const ProcessResult& r) {
    return nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
}

std::vector<std::string> folderTitlesOf(const nlohmann::json& doc, const nlohmann::json& item) {
    std::vector<std::string> titles;
    if (!item.contains("folders") || item["folders"].is_null())
        return titles;
    for (const auto& uuid : item["folders"])
        for (const auto& f : doc["folders"])
            if (f["uuid"] == uuid)
                titles.push_back(f["title"]);
    return titles;
}

const nlohmann::json& folderNamed(const nlohmann::json& doc, const std::string& title) {
    for (const auto& f : doc["folders"])
        if (f["title"] == title)
            return f;
    throw std::runtime_error("no folder " + title);
}

nlohmann::json withoutFolders(nlohmann::json item) {
    item.erase("folders");
    return item;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovelin-importer-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::writeFile(const std::string& name, const std::string& bytes) const {
    auto p = path_ / name;
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

std::string utf16WithBom(const std::string& utf8, bool bigEndian) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (int i = 0; i < u.length(); ++i) {
        char16_t c = u.charAt(i);
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        if (bigEndian) {
            out += hi;
            out += lo;
        } else {
            out += lo;
            out += hi;
        }
    }
    return out;
}

} // namespace Ovelin::test
