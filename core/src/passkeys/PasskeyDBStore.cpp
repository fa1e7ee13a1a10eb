#include "passkeys/PasskeyDBStore.h"

#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemProcessor.h"
#include "favicon/FaviconController.h"
#include "foundation/CommandException.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "passkeys/PassKey.h"
#include "passkeys/PasskeyCacheLink.h"
#include "passkeys/PasskeyManager.h"
#include "security/Base64.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"

namespace Ovelin {

namespace {

// Item-table changes plus the passkey data of items.
constexpr std::uint64_t kPasskeyItemMask = 0x100006;

bool isOpen(const std::shared_ptr<Vault>& vault) {
    return vault && vault->isOpen() && vault->passkeyManager();
}

bool isInactive(const ItemMeta& item) {
    return item.trashed != 0 || item.archived != 0 || item.deleted != 0;
}

nlohmann::json matchEntry(const ItemMeta& item, const PasskeyMeta& meta) {
    nlohmann::json entry = ItemProcessor::summaryJson(item, ItemProcessor::useFavUrlIcons());
    entry["passkey"] = meta.toJson();
    return entry;
}

void append(nlohmann::json& matches, nlohmann::json entry) {
    if (matches.is_null())
        matches = nlohmann::json::array();
    matches.push_back(std::move(entry));
}

} // namespace

PasskeyDBStore::PasskeyDBStore(const std::vector<std::shared_ptr<Vault>>& vaults,
                               std::shared_ptr<Vault> targetVault)
    : VaultPasskeyStore(vaults), m_targetVault(std::move(targetVault)) {}

PasskeyDBStore::~PasskeyDBStore() = default;

// ---------------------------------------------------------------------------
// searches

std::unique_ptr<PassKey> PasskeyDBStore::getPasskey(const std::string& uuid) {
    for (const auto& vault : vaults)
        if (isOpen(vault))
            if (auto passkey = vault->passkeyManager()->getPasskey(uuid))
                return passkey;
    return nullptr;
}

std::unique_ptr<PassKey> PasskeyDBStore::getPasskeyWithCredId(const std::string& credentialId) {
    // The search stops at the first vault it cannot read.
    for (const auto& vault : vaults) {
        if (!isOpen(vault))
            return nullptr;
        if (auto passkey = vault->passkeyManager()->getPasskeyWithCredId(credentialId))
            return passkey;
    }
    return nullptr;
}

PasskeyLocation PasskeyDBStore::findPasskeyLocation(const std::string& credentialId) {
    for (const auto& vault : vaults) {
        if (!isOpen(vault))
            continue;
        auto [passkeyUuid, itemUuid] = vault->passkeyManager()->getPasskeyItemUUID(credentialId);
        if (!passkeyUuid.empty() && !itemUuid.empty())
            return {std::move(passkeyUuid), std::move(itemUuid), vault->getUuid(), vault->getTeamId()};
    }
    return {};
}

nlohmann::json
PasskeyDBStore::findPasskeysForCredentials(const std::vector<PublicKeyCredentialDescriptor>& list) {
    nlohmann::json matches;
    for (const auto& descriptor : list) {
        const PasskeyLocation location = findPasskeyLocation(Base64::encodeUrl(descriptor.id));
        if (location.passkeyUuid.empty())
            continue;
        std::shared_ptr<Vault> vault;
        for (const auto& candidate : vaults)
            if (candidate && candidate->getUuid() == location.vaultUuid) {
                vault = candidate;
                break;
            }
        if (!isOpen(vault) || !vault->itemManager())
            continue;
        const auto item = vault->itemManager()->getItemMetaForUuid(location.itemUuid);
        if (!item || isInactive(*item))
            continue;
        append(matches, matchEntry(*item, vault->passkeyManager()->getPasskeyMeta(location.passkeyUuid)));
    }
    return matches;
}

nlohmann::json PasskeyDBStore::findPasskeysForRelyingParty(const std::string& relyingPartyId) {
    nlohmann::json matches;
    if (relyingPartyId.empty())
        return matches;
    const std::string host = UrlUtils::getHostOrDomain(relyingPartyId, true);
    for (const auto& vault : vaults) {
        if (!isOpen(vault) || !vault->itemManager())
            continue;
        PasskeyManager& passkeys = *vault->passkeyManager();
        const auto itemUuids = passkeys.getPasskeyItemUUIDsForDomain(host);
        for (const auto& item : vault->itemManager()->getActiveItemMetasForUuids(itemUuids, true)) {
            if (!item || isInactive(*item))
                continue;
            // The domain query also matches associated domains and parts of
            // ids; only the relying party itself counts here.
            for (const auto& meta : passkeys.getPasskeysMetaForItem(item->uuid))
                if (meta.relying_party_id == relyingPartyId)
                    append(matches, matchEntry(*item, meta));
        }
    }
    return matches;
}

// ---------------------------------------------------------------------------
// saving

bool PasskeyDBStore::prepareItem(const PassKey& passkey, std::int64_t metaTime, std::int64_t fieldTime) {
    if (!isOpen(m_targetVault))
        throw CommandException("Vault not accessible!", -972);
    if (m_targetVault->isReadOnly())
        throw CommandException("Vault not accessible!", -968);
    if (!m_item)
        throw CommandException("Item does not exist!", -969);

    if (m_keyInfo.isNewItem) {
        FaviconController& favicons = FaviconController::instance();
        if (favicons.applyFavIconToItem(*m_item))
            m_item->meta_updated_at = metaTime;
        const bool added = m_targetVault->addItem(m_item);
        favicons.updateFavUrlAndNotify(static_cast<std::int32_t>(FavIconRefreshReason::ItemAdded),
                                       m_item->icon.fav);
        return added;
    }

    if (isInactive(*m_item))
        throw CommandException("Item does not exist!", -969);
    bool result = true;
    PasskeyManager& passkeys = *m_targetVault->passkeyManager();
    for (const auto& meta : passkeys.getPasskeysMetaForItem(m_item->uuid)) {
        // Newest first: a passkey made at or after this save ends the walk.
        if (meta.created_at >= fieldTime)
            break;
        if (meta.relying_party_id != passkey.relyingPartyId || meta.user_handle != passkey.userHandle)
            continue;
        // The new passkey takes the place of the account's older one.
        m_keyInfo.label = meta.label;
        if (result)
            result = passkeys.trashPasskey(meta.uuid) &&
                     PasskeyCacheLink::removePasskeyFromCache(*m_targetVault, meta.uuid) &&
                     m_targetVault->itemManager()->updateItemFieldsModifiedForUuid(m_item->uuid, fieldTime);
        m_item->field_updated_at = fieldTime;
        m_keyInfo.replacedExisting = true;
        m_keyInfo.replacedPasskey = {{"uuid", meta.uuid},
                                     {"item_uuid", m_item->uuid},
                                     {"vault_uuid", m_targetVault->getUuid()},
                                     {"team_id", m_targetVault->getTeamId()}};
    }
    return result;
}

void PasskeyDBStore::announceSave() {
    m_targetVault->setDirty(kPasskeyItemMask, true);
    ItemProcessor::postItemActionNotification(m_item, m_targetVault,
                                              m_keyInfo.isNewItem ? "item_added" : "itemchanged");
}

bool PasskeyDBStore::savePasskey(std::unique_ptr<PassKey>& passkey) {
    if (!passkey)
        throw CommandException("Passkey is null.", -1);
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    if (!prepareItem(*passkey, now, now))
        return false;

    bool written = true;
    // An item without a user name takes the passkey's user as its user name.
    m_item->sortFields();
    bool hasUserName = false;
    for (const auto& field : m_item->fields)
        if (field && field->type == "username" && field->deleted == 0 && field->value &&
            !field->value->empty())
            hasUserName = true;
    if (!hasUserName)
        for (const auto& field : m_item->fields)
            if (field && field->type == "username") {
                field->deleted = 0;
                m_item->setFieldValueByUid(passkey->userDisplayName, field->item_field_uid, now);
                m_item->updateSubtitle();
                m_item->meta_updated_at = now;
                written = m_targetVault->updateItem(m_item);
                break;
            }

    const std::string itemUuid = m_item->uuid;
    const bool saved = written && m_targetVault->passkeyManager()->savePasskey(*passkey, m_keyInfo, itemUuid);
    const bool cached = saved && PasskeyCacheLink::updatePasskeyCacheForItem(*m_targetVault, itemUuid);
    m_item->field_updated_at = now;
    const bool done = cached && m_targetVault->itemManager()->updateItemFieldsModifiedForUuid(itemUuid, now);
    if (!done)
        throw CommandException("Passkey creation failed.", -1);

    m_currentPasskey = std::move(passkey);
    announceSave();
    if (m_keyInfo.isNewItem)
        ItemCommandServices::logItemsCount();
    return true;
}

bool PasskeyDBStore::savePasskeyField(const std::optional<PasskeyField>& field) {
    if (!field || !field->passkey)
        return false;
    const std::int64_t metaTime = m_item ? m_item->meta_updated_at : 0;
    const std::int64_t fieldTime = m_item ? m_item->field_updated_at : 0;
    if (!prepareItem(*field->passkey, metaTime, fieldTime))
        return false;
    const std::string itemUuid = m_item->uuid;
    const bool added = m_targetVault->passkeyManager()->addPasskey(*field);
    const bool cached = added && PasskeyCacheLink::updatePasskeyCacheForItem(*m_targetVault, itemUuid);
    const bool done = cached && m_targetVault->itemManager()->updateItemFieldsModifiedForUuid(
                                    itemUuid, m_item->field_updated_at);
    if (done)
        announceSave();
    if (m_keyInfo.isNewItem)
        ItemCommandServices::logItemsCount();
    return done;
}

} // namespace Ovelin
