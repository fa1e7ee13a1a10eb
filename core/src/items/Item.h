#pragma once

#include "items/ItemField.h"
#include "items/ItemMeta.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class Template;

// An item with its fields and note. Belongs to one thread at a time.
class Item : public ItemMeta {
public:
    Item(const std::string& uuid, const std::string& vaultUuid, const std::string& teamId,
         std::int64_t createdAt, std::int64_t metaUpdatedAt, std::int64_t fieldUpdatedAt,
         const std::string& title, const std::string& subtitle, std::unique_ptr<secure_string>&& note,
         const IconData& icon, std::int32_t favorite, std::int32_t trashed, std::int32_t archived,
         std::int32_t deleted, std::int32_t autoSubmit, const std::string& category,
         const std::string& templateId, std::int32_t wearable, std::int32_t usageCount,
         std::int64_t lastUsed);
    // A new item laid out by a template (no subtitle yet).
    Item(const std::unique_ptr<Template>& itemTemplate, const std::string& uuid, const std::string& vaultUuid,
         const std::string& teamId);
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    static std::unique_ptr<Item> createFromTemplate(const std::unique_ptr<Template>& itemTemplate,
                                                    const std::string& uuid, const std::string& vaultUuid,
                                                    const std::string& teamId);
    static std::unique_ptr<Item> createIdentityItem(const std::string& fullName, const std::string& email,
                                                    const std::string& vaultUuid, const std::string& teamId,
                                                    const std::unique_ptr<Template>& identityTemplate);
    std::unique_ptr<Item> cloneWithUuid(const std::string& newUuid) const;

    // ---- note -------------------------------------------------------------
    const secure_string& getNote() const { return *note; }
    void setNote(std::unique_ptr<secure_string>&& newNote);
    void setTitle(const std::string& newTitle) { title = newTitle; }
    void setIcon(const IconData& newIcon) { icon = newIcon; }

    // ---- look-ups (the empty field's slot stands for "none") ---------------
    std::unique_ptr<ItemField>& findFieldByUid(std::int32_t uid);
    std::unique_ptr<ItemField>& findLoginNameField();
    // Sorts the fields first.
    std::unique_ptr<ItemField>& findFieldByType(const std::string& type);
    std::int32_t maxFieldOrder() const;
    std::vector<std::string> getURLValues() const;
    std::vector<std::string> getLoginNameValues() const;
    bool hasTotp() const;
    bool hasUsernameOrEmail(const std::string& text) const;
    // A free number of the web-form (4001-4998) or user (5001-9998) range;
    // -1 when every number of the range is taken.
    std::int32_t generateFieldUid(bool webForm) const;
    // Values of non-deleted username, email and phone fields, for the strength estimator.
    std::vector<std::string> getUserInputsForStrength() const;
    // Sorts the fields first.
    const secure_string& getFieldValueOfType(const std::string& type);

    // ---- changes ----------------------------------------------------------
    void sortFields();
    void setUuid(const std::string& newUuid);
    void clearFieldLabels();
    bool removeFieldByUid(std::int32_t uid);
    // The new field's number, -1 when its range is full.
    std::int32_t addFieldWithNewUid(const std::string& type, const std::string& label,
                                    const std::unique_ptr<secure_string>& value, std::int64_t time,
                                    bool sensitive, bool webForm);
    std::int32_t updateFirstFieldOfType(const std::string& type, const std::unique_ptr<secure_string>& value,
                                        std::int64_t time, bool overwrite);
    std::int32_t setFieldValueByType(const std::string& type, const std::string& value,
                                     const std::string& label, std::int64_t time);
    std::int32_t setFirstFieldValueByType(const std::string& value, const std::string& type,
                                          std::int64_t time);
    bool setFieldValueByUid(const std::string& value, std::int32_t uid, std::int64_t time);

    // ---- subtitle ---------------------------------------------------------
    void updateSubtitle();
    std::string makeSubtitleFromLoginFields() const;
    std::string makeSubtitleFromCardNumber() const;
    std::string makeSubtitleFromNote() const;
    std::string makeSubtitleFromIdentity() const;
    std::string makeSubtitleFromFields() const;

    // ---- summary JSON -----------------------------------------------------
    static nlohmann::json toJson(const std::unique_ptr<Item>& item);
    static nlohmann::json toJsonWithIcon(const std::unique_ptr<Item>& item, bool withFavUrl);
    static nlohmann::json toJsonArrayWithIcon(const std::vector<std::unique_ptr<Item>>& items,
                                              bool withFavUrl);

    std::vector<std::unique_ptr<ItemField>> fields;
    std::unique_ptr<ItemField> emptyField;
    std::unique_ptr<secure_string> note;
    bool hasPasskey = false;
    std::vector<std::string> changedUrlValues;
};

} // namespace Ovelin
