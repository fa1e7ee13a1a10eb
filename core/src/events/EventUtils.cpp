#include "events/EventUtils.h"

#include "constants/CacheableEvents.h"
#include "events/EventAccount.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/ByteArray.h"
#include "security/Crypto.h"
#include "security/JsonUtils.h"
#include "utils/DateUtils.h"

#include <array>
#include <functional>

namespace Ovelin {

namespace {

struct CatalogueGroup {
    const char* category;
    const char* priority;
    std::initializer_list<const char*> actions;
};

EventUtils::PriorityMap buildCatalogue() {
    const std::initializer_list<CatalogueGroup> groups = {
        {"user",
         "HIGH",
         {"device_deprovisioned", "multiple_failed_unlock_attempts", "ssl_validation_failed"}},
        {"user",
         "MEDIUM",
         {"key_conflicted", "key_conflict_resolved", "key_added", "master_password_changed",
          "pin_unlock_added", "biometric_unlock_added", "watch_unlock_added", "pin_unlock_disabled",
          "biometric_unlock_disabled", "watch_unlock_disabled", "app_unlocked", "app_unlock_failed",
          "hub_authentication_required"}},
        {"recovery", "MEDIUM", {"master_password_reset", "request_failed"}},
        {"audit",
         "MEDIUM",
         {"breach_detected", "weak_password_detected", "compromised_detected", "sso_reused_detected"}},
        {"app", "HIGH", {"logs_file_deleted"}},
        {"app",
         "MEDIUM",
         {"browser_paired", "proxy_updated", "data_location_changed", "system_time_incorrect",
          "erase_everything_done", "personal_vault_added", "secondary_business_account_added",
          "backup_location_changed"}},
        {"app", "LOW", {"settings_changed"}},
        {"vault", "HIGH", {"exported", "printed", "vault_password_revealed"}},
        {"vault",
         "MEDIUM",
         {"incorrect_password_restore", "removed", "password_changed", "sync_failed", "backed_up"}},
        {"vault",
         "LOW",
         {"created", "restore_failed", "restored", "name_changed", "imported", "locked_vault_removed"}},
        {"item", "HIGH", {"autofilled_different_domain", "autofilled_http_website"}},
        {"item", "MEDIUM", {"autofilled"}},
        {"item",
         "LOW",
         {"added",
          "updated",
          "trashed",
          "archived",
          "field_copied",
          "field_revealed",
          "moved_to_vault",
          "copied_to_vault",
          "restored_trash",
          "restored_archived",
          "favorite_added",
          "favorite_removed",
          "added_to_watch",
          "removed_from_watch",
          "attachment_added",
          "attachment_exported",
          "website_launched",
          "attachment_deleted",
          "duplicated",
          "item_trash_deleted",
          "passkey_created",
          "passkey_login"}},
        {"sharing", "HIGH", {"shared_vault_locked"}},
        {"sharing",
         "MEDIUM",
         {"shared_item_email", "shared_item_clipboard", "shared_item_added", "shared_vault",
          "shared_vault_added", "shared_vault_permission_updated", "shared_vault_unlocked",
          "shared_vault_revoked"}},
    };
    EventUtils::PriorityMap map;
    for (const auto& group : groups)
        for (const char* action : group.actions)
            map.emplace(EventUtils::Key{group.category, action}, group.priority);
    return map;
}

// The static password is assembled from four pieces that are stored shifted,
// so the plain text appears nowhere in the program file.
constexpr int kPieceShift = 7;
constexpr std::array<const char*, 4> kPieces = {
    "QkWbnTyFsHaLmVuGeZrPoKiDcXjBhNtYw", // 33
    "EpRuMfLsAzKgVdHqJwOcTnXiB",         // 25
    "yTmGwKrPaUeZsXhCbNdQ",              // 20
    "LoIvFjMtRyWcSgAkPbEzHu",            // 22
};

void wipeText(std::string& text) {
    if (!text.empty())
        SecureMemory::wipe(text.data(), text.size());
    text.clear();
}

} // namespace

std::size_t EventUtils::KeyHash::operator()(const Key& key) const {
    const std::hash<std::string> hash;
    return hash(key.first) ^ (hash(key.second) << 1);
}

const EventUtils::PriorityMap& EventUtils::getPriorityMap() {
    static const PriorityMap map = buildCatalogue();
    return map;
}

std::string EventUtils::getPriority(const std::string& action, const std::string& category) {
    const auto& map = getPriorityMap();
    const auto found = map.find(Key{category, action});
    return found == map.end() ? std::string("UNKNOWN") : found->second;
}

const std::unordered_set<std::string>& EventUtils::cachedEventActions() {
    return cacheableEventNames;
}

bool EventUtils::isCachedEventAllowed(const std::string& action) {
    if (cachedEventActions().count(action) != 0)
        return true;
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::EventUtils::isCachedEventAllowed")
            .append("Event logging failed. Cached event not allowed: ")
            .append(action);
    return false;
}

nlohmann::json EventUtils::makeTarget(const nlohmann::json& target) {
    if (target.is_null() || ((target.is_object() || target.is_array()) && target.empty()))
        return nlohmann::json::object();
    return nlohmann::json{{"email", target}};
}

nlohmann::json EventUtils::currentActor() {
    const nlohmann::json profile = EventAccount::profile();
    const auto text = [&profile](const char* key) {
        const auto found = profile.find(key);
        return found != profile.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    return {{"email", text("email")}, {"name", text("name")}, {"teamuser_id", EventAccount::teamUserId()}};
}

EventRecord EventUtils::buildRecord(const EventRequest& request, const nlohmann::json& actor) {
    EventRecord record;
    record.uuid = generateUuid();
    record.priority = getPriority(request.action, request.category);
    record.category = request.category;
    record.action = request.action;
    record.team_id = request.team_id;
    record.data = request.data.is_null() ? nlohmann::json::object() : request.data;
    record.sdata = request.sdata.is_null() ? nlohmann::json::object() : request.sdata;
    record.actor = actor;
    record.target = makeTarget(request.target);
    record.timestamp = static_cast<std::int64_t>(currentTimeSeconds());
    record.device = Config::instance().getDeviceInfo().toJson();
    record.software = Config::instance().getSoftwareInfo().toJson();
    record.uploaded = false;
    return record;
}

std::unique_ptr<secure_string> EventUtils::generateCachePassword() {
    std::unique_ptr<SecureMemory::ByteArray> bytes = Crypto::randomBytes(32);
    if (!bytes || !bytes->hasBytes())
        return nullptr;
    static const char digits[] = "0123456789abcdef";
    auto password = std::make_unique<secure_string>();
    password->reserve(SecureMemory::kSecureStringCapacity);
    for (std::int32_t i = 0; i < bytes->length; ++i) {
        password->push_back(digits[bytes->data[i] >> 4]);
        password->push_back(digits[bytes->data[i] & 0x0f]);
    }
    return password;
}

std::unique_ptr<secure_string> EventUtils::staticCachePassword() {
    std::string joined;
    joined.reserve(128);
    for (const char* piece : kPieces) {
        std::string rotated = rotateLetters(piece, std::char_traits<char>::length(piece), kPieceShift);
        joined += rotated;
        wipeText(rotated);
    }
    auto password = SecureMemory::makeSecureString(joined.data(), joined.size());
    wipeText(joined);
    return password;
}

std::unique_ptr<secure_string> EventUtils::deriveCachePassword(const secure_string* password) {
    if (!password)
        return nullptr;
    std::unique_ptr<secure_string> fixed = staticCachePassword();
    auto derived = std::make_unique<secure_string>();
    derived->reserve(password->size() + fixed->size() + 1);
    derived->append(*password);
    derived->append(*fixed);
    return derived;
}

} // namespace Ovelin
