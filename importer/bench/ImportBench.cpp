// Imports of large generated exports: a 50,000-row Chrome CSV and Bitwarden CSV (about 10 MB each).
// Reports the time per import and the process's peak resident memory against the file size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/resource.h>

#include "framework/ImporterRegistry.h"

namespace {

std::string randomText(std::mt19937& rng, std::size_t n) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(n, ' ');
    for (auto& c : s)
        c = chars[rng() % (sizeof chars - 1)];
    return s;
}

std::string writeExport(const std::string& name, bool bitwarden, std::size_t rows) {
    auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rng(42);
    out << (bitwarden ? "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_"
                        "password,login_totp\n"
                      : "name,url,username,password,note\n");
    for (std::size_t i = 0; i < rows; ++i) {
        std::string site = randomText(rng, 12) + ".example.com";
        std::string note = "\"" + randomText(rng, 60) + "\n" + randomText(rng, 40) + "\"";
        if (bitwarden)
            out << "Folder" << (i % 50) << "," << (i % 2) << ",login," << site << "," << note
                << ",\"Question: " << randomText(rng, 10) << "\",0,https://" << site << "/login,"
                << randomText(rng, 10) << "@mail.example," << randomText(rng, 24) << ","
                << randomText(rng, 16) << "\n";
        else
            out << site << ",https://" << site << "/login/" << randomText(rng, 20) << ","
                << randomText(rng, 10) << "@mail.example," << randomText(rng, 24) << "," << note << "\n";
    }
    return path.string();
}

double peakRssBytes() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

void runImport(benchmark::State& state, const char* className, bool bitwarden) {
    static std::string chromePath, bitwardenPath;
    std::string& path = bitwarden ? bitwardenPath : chromePath;
    if (path.empty())
        path = writeExport(bitwarden ? "ovelin-bench-bitwarden.csv" : "ovelin-bench-chrome.csv", bitwarden,
                           50000);
    double fileSize = static_cast<double>(std::filesystem::file_size(path));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto importer = Ovelin::ImporterRegistry::instance().create(className, "");
        std::string doc = importer->Parse(path, "");
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["file_MB"] = fileSize / 1e6;
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_per_file_size"] = peakRssBytes() / fileSize;
}

void BM_Chrome50k(benchmark::State& state) {
    runImport(state, "Chrome", false);
}
void BM_Bitwarden50k(benchmark::State& state) {
    runImport(state, "Bitwarden", true);
}

BENCHMARK(BM_Chrome50k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bitwarden50k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(std::filesystem::temp_directory_path() / "ovelin-bench-chrome.csv");
    std::filesystem::remove(std::filesystem::temp_directory_path() / "ovelin-bench-bitwarden.csv");
    return 0;
}
