#include "events/EventHubLink.h"

#include <mutex>
#include <stdexcept>

namespace Ovelin {

namespace {

std::mutex& linkMutex() {
    static std::mutex m;
    return m;
}

EventHubLink::Hooks& storedHooks() {
    static EventHubLink::Hooks hooks;
    return hooks;
}

template <typename Member> auto bound(Member member) {
    std::function fn = [member] {
        std::lock_guard lock(linkMutex());
        return storedHooks().*member;
    }();
    if (!fn)
        throw std::runtime_error("Hub services are not available.");
    return fn;
}

} // namespace

EventHubLink::Hooks EventHubLink::hooks() {
    std::lock_guard lock(linkMutex());
    return storedHooks();
}

void EventHubLink::install(Hooks hooks) {
    std::lock_guard lock(linkMutex());
    storedHooks() = std::move(hooks);
}

HubServerInfo EventHubLink::serverData() {
    return bound(&Hooks::serverData)();
}

HubServerInfo EventHubLink::serverDataFromJson(const nlohmann::json& settings) {
    return bound(&Hooks::serverDataFromJson)(settings);
}

EventHubLink::Headers EventHubLink::authHeaders(int tokenType) {
    return bound(&Hooks::authHeaders)(tokenType);
}

bool EventHubLink::hasAuditTokens() {
    return bound(&Hooks::hasAuditTokens)();
}

bool EventHubLink::hasHubAuth() {
    return bound(&Hooks::hasHubAuth)();
}

bool EventHubLink::saveAuditTokens(const nlohmann::json& answer) {
    return bound(&Hooks::saveAuditTokens)(answer);
}

HttpResponse EventHubLink::perform(const HttpRequest& request) {
    return bound(&Hooks::perform)(request);
}

void EventHubLink::fetchSecureToken(bool force) {
    bound (&Hooks::fetchSecureToken)(force);
}

bool EventHubLink::lastRequestFailed() {
    return bound(&Hooks::lastRequestFailed)();
}

bool EventHubLink::isHubAccessDenied() {
    return bound(&Hooks::isHubAccessDenied)();
}

std::string EventHubLink::uploadAuditEvents(const std::string& payload) {
    return bound(&Hooks::uploadAuditEvents)(payload);
}

nlohmann::json EventHubLink::uploadVaultAuditInfo(const nlohmann::json& summary) {
    return bound(&Hooks::uploadVaultAuditInfo)(summary);
}

nlohmann::json EventHubLink::buildVaultsAuditSummary() {
    return bound(&Hooks::buildVaultsAuditSummary)();
}

void EventHubLink::continueHubChain() {
    bound (&Hooks::continueHubChain)();
}

} // namespace Ovelin
