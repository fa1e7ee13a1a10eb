#include "sync/adaptor/IRemoteAdaptor.h"

namespace Ovelin {

bool IRemoteAdaptor::updateUrlFromSyncInfo(const nlohmann::json&) {
    return true;
}

bool IRemoteAdaptor::usesOAuth() {
    return false;
}

int IRemoteAdaptor::getSyncType() {
    return 0;
}

std::string IRemoteAdaptor::checkIfVaultExistsInAppDataSpace(const std::string&) {
    return nlohmann::json{{"is_vault_exists_in_app_data_folder", false}}.dump();
}

nlohmann::json IRemoteAdaptor::getAccountInfo() {
    return nullptr;
}

std::string IRemoteAdaptor::downloadFromAppDataSpace(const std::string&, const std::string&) {
    return {};
}

std::string stripLeadingSlash(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return path.substr(1);
    return path;
}

bool isRemoteFailure(const std::string& resultText) {
    const nlohmann::json result = nlohmann::json::parse(resultText, nullptr, false);
    if (!result.is_object())
        return true;
    if (result.contains("error_code"))
        return true;
    auto error = result.find("error");
    return error != result.end() && !error->is_null();
}

} // namespace Ovelin
