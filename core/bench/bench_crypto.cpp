// Vault key derivation cost: Crypto::kdf at the vault's iteration count next to
// the bare OpenSSL PBKDF2-HMAC-SHA512 call it wraps. The wrapper's own work
// (secure blocks, hex text) should not show beside 320000 HMAC rounds.
#include "security/Crypto.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {

constexpr int kVaultIterations = 320000;
const char kPassword[] = "correct horse battery staple";
const unsigned char kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_CryptoKdf(benchmark::State& state) {
    for (auto _ : state) {
        auto key = Ovelin::Crypto::kdf(kPassword, sizeof kPassword - 1, nullptr, 0, kSalt,
                                       static_cast<int>(state.range(0)), true);
        benchmark::DoNotOptimize(key->data);
    }
}

void BM_RawPbkdf2Sha512(benchmark::State& state) {
    unsigned char out[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt,
                          static_cast<int>(state.range(0)), EVP_sha512(), sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(BM_CryptoKdf)->Arg(kVaultIterations)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawPbkdf2Sha512)->Arg(kVaultIterations)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
