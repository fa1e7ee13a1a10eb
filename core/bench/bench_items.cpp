// Item store at vault sizes of 1,000, 10,000 and 100,000 generated items (each
// with login fields, a note, password history and a folder link): listing every
// item with its metadata, an all-fields substring search, and opening the vault
// once its key is derived. The vaults are built once per size and reused.
#include "items/ItemManager.h"
#include "items/ItemStoreServices.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

using namespace Ovelin;

namespace {

const char* const kWords[] = {"amber", "basil", "cedar", "delta", "ember", "fjord", "gale",  "harbor",
                              "iris",  "jade",  "kelp",  "lumen", "maple", "nova",  "orbit", "pine"};

std::unique_ptr<secure_string> secure(const std::string& text) {
    return SecureMemory::makeSecureString(text.c_str());
}

std::unique_ptr<Item> generatedItem(std::mt19937& random, int index) {
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    const std::string uuid = generateUuid();
    const std::string word = kWords[random() % 16];
    const std::string other = kWords[random() % 16];
    auto item = std::make_unique<Item>(
        uuid, "primary", "local", now, now, now, word + " " + other + " account " + std::to_string(index), "",
        secure("Notes about " + other + " and recovery codes " + std::to_string(random())), IconData(),
        static_cast<int>(random() % 10 == 0), 0, 0, 0, 1, "login", "login.default", 0, 0, 0);
    auto add = [&](int uid, const char* type, const std::string& value, int orde) {
        item->fields.push_back(std::make_unique<ItemField>(uuid, uid, "", type, secure(value), 0,
                                                           std::string(type) == "password", 1, now, now, orde,
                                                           0, 0, 0));
    };
    add(11, "username", word + "." + other + std::to_string(index) + "@mail.example", 1);
    add(12, "password", "P@ss-" + std::to_string(random()) + "-" + word, 2);
    add(13, "url", "https://" + other + std::to_string(index % 500) + ".example.com/login", 3);
    add(14, "text", "Security answer " + word, 4);
    item->fields[1]->addHistoryEntry(
        std::make_unique<FieldHistoryEntry>("Old-" + std::to_string(random()), now - 86400));
    item->updateSubtitle();
    return item;
}

struct BenchVault {
    std::filesystem::path root;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<SecureMemory::ByteArray> key;

    VaultParams params() const {
        VaultParams p("primary", "local");
        p.folder = (root / "Vaults" / "primary").string() + "/";
        p.name = "Bench";
        p.icon = "vault/v3";
        return p;
    }

    ~BenchVault() {
        vault.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

BenchVault& vaultOfSize(int count) {
    static std::map<int, std::unique_ptr<BenchVault>> vaults;
    auto& slot = vaults[count];
    if (slot)
        return *slot;
    // Generation is not what is measured: a flat strength score keeps it quick.
    ItemStoreServices::install(
        {[](const secure_string&, const std::vector<std::string>&, const std::string&, bool) {
             return PasswordScore{3, false};
         },
         {},
         {}});
    slot = std::make_unique<BenchVault>();
    slot->root = std::filesystem::temp_directory_path() / ("ovelin-bench-items-" + generateUuid());
    std::filesystem::create_directories(slot->root / "Vaults" / "primary");
    slot->vault = std::make_unique<Vault>(slot->params());
    slot->key = slot->vault->create(slot->params(), secure_string("bench password"), nullptr, 1000,
                                    "aes-256-cbc", "pbkdf2");
    std::mt19937 random(42);
    std::vector<std::unique_ptr<Item>> batch;
    for (int i = 0; i < count; ++i) {
        batch.push_back(generatedItem(random, i));
        if (batch.size() == 1000 || i + 1 == count) {
            if (!slot->vault->itemManager()->addItems(batch))
                std::fprintf(stderr, "a batch of generated items was not stored\n");
            batch.clear();
        }
    }
    sqlite3* db = slot->vault->rawHandleForTests();
    sqlite3_exec(
        db,
        "INSERT INTO folder(uuid,title,icon,updated_at,deleted,parent_uuid) SELECT 'folder-' || (ID % 20), "
        "'Folder ' || (ID % 20), '', 0, 0, '' FROM item WHERE ID <= 20;"
        "INSERT INTO folder_items(folder_uuid,item_uuid,updated_at,deleted) SELECT 'folder-' || (ID % 20), "
        "uuid, 0, 0 FROM item;",
        nullptr, nullptr, nullptr);
    ItemStoreServices::reset();
    // The first open runs the one-time repairs (and compacts the file); every
    // later open is what a user meets.
    slot->vault->close();
    slot->vault = std::make_unique<Vault>(slot->params());
    slot->vault->open(*slot->key);
    if (std::getenv("OVELIN_BENCH_CACHE"))
        sqlite3_exec(slot->vault->rawHandleForTests(), "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    return *slot;
}

void BM_ListAllItemMetas(benchmark::State& state) {
    auto& bench = vaultOfSize(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto metas = bench.vault->itemManager()->getAllActiveItemMetas();
        benchmark::DoNotOptimize(metas.data());
        if (metas.size() != static_cast<std::size_t>(state.range(0))) {
            const std::string message = "listed " + std::to_string(metas.size()) + " items";
            state.SkipWithError(message.c_str());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SearchAllFields(benchmark::State& state) {
    auto& bench = vaultOfSize(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto hits = bench.vault->itemManager()->searchItems("harbor", 1, false, {}, true, 0, 0, true);
        benchmark::DoNotOptimize(hits.data());
        // A search that finds nothing would time an empty vault.
        if (hits.empty())
            state.SkipWithError("the search found nothing");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SearchTwoWordsAllFields(benchmark::State& state) {
    auto& bench = vaultOfSize(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto hits = bench.vault->itemManager()->searchItems("maple recovery", 1, false, {}, true, 0, 0, true);
        benchmark::DoNotOptimize(hits.data());
        if (hits.empty())
            state.SkipWithError("the search found nothing");
    }
}

// Opening once the derived key is known: no key derivation is timed.
void BM_OpenVaultWithDerivedKey(benchmark::State& state) {
    auto& bench = vaultOfSize(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        bench.vault->close();
        bench.vault = std::make_unique<Vault>(bench.params());
        state.ResumeTiming();
        const auto result = bench.vault->open(*bench.key);
        if (result != VaultOpenResult::Opened)
            state.SkipWithError("the vault did not open");
    }
}

BENCHMARK(BM_ListAllItemMetas)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAllFields)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWordsAllFields)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenVaultWithDerivedKey)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
