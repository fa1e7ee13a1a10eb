// The cost the dispatcher adds to a command: parse, state gate, read-only
// guard, routing and the compact reply, measured against calling the
// processor directly with an already parsed request.
#include "commands/CommandProcessor.h"
#include "commands/Core.h"
#include "commands/UtilsProcessor.h"
#include "commands/VaultProcessor.h"
#include "commands/items/ItemProcessor.h"
#include "items/Item.h"
#include "security/SecureSettings.h"
#include "vault/Vault.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

using namespace Ovelin;

constexpr const char* kItemUuid = "0f0e0d0c-0b0a-4908-8706-050403020100";

// One configured core with an unlocked vault on a temporary data root.
struct Session {
    std::filesystem::path base;
    std::unique_ptr<Core> core;

    Session() {
        base = std::filesystem::temp_directory_path() /
               ("ovelin-bench-dispatcher-" + std::to_string(::getpid()));
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base / "root");
        core = std::make_unique<Core>();
        VaultProcessor::setKdfIterationsForNewVaults(1000);
        ItemProcessor::bind(core->commandRouter());
        const nlohmann::json config = {{"type", "config"},
                                       {"action", "config"},
                                       {"data",
                                        {{"root_path", (base / "root").string() + "/"},
                                         {"asset_path", (base / "assets").string() + "/"},
                                         {"temp_path", (base / "temp").string() + "/"},
                                         {"logintemplate_path", (base / "logintemplates.json").string()},
                                         {"template_path", (base / "templates.json").string()}}}};
        CommandProcessor::processCommand(config.dump());
        const std::string create =
            R"({"type":"master","action":"create","data":{"team_id":"local","vault_uuid":"primary","vault_name":"Bench","vault_icon":"vault/v3"}})";
        auto secret = std::make_unique<secure_string>("bench password");
        CommandProcessor::processMasterSecure(secure_string(create.data(), create.size()), secret);
        // The item get_item reads, so that the routed work is a real read.
        auto vault = core->teamManager().getVault("primary", "local");
        auto item = std::make_unique<Item>(kItemUuid, "primary", "local", 100, 100, 100, "Bench item", "",
                                           SecureMemory::makeSecureString("a note"), IconData(), 0, 0, 0, 0,
                                           1, "login", "login.default", 0, 0, 0);
        if (!vault || !vault->addItem(item))
            throw std::runtime_error("the bench item could not be stored");
    }
    ~Session() {
        SecureSettings::instance().close();
        core.reset();
        std::filesystem::remove_all(base);
    }
};

Session& session() {
    static Session instance;
    return instance;
}

const std::string kUtilsCommand =
    R"({"type":"utils","action":"type_utils_action_logging","data":{"message":""}})";
const std::string kGetItemCommand =
    R"({"type":"item","action":"get_item","data":{"vault_uuid":"primary","team_id":"local","uuid":"0f0e0d0c-0b0a-4908-8706-050403020100"}})";

void BM_UtilsThroughDispatcher(benchmark::State& state) {
    session();
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandProcessor::processCommand(kUtilsCommand));
}
BENCHMARK(BM_UtilsThroughDispatcher);

void BM_UtilsDirect(benchmark::State& state) {
    session();
    const nlohmann::json data = {{"message", ""}};
    for (auto _ : state)
        benchmark::DoNotOptimize(UtilsProcessor::processCommand("type_utils_action_logging", data));
}
BENCHMARK(BM_UtilsDirect);

void BM_GetItemThroughDispatcher(benchmark::State& state) {
    session();
    if (CommandProcessor::processCommand(kGetItemCommand).find("\"success\":true") == std::string::npos)
        state.SkipWithError("get_item did not find the bench item");
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandProcessor::processCommand(kGetItemCommand));
}
BENCHMARK(BM_GetItemThroughDispatcher);

void BM_GetItemDirect(benchmark::State& state) {
    session();
    const nlohmann::json data = nlohmann::json::parse(kGetItemCommand)["data"];
    for (auto _ : state)
        benchmark::DoNotOptimize(ItemProcessor::processCommand("get_item", data).dump());
}
BENCHMARK(BM_GetItemDirect);

} // namespace

BENCHMARK_MAIN();
