#include "commands/entities/EntityRoutes.h"

#include "commands/CommandRouter.h"
#include "commands/entities/AttachmentProcessor.h"
#include "commands/entities/FolderProcessor.h"
#include "commands/entities/GeneratorProcessor.h"
#include "commands/entities/IconProcessor.h"
#include "commands/entities/SettingsProcessor.h"
#include "commands/entities/TemplateProcessor.h"

namespace Ovelin {

void EntityRoutes::bind(CommandRouter& router) {
    router.setProcessor("generator", [](const std::string& action, const nlohmann::json& data) {
        return GeneratorProcessor::processCommand(action, data);
    });
    router.setProcessor("attachment", [](const std::string& action, const nlohmann::json& data) {
        nlohmann::json reply = nlohmann::json::object();
        AttachmentProcessor::processCommand(reply, action, data);
        return reply;
    });
    router.setProcessor("template", [](const std::string& action, const nlohmann::json& data) {
        nlohmann::json reply = nlohmann::json::object();
        TemplateProcessor::processCommand(reply, action, data);
        return reply;
    });
    router.setProcessor("folder", [](const std::string& action, const nlohmann::json& data) {
        nlohmann::json reply = nlohmann::json::object();
        FolderProcessor::processCommand(reply, action, data);
        return reply;
    });
    router.setProcessor("icon", [](const std::string& action, const nlohmann::json& data) {
        nlohmann::json reply = nlohmann::json::object();
        IconProcessor::processCommand(reply, action, data);
        return reply;
    });
    router.setTextProcessor("settings", [](const std::string& action, const nlohmann::json& data) {
        std::string reply;
        SettingsProcessor::processCommand(reply, action, data);
        return reply;
    });
    router.setMasterSecretAction("estimate",
                                 [](std::unique_ptr<secure_string>& secret, const nlohmann::json& data) {
                                     return GeneratorProcessor::estimatePasswordStrength(secret.get(), data);
                                 });
    router.setMasterSecretAction(
        "verify_password_for_rules", [](std::unique_ptr<secure_string>& secret, const nlohmann::json& data) {
            return GeneratorProcessor::processVerifyPasswordForRules(secret.get(), data);
        });
    router.setCloudAuthsUpdater([](std::unique_ptr<secure_string>& secret, const nlohmann::json&) {
        return SettingsProcessor::processUpdateAllCloudAuths(secret.get());
    });
}

} // namespace Ovelin
