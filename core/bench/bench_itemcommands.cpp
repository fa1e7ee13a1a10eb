// The desktop item list and its search on a real encrypted vault of 10,000 and
// 100,000 login items: each must answer within 30 ms and 300 ms. They are
// measured twice: through the dispatcher's list entry, as the desktop calls
// them, and at the item processor itself. One typed search character is one
// search request, so it is measured on its own. Each size runs for at least
// three seconds, so that the figures are those of an open vault in use rather
// than of its first read.
#include "commands/CommandProcessor.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemProcessor.h"
#include "foundation/Config.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/ItemParser.h"
#include "security/MemoryCipher.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include <unistd.h>

namespace {

using namespace Ovelin;

// One vault per size, filled once and removed at exit.
class BenchVaults {
public:
    // The core root must outlive the holder, which clears its registry.
    BenchVaults() { Core::instance(); }

    // Closes the vaults and removes their folders; called before the process
    // ends, while the registry still exists.
    void release() {
        TeamManager::instance().clear();
        std::error_code ignored;
        for (const auto& [size, root] : m_roots)
            std::filesystem::remove_all(root, ignored);
        m_roots.clear();
    }

    // Selects the vault of the given size as the only registered one.
    void select(std::int64_t size) {
        if (!m_roots.count(size))
            build(size);
        TeamManager::instance().clear();
        Config::instance().setRootPath(m_roots[size].string() + "/");
        auto manager = TeamManager::instance().addTeam("local");
        if (!manager || manager->unlockWithPassword(password(), nullptr) != VaultOpenResult::Opened)
            throw std::runtime_error("the bench vault could not be opened");
    }

private:
    static const secure_string& password() {
        static const secure_string text("correct horse battery staple");
        return text;
    }

    void build(std::int64_t size) {
        const auto root = std::filesystem::temp_directory_path() /
                          ("ovelin-bench-items-" + std::to_string(::getpid()) + "-" + std::to_string(size));
        std::filesystem::create_directories(root);
        m_roots[size] = root;
        Core::instance().setAppState(AppState::OPEN_UNLOCKED);
        TeamManager::instance().clear();
        Config::instance().setRootPath(root.string() + "/");
        auto manager = TeamManager::instance().addTeam("local");
        VaultParams params("primary", "local");
        params.name = "Bench";
        params.icon = "vault/v3";
        auto vault = manager->createPrimaryVault(params, password(), nullptr, 1000);
        if (!vault || !vault->itemManager())
            throw std::runtime_error("the bench vault could not be created");
        std::vector<std::unique_ptr<Item>> batch;
        for (std::int64_t i = 0; i < size; ++i) {
            const std::string n = std::to_string(i);
            const nlohmann::json json = {
                {"title", "Site " + n},
                {"uuid", generateUuid()},
                {"vault_uuid", "primary"},
                {"team_id", "local"},
                {"template", "login.default"},
                {"category", "login"},
                {"favorite", i % 10 == 0 ? 1 : 0},
                // Like saved logins, each item shows its website's icon.
                {"icon",
                 {{"type", 1},
                  {"image", {{"file", "misc/login"}}},
                  {"uuid", ""},
                  {"fav", "site" + n + ".example.com"}}},
                {"fields",
                 {{{"item_field_uid", 10},
                   {"label", "u"},
                   {"type", "username"},
                   {"orde", 1},
                   {"value", MemoryCipher::instance().encrypt(secure_string(("user" + n).c_str()))}},
                  {{"item_field_uid", 12},
                   {"label", "w"},
                   {"type", "url"},
                   {"orde", 2},
                   {"value", MemoryCipher::instance().encrypt(
                                 secure_string(("https://site" + n + ".example.com").c_str()))}}}}};
            std::string error;
            batch.push_back(ItemParser::parseItemJSON(json, error));
            if (batch.size() == 1000 || i + 1 == size) {
                if (!vault->itemManager()->addItems(batch))
                    throw std::runtime_error("the bench items could not be stored");
                batch.clear();
            }
        }
        vault->close();
    }

    std::map<std::int64_t, std::filesystem::path> m_roots;
};

BenchVaults& vaults() {
    static BenchVaults holder;
    return holder;
}

void run(benchmark::State& state, const char* action, const char* data) {
    vaults().select(state.range(0));
    std::size_t listed = 0;
    for (auto _ : state) {
        auto result = ItemProcessor::processItemNativeCommand(action, data, "all", "local");
        listed = result.items.size();
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["items"] = static_cast<double>(listed);
}

// Through the dispatcher's native-list entry, with its state checks.
void runDispatched(benchmark::State& state, const char* action, const char* data) {
    vaults().select(state.range(0));
    std::size_t listed = 0;
    for (auto _ : state) {
        auto result = CommandProcessor::processItemNativeCommand(action, data, "all", "local");
        if (result.error) {
            state.SkipWithError(result.errorText.c_str());
            break;
        }
        listed = result.items.size();
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["items"] = static_cast<double>(listed);
}

void BM_List(benchmark::State& state) {
    runDispatched(state, "list_native", "{}");
}

void BM_Search(benchmark::State& state) {
    runDispatched(state, "search_native", R"({"search_text":"site42"})");
}

void BM_ListNative(benchmark::State& state) {
    run(state, "list_native", "{}");
}

void BM_ListNativeWithCounts(benchmark::State& state) {
    run(state, "list_native", R"({"SHOULD_COUNT":true,"count_for":["favorites","trash","archived"]})");
}

// Every count the sidebar shows, the audit groups included.
void BM_ListNativeWithAllCounts(benchmark::State& state) {
    run(state, "list_native", R"({"SHOULD_COUNT":true,"count_for":["all"]})");
}

void BM_SearchNativeOneCharacter(benchmark::State& state) {
    run(state, "search_native", R"({"search_text":"7"})");
}

void BM_SearchNativeWord(benchmark::State& state) {
    run(state, "search_native", R"({"search_text":"site42"})");
}

} // namespace

BENCHMARK(BM_List)->Arg(10000)->Arg(100000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Arg(10000)->Arg(100000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListNative)->Arg(10000)->Arg(100000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListNativeWithCounts)->Arg(10000)->Arg(100000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListNativeWithAllCounts)->Arg(10000)->Arg(100000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNativeOneCharacter)->Arg(10000)->Arg(100000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNativeWord)->Arg(10000)->Arg(100000)->MinTime(3.0)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vaults().release();
    return 0;
}
