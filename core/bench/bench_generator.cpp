// A 20-character random password with its strength estimate, and a key file
// written and read back.

#include "commands/entities/GeneratorProcessor.h"
#include "commands/entities/Keyfile.h"
#include "commands/entities/PasswordStrength.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const nlohmann::json kRandomOptions = {{"diceware", false}, {"length", 20}, {"uppercases", true},
                                       {"r_digits", true},  {"symbols", true}, {"forceall", true}};

void BM_RandomPasswordWithStrength(benchmark::State& state) {
    for (auto _ : state) {
        const nlohmann::json generated = Ovelin::GeneratorProcessor::generateFromOptions(kRandomOptions);
        benchmark::DoNotOptimize(generated);
        if (!generated.is_object() || !generated["strength"].is_object())
            state.SkipWithError("no password generated");
    }
}
BENCHMARK(BM_RandomPasswordWithStrength)->Unit(benchmark::kMicrosecond);

void BM_StrengthOfTwentyCharacters(benchmark::State& state) {
    auto password = Ovelin::SecureMemory::makeSecureString("q7#Vr!2mLp@9zX$w4Kd&");
    for (auto _ : state)
        benchmark::DoNotOptimize(Ovelin::PasswordStrength::evaluate(password.get(), {}, "local", false));
}
BENCHMARK(BM_StrengthOfTwentyCharacters)->Unit(benchmark::kMicrosecond);

void BM_GenerateAndReadKeyfile(benchmark::State& state) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ovelin-bench-" + std::to_string(::getpid()) + ".ovelinkey")).string();
    for (auto _ : state) {
        const auto key = Ovelin::generateKeyfileKey();
        if (!Ovelin::writeKeyfile(key.get(), path) || Ovelin::readKeyfile(path).code != 0)
            state.SkipWithError("key file round trip failed");
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_GenerateAndReadKeyfile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
