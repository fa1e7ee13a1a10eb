#include "events/UploadServices.h"

#include "audit/VaultInfoWriter.h"
#include "commands/Core.h"
#include "events/AnalyticsManager.h"
#include "events/AnalyticsUploader.h"
#include "events/EventHubLink.h"
#include "events/EventUploadScheduler.h"
#include "events/EventUploader.h"
#include "foundation/RuntimeError.h"
#include "hub/AuditAPIWorker.h"
#include "hub/AuxAuthHandler.h"
#include "hub/AuxServices.h"
#include "security/AuthManager.h"

namespace Ovelin {

namespace {

std::shared_ptr<AuxAuthHandler> handler() {
    std::shared_ptr<AuxAuthHandler> h = AuxServices::instance().authHandler();
    if (!h)
        throw RuntimeError("Aux auth handler not initialized.", -1);
    return h;
}

HubServerInfo liveServerData() {
    HubServerInfo data = AuxServices::setupCertificatePin();
    if (data.serverUrl.empty() || data.teamId.empty())
        throw RuntimeError("Aux server data not found.", -1886);
    return data;
}

// The cached hub settings are the account's hub section; the team may be
// kept under either name.
HubServerInfo cachedServerData(const nlohmann::json& settings) {
    if (!settings.is_object())
        return {};
    nlohmann::json copy = settings;
    if (!copy.contains("team_id") && copy.contains("team_slug"))
        copy["team_id"] = copy["team_slug"];
    try {
        return AuxAuthHandler::hubContextFromJson(copy);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// The first business team's summary, or null when there is none to send.
nlohmann::json vaultsAuditSummary() {
    nlohmann::json summary = VaultInfoWriter::writeTeamAuditSummary();
    if (summary.is_object() && summary.contains("success") && !summary.contains("vaults"))
        return nullptr;
    return summary;
}

void bindHubLink() {
    EventHubLink::Hooks h = EventHubLink::hooks();
    h.serverData = liveServerData;
    h.serverDataFromJson = cachedServerData;
    h.authHeaders = [](int type) {
        return handler()->buildAuthHeaders(true, static_cast<AuxTokenType>(type));
    };
    h.hasAuditTokens = [] { return handler()->hasSecureTokens(); };
    h.hasHubAuth = [] { return authManager().hasAuth(handler()->authID()); };
    h.saveAuditTokens = [](const nlohmann::json& answer) { return handler()->saveSecureTokens(answer); };
    h.perform = [](const HttpRequest& request) { return AuxAuthHandler::perform(request); };
    h.fetchSecureToken = [](bool force) { AuxServices::instance().doFetchSecureToken(force); };
    h.lastRequestFailed = [] { return AuxServices::instance().hubConnectionState().failed; };
    h.isHubAccessDenied = [] { return AuxServices::instance().isHubAccessDenied(); };
    h.uploadAuditEvents = [](const std::string& payload) {
        return AuxServices::instance().auditApiWorker()->uploadAuditEvents(payload);
    };
    h.uploadVaultAuditInfo = [](const nlohmann::json& summary) {
        return AuxServices::instance().auditApiWorker()->uploadVaultAuditInfo(summary);
    };
    h.buildVaultsAuditSummary = vaultsAuditSummary;
    EventHubLink::install(std::move(h));
}

} // namespace

void installUploadServices(Core& core) {
    bindHubLink();
    IEventUploadScheduler::setFactory([](EventDBManager& owner, IEventUploadScheduler::Kind kind) {
        return std::make_unique<EventUploadScheduler>(owner, kind);
    });
    core.analyticsManager().setUploader(std::make_unique<AnalyticsUploader>(core.analyticsManager()));

    AuxServices::Hooks hub = AuxServices::instance().hooks();
    hub.scheduleVaultSummaryUpload = [](std::uint64_t delaySeconds) {
        Core::instance().eventUploader().scheduleUpload(static_cast<std::int32_t>(delaySeconds));
    };
    AuxServices::instance().setHooks(std::move(hub));
}

} // namespace Ovelin
