#include "commands/CommandProcessor.h"

#include "account/RecoveryCommandException.h"

#include "commands/AppStateGate.h"
#include "commands/CommandRouter.h"
#include "commands/Core.h"
#include "commands/PinProcessor.h"
#include "commands/VaultKeyProcessor.h"
#include "commands/VaultProcessor.h"
#include "commands/items/NativeItemList.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "security/SecureJson.h"
#include "utils/StringUtils.h"

#include <stdexcept>

namespace Ovelin {

namespace {

constexpr std::int32_t kForeignExceptionCode = -990;
constexpr std::int32_t kUnknownTypeCode = -1;
constexpr const char* kForeignExceptionPrefix = "Exception occur.";

nlohmann::json parseCommand(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

// "type" and "action" must be texts; a missing member reads as null and fails
// the conversion with the JSON library's type error.
std::string textMember(nlohmann::json& request, const char* key) {
    return request[key].get<std::string>();
}

std::string foreignExceptionReply(const char* what) {
    return CommandProcessor::errorReplyText(std::string(kForeignExceptionPrefix) + (what ? what : ""),
                                            kForeignExceptionCode);
}

std::string unknownExceptionReply() {
    return foreignExceptionReply("unknown error");
}

// Runs a command that answers with reply text; whatever it throws becomes an
// error reply instead of leaving the core.
template <class Run> std::string guardedReply(Run run) {
    try {
        return run();
    } catch (const CommandException& e) {
        return CommandProcessor::serialiseReply(e.toJson());
    } catch (const std::exception& e) {
        return foreignExceptionReply(e.what());
    } catch (...) {
        return unknownExceptionReply();
    }
}

// The error reply for a master request that lacks its action or type, whose
// data is not an object, or that is not of type "master"; empty when it is fine.
template <class Json>
std::string masterRequestProblem(const std::string& action, const std::string& type, const Json& data,
                                 const std::string& missingKeys) {
    if (action.empty() || type.empty())
        return CommandProcessor::errorReplyText(missingKeys, 0);
    if (!data.is_object())
        return CommandProcessor::errorReplyText("Data is not valid object", 0);
    if (type != "master")
        return CommandProcessor::errorReplyText("Invalid command type while processing processMasterSecure",
                                                0);
    return {};
}

} // namespace

std::string CommandProcessor::serialiseReply(const nlohmann::json& reply) {
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string CommandProcessor::errorReplyText(const std::string& message, std::int32_t code) {
    return serialiseReply(makeErrorResponse(message, code));
}

void CommandProcessor::checkAppState(std::string_view type, std::string_view action) {
    checkAppStateForCommand(type, action);
}

bool CommandProcessor::isReadCommand(std::string_view type, std::string_view action) {
    return isReadOnlyCommand(type, action);
}

void CommandProcessor::checkReadOnly(const nlohmann::json& data, const std::string& type,
                                     const std::string& action) {
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    const std::string teamId = data.value("team_id", std::string());
    if (vaultUuid.empty() || teamId.empty() || vaultUuid == "all" || teamId == "all-teams")
        return;
    if (isReadCommand(type, action))
        return;
    if (Core::instance().isVaultOpenAndReadOnly(vaultUuid, teamId))
        throw RuntimeError("Write operation performed on read-only vault DB.", -968);
}

std::string CommandProcessor::processCommand(const std::string& commandText) {
    std::string reply;
    std::string errorText;
    std::int32_t errorCode = kUnknownTypeCode;
    try {
        nlohmann::json request = parseCommand(commandText);
        const std::string action = textMember(request, "action");
        const std::string type = textMember(request, "type");
        const nlohmann::json data = request.contains("data") ? request["data"] : nlohmann::json();

        checkAppState(type, action);
        checkReadOnly(data, type, action);

        const CommandRouter::Route* route = Core::instance().commandRouter().find(type);
        if (!route) {
            errorText = StringUtils::format("Unknown Value:'%s' for key -%s-.", type.c_str(), "type");
        } else if (route->json) {
            // Serialised inside the guard: a text that is not UTF-8 fails
            // here and becomes the -990 reply.
            reply = route->json(action, data).dump();
        } else {
            reply = route->text(action, data);
        }
    } catch (const CommandException& e) {
        return serialiseReply(e.toJson());
    } catch (const std::exception& e) {
        errorText = std::string(kForeignExceptionPrefix) + e.what();
        errorCode = kForeignExceptionCode;
    } catch (...) {
        return unknownExceptionReply();
    }
    if (!errorText.empty())
        return errorReplyText(errorText, errorCode);
    return reply;
}

std::string CommandProcessor::processMasterSecure(const std::string& commandText,
                                                  std::unique_ptr<secure_string>& secret) {
    return guardedReply([&]() -> std::string {
        nlohmann::json request = parseCommand(commandText);
        const nlohmann::json data = request.value("data", nlohmann::json());
        const std::string action = textMember(request, "action");
        const std::string type = textMember(request, "type");
        const std::string problem = masterRequestProblem(
            action, type, data,
            StringUtils::format("Input must include non empty -%s- and -%s- keys.", "action", "type"));
        if (!problem.empty())
            return problem;

        const CommandRouter& router = Core::instance().commandRouter();
        if (const auto* handler = router.masterSecretAction(action))
            return (*handler)(secret, data).dump();
        if (action == "update_cloud_auths" && router.cloudAuthsUpdater())
            return router.cloudAuthsUpdater()(secret, data);
        if (action == "open_derived")
            return VaultProcessor::openWithDerivedKey(data, secret).dump();
        if (action == "upgrade_kdf_iterations")
            return VaultProcessor::upgradeKDFIterations(data, secret).dump();
        if (action == "enable_pin")
            return PinProcessor::enablePin(data, secret).dump();
        if (action == "unlock_pin")
            return PinProcessor::unlockPin(data, secret).dump();
        return VaultProcessor::processMasterAction(action, data, secret).dump();
    });
}

std::string CommandProcessor::processMasterSecure(const secure_string& commandText,
                                                  std::unique_ptr<secure_string>& secret) {
    return guardedReply([&]() -> std::string {
        if (!secret)
            throw std::runtime_error("MP or secret is NULL");
        secure_json request = secure_json::parse(commandText, nullptr, true, false);
        std::string action;
        std::string type;
        {
            const secure_string secureAction = request["action"].get<secure_string>();
            const secure_string secureType = request["type"].get<secure_string>();
            action.assign(secureAction.data(), secureAction.size());
            type.assign(secureType.data(), secureType.size());
        }
        const secure_json data = request.value("data", secure_json());
        const std::string problem = masterRequestProblem(
            action, type, data,
            StringUtils::format("Input must include -%s- and -%s- keys.", "action", "type"));
        if (!problem.empty())
            return problem;
        return VaultProcessor::processSecureVaultAction(action, data, secret).dump();
    });
}

namespace {

SecretResult secretFailure(const char* what) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::CommandProcessor::processSecure").append(what ? what : "");
    return {nullptr, CommandProcessor::errorReplyText("Something went wrong", 0)};
}

template <class Run> SecretResult runSecure(const std::string& commandText, Run run) {
    try {
        nlohmann::json request = parseCommand(commandText);
        const std::string type = textMember(request, "type");
        const std::string action = textMember(request, "action");
        const nlohmann::json data = request.contains("data") ? request["data"] : nlohmann::json();
        std::unique_ptr<secure_string> produced = run(type, action, data);
        nlohmann::json ok = nlohmann::json::object();
        ok["success"] = true;
        return {std::move(produced), ok.dump()};
    } catch (const RecoveryCommandException& e) {
        // The one failure the caller is told about: a reset link that did not work.
        return {nullptr, CommandProcessor::serialiseReply(e.toJson())};
    } catch (const std::exception& e) {
        return secretFailure(e.what());
    } catch (...) {
        return secretFailure("unknown error");
    }
}

} // namespace

SecretResult CommandProcessor::processSecure(const std::string& commandText) {
    return runSecure(commandText,
                     [](const std::string&, const std::string& action, const nlohmann::json& data) {
                         return VaultKeyProcessor::processCommand(action, data);
                     });
}

SecretResult CommandProcessor::processSecure(const std::string& commandText,
                                             std::unique_ptr<secure_string>& secret) {
    return runSecure(commandText, [&secret](const std::string& type, const std::string& action,
                                            const nlohmann::json& data) {
        if (type == "event") {
            const auto& handler = Core::instance().commandRouter().secureEventHandler();
            if (!handler)
                return std::unique_ptr<secure_string>();
            return handler(action, data, secret);
        }
        return VaultKeyProcessor::processCommandWithSecret(action, data, secret);
    });
}

NativeItemList CommandProcessor::processItemNativeCommand(const std::string& action,
                                                          const std::string& dataText,
                                                          const std::string& vaultSelector,
                                                          const std::string& teamSelector) {
    const auto failed = [](const std::string& text) {
        NativeItemList empty;
        empty.vaultPasswordStrengthScore = 0;
        empty.errorText = text;
        empty.error = true;
        return empty;
    };
    try {
        return runItemNativeCommand(action, dataText, vaultSelector, teamSelector);
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("unknown error");
    }
}

NativeItemList CommandProcessor::runItemNativeCommand(const std::string& action, const std::string& dataText,
                                                      const std::string& vaultSelector,
                                                      const std::string& teamSelector) {
    const AppState state = Core::instance().getAppState();
    if (state == AppState::NONE)
        throw std::runtime_error("Ovelin Core is not configured. Please config first.");
    if (state != AppState::OPEN_UNLOCKED)
        throw std::runtime_error("App is not opened. Current State:");
    if (vaultSelector.empty())
        throw std::runtime_error("Empty vault UUID sent.");
    const auto& handler = Core::instance().commandRouter().nativeListHandler();
    if (!handler)
        throw std::runtime_error("No processor handles the native item list.");
    return handler(action, dataText, vaultSelector, teamSelector);
}

std::string CommandProcessor::processShareCardCommand(const std::string& commandText) {
    // Share cards arrive from outside (scanned codes, pasted links), so their
    // failures are answered like any other command's instead of escaping.
    return guardedReply([&]() -> std::string {
        const auto& handler = Core::instance().commandRouter().shareCardHandler();
        if (!handler)
            return errorReplyText("No processor handles share-card commands.", kUnknownTypeCode);
        return handler(commandText).dump();
    });
}

} // namespace Ovelin
