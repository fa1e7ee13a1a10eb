#pragma once

#include "commands/TaskRegistry.h"
#include "sync/adaptor/IRemoteAdaptor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace OvelinTest {

// A temporary folder named after the running test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "remote";
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_path = std::filesystem::temp_directory_path() /
                 ("ovelin-remote-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder with a trailing "/".
    std::string path() const { return m_path.string() + "/"; }

private:
    std::filesystem::path m_path;
};

inline void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Stands in for the GUI thread: completions of pool tasks are queued here and
// run on the test's thread when it pumps them.
class DeliveryPump {
public:
    DeliveryPump() {
        Ovelin::TaskRegistry::instance().setDispatcher([this](std::function<void()> delivery) {
            {
                std::lock_guard lock(m_mutex);
                m_queue.push_back(std::move(delivery));
            }
            m_arrived.notify_all();
        });
    }
    ~DeliveryPump() { Ovelin::TaskRegistry::instance().setDispatcher(nullptr); }
    DeliveryPump(const DeliveryPump&) = delete;
    DeliveryPump& operator=(const DeliveryPump&) = delete;

    // Runs the next completion; false when none arrived within the time.
    bool runNext(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        std::function<void()> delivery;
        {
            std::unique_lock lock(m_mutex);
            if (!m_arrived.wait_for(lock, wait, [this] { return !m_queue.empty(); }))
                return false;
            delivery = std::move(m_queue.front());
            m_queue.pop_front();
        }
        delivery();
        return true;
    }

    // Runs completions until the condition holds; false on a time-out.
    bool runUntil(const std::function<bool()>& condition) {
        while (!condition())
            if (!runNext())
                return false;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_queue;
};

// A cloud backend with scripted answers. A download without a scripted
// answer writes "data:<remote path>" into the local file; a scripted answer is
// returned as it is after writing a stray partial file, as a failed transfer
// may leave one.
class ScriptedAdaptor : public Ovelin::IRemoteAdaptor {
public:
    explicit ScriptedAdaptor(int remoteID) : IRemoteAdaptor(remoteID) {}

    std::map<std::string, std::string> downloadAnswers; // remote path -> result text
    std::map<std::string, std::string> uploadAnswers;   // local path -> result text

    std::string download(const std::string& remote, const std::string& local) override {
        record("download " + remote);
        auto answer = downloadAnswers.find(remote);
        if (answer != downloadAnswers.end()) {
            writeText(local, "partial");
            return answer->second;
        }
        writeText(local, "data:" + remote);
        return R"({"revision":"1"})";
    }
    std::string upload(const std::string& local, const std::string& remote) override {
        record("upload " + remote);
        auto answer = uploadAnswers.find(local);
        if (answer != uploadAnswers.end())
            return answer->second;
        return R"({"revision":"2"})";
    }
    std::string deleteFile(const std::string&) override { return "{}"; }
    std::string createFolder(const std::string&) override { return "{}"; }
    std::string getFileMeta(const std::string& remote) override {
        record("meta " + remote);
        return R"({"revision":"3","modified":3})";
    }
    std::string getFolderMeta(const std::string&) override { return "{}"; }
    bool clearAllDataFromAdaptor() override { return true; }

    std::vector<std::string> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void record(const std::string& call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

} // namespace OvelinTest
