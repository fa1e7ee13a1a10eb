// Vault open and re-key on a vault of realistic size. Opening after the key is
// known must cost far less than the one key derivation an unlock pays, which is
// shown beside it (raw OpenSSL PBKDF2-HMAC-SHA512 at the vault's count).
#include "foundation/Config.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

using namespace Ovelin;

constexpr std::int32_t kFastIterations = 2;

struct VaultOnDisk {
    std::filesystem::path root;
    std::shared_ptr<Vault> vault;
    std::unique_ptr<SecureMemory::ByteArray> key;

    explicit VaultOnDisk(int items) {
        root = std::filesystem::temp_directory_path() /
               ("ovelin-bench-vault-" + std::to_string(::getpid()) + "-" + std::to_string(items));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "tmp");
        Config::instance().init({{"root_path", root.string() + "/"},
                                 {"asset_path", root.string() + "/"},
                                 {"temp_path", root.string() + "/tmp/"},
                                 {"logintemplate_path", root.string() + "/logins.json"}});
        VaultParams params("primary", "local");
        params.fileName = "vault";
        params.folder = root.string() + "/Vaults/primary/";
        params.name = "Bench";
        vault = std::make_shared<Vault>(params);
        auto password = SecureMemory::makeSecureString("bench password");
        key = vault->create(params, *password, nullptr, kFastIterations, "aes-256-cbc", "pbkdf2");
        fill(items);
        // The first open runs the one-time repairs (and their compaction);
        // every later open is what a user meets.
        vault->close();
        vault->open(*key);
    }
    ~VaultOnDisk() {
        vault.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void fill(int count) {
        const std::int64_t now = static_cast<std::int64_t>(currentTimeSeconds());
        std::vector<std::unique_ptr<Item>> batch;
        for (int i = 0; i < count; ++i) {
            const std::string uuid = generateUuid();
            auto item =
                std::make_unique<Item>(uuid, "primary", "local", now, now, now, "Site " + std::to_string(i),
                                       "user" + std::to_string(i), SecureMemory::makeSecureString("a note"),
                                       IconData(), 0, 0, 0, 0, 1, "login", "login.default", 0, 0, 0);
            const char* types[] = {"username", "password", "url", "text"};
            for (int f = 0; f < 4; ++f) {
                std::string value =
                    f == 1 ? "S3cret-" + std::to_string(i) : "value-" + std::to_string(i * 7 + f);
                item->fields.push_back(std::make_unique<ItemField>(
                    uuid, 10 + f, types[f], types[f], SecureMemory::makeSecureString(value.c_str()), 0,
                    f == 1, 1, now, now, f + 1, 0, 0, 0));
            }
            batch.push_back(std::move(item));
            if (batch.size() == 500) {
                vault->itemManager()->addItems(batch);
                batch.clear();
            }
        }
        if (!batch.empty())
            vault->itemManager()->addItems(batch);
    }
};

std::map<int, std::unique_ptr<VaultOnDisk>>& vaults() {
    static std::map<int, std::unique_ptr<VaultOnDisk>> made;
    return made;
}

VaultOnDisk& vaultWith(int items) {
    auto& slot = vaults()[items];
    if (!slot)
        slot = std::make_unique<VaultOnDisk>(items);
    return *slot;
}

// Open with the derived key (what unlocking pays after its one derivation):
// keying, the identity check, the table set-up and the one-time repairs.
void BM_VaultOpenWithDerivedKey(benchmark::State& state) {
    VaultOnDisk& disk = vaultWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        disk.vault->close();
        state.ResumeTiming();
        const VaultOpenResult result = disk.vault->open(*disk.key);
        if (result != VaultOpenResult::Opened)
            state.SkipWithError("open failed");
    }
    state.SetLabel("items=" + std::to_string(state.range(0)));
}
BENCHMARK(BM_VaultOpenWithDerivedKey)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond);

// The key derivation an unlock costs, for scale.
void BM_RawPbkdf2Sha512At320000(benchmark::State& state) {
    const char password[] = "bench password";
    const unsigned char salt[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    unsigned char out[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password, sizeof password - 1, salt, sizeof salt, 320000, EVP_sha512(), sizeof out,
                          out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RawPbkdf2Sha512At320000)->Unit(benchmark::kMillisecond);

// Re-keying rewrites every page of the database.
void BM_VaultRekey(benchmark::State& state) {
    VaultOnDisk& disk = vaultWith(static_cast<int>(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        auto password = SecureMemory::makeSecureString(("new password " + std::to_string(++round)).c_str());
        if (!disk.vault->changePassword(*password, "", nullptr, -1, false))
            state.SkipWithError("re-key failed");
    }
    state.SetLabel("items=" + std::to_string(state.range(0)));
}
BENCHMARK(BM_VaultRekey)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

// The vaults are closed before the process starts tearing down its statics.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vaults().clear();
    return 0;
}
