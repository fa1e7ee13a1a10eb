#pragma once

#include "utils/IPlatformServices.h"
#include "utils/PlatformUtils.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin::Testing {

// Platform services that keep preferences in memory and record every request, installed
// for as long as the object lives.
class RecordingPlatformServices : public IPlatformServices {
public:
    RecordingPlatformServices() { PlatformUtils::setServices(this); }
    ~RecordingPlatformServices() override { PlatformUtils::setServices(nullptr); }

    std::string translate(const std::string& text) override {
        return text == "Passkey" ? "Clé d'accès" : text;
    }
    std::string capitalizeFirstLetter(const std::string& text) override { return "^" + text; }
    void readKeychainValue(const std::string& key) override { record("read " + key); }
    void writeKeychainValue(const std::string& key, const std::string& value) override {
        record("write " + key + "=" + value);
    }
    void deleteKeychainValue(const std::string& key) override { record("delete " + key); }
    std::string readSetting(const std::string& key) override {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = settings.find(key);
        return found == settings.end() ? std::string() : found->second;
    }
    void writeSetting(const std::string& key, const std::string& value) override {
        std::lock_guard<std::mutex> lock(mutex);
        settings[key] = value;
    }
    std::int32_t countLowercase(const std::string& text) override { return count(text, 'l'); }
    std::int32_t countUppercase(const std::string& text) override { return count(text, 'U'); }
    std::int32_t countSymbols(const std::string& text) override { return count(text, '$'); }
    std::string getHostOrDomain(const std::string& address, bool wantHost) override {
        record("address [" + address + "] " + (wantHost ? "host" : "domain"));
        return "  answer.example\t";
    }
    void startTimer(const std::string& key, std::int32_t seconds) override {
        record("timer " + key + " " + std::to_string(seconds));
    }

    std::vector<std::string> takeRequests() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(requests, {});
    }

    std::mutex mutex;
    std::map<std::string, std::string> settings;
    std::vector<std::string> requests;

private:
    void record(const std::string& request) {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
    }
    static std::int32_t count(const std::string& text, char c) {
        return static_cast<std::int32_t>(std::count(text.begin(), text.end(), c));
    }
};

} // namespace Ovelin::Testing
