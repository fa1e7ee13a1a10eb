// The cost of a port request through the built ovelin-nmhost: one host process
// per benchmark run, requests piped into it, replies read back, the settings
// file read anew for every request as the host does.
#include "nmhost/tests/support/HostProcess.h"
#include "platform/preferences/IPreferencesStore.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {

using Ovelin::NmHost::Testing::frame;
using Ovelin::NmHost::Testing::HostProcess;

const std::string kRequest = frame(R"({"command":"get_extension_server_port"})");

// A settings folder shaped like a user's: the port among the desktop program's other settings.
class SettingsFolder {
public:
    SettingsFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ovelin-nmhost-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        // Where the host looks for the user's settings under XDG_CONFIG_HOME.
        const std::filesystem::path file = m_root / Ovelin::kPreferencesOrganisation /
                                           (std::string(Ovelin::kPreferencesApplication) + ".conf");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << "[General]\n";
        for (int k = 0; k < 60; ++k)
            out << "SETTING_" << k << "=\"value, number " << k << "\"\n";
        out << "\n[Browser]\nenableBrowserExtension=true\nbrowserExtensionPort=10391\n\n[MainWindow]\n";
        for (int k = 0; k < 20; ++k)
            out << "geometry" << k << "=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3\\0\\0)\n";
    }
    ~SettingsFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::vector<std::string> environment() const { return {"XDG_CONFIG_HOME=" + m_root.string()}; }

private:
    std::filesystem::path m_root;
};

// Measures nothing unless the host really finds the port: a host that cannot read
// the settings answers faster, through its failure path.
bool answersWithThePort(HostProcess& host, benchmark::State& state) {
    host.send(kRequest);
    if (host.readFrame().find(R"("success":true,"port":10391)") != std::string::npos)
        return true;
    state.SkipWithError("the host did not find the port in the settings");
    host.finish();
    return false;
}

// One request, then its reply, before the next: what a browser waits for.
void BM_PortRequestRoundTrip(benchmark::State& state) {
    SettingsFolder settings;
    HostProcess host(settings.environment());
    if (!answersWithThePort(host, state))
        return;
    for (auto _ : state) {
        host.send(kRequest);
        benchmark::DoNotOptimize(host.readFrame());
    }
    state.SetItemsProcessed(state.iterations());
    host.finish();
}
BENCHMARK(BM_PortRequestRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 1,000 requests piped through one host process; "per_request" is the wall-clock
// cost of each.
void BM_ThousandRequestsPiped(benchmark::State& state) {
    constexpr int kRequests = 1000;
    SettingsFolder settings;
    HostProcess host(settings.environment());
    if (!answersWithThePort(host, state))
        return;
    std::string batch;
    for (int k = 0; k < kRequests; ++k)
        batch += kRequest;
    for (auto _ : state) {
        host.send(batch);
        for (int k = 0; k < kRequests; ++k)
            benchmark::DoNotOptimize(host.readFrame());
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.counters["per_request"] =
        benchmark::Counter(static_cast<double>(kRequests),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    host.finish();
}
BENCHMARK(BM_ThousandRequestsPiped)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
