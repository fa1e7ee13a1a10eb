#pragma once

#include "items/Item.h"
#include "items/ItemJsonOptions.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Ovelin {

// Item JSON in both directions. Stateless.
class ItemParser {
public:
    ItemParser() = delete;

    // ---- writing ----------------------------------------------------------
    static nlohmann::json writeItem(const std::unique_ptr<Item>& item, const ItemJsonOptions& options);
    static nlohmann::json writeField(const std::unique_ptr<ItemField>& field, const std::string& templateId,
                                     const std::string& itemUrl, const ItemJsonOptions& options);
    static nlohmann::json writeItemAuditInfo(const std::unique_ptr<Item>& item,
                                             const ItemJsonOptions& options);
    static std::string passwordAgeBucket(std::uint64_t valueChangeTime);
    // Expiry in seconds and whether the domain list named the website.
    static std::pair<std::int64_t, bool> policyExpiry(const std::string& url, const ItemJsonOptions& options);

    // ---- reading ----------------------------------------------------------
    // Null with the error text on a missing or mistyped required key. A field
    // that cannot be read is left out; its message stays in the error text.
    static std::unique_ptr<Item> parseItemJSON(const nlohmann::json& json, std::string& error);
    static std::unique_ptr<ItemField> parseFieldJSON(const nlohmann::json& json, const std::string& itemUuid,
                                                     std::uint64_t time, const std::string& templateId,
                                                     std::string& error);
    // Applies item JSON to a stored item. A document without "fields" leaves
    // the fields alone. Null (the item destroyed) when a new field is bad.
    static std::unique_ptr<Item> parseItemJSONForUpdate(std::unique_ptr<Item> item,
                                                        const nlohmann::json& json, std::string& error,
                                                        bool& changed, bool keepLayout);
    static std::unique_ptr<Item> parseFieldValuesForUpdate(std::unique_ptr<Item> item,
                                                           const nlohmann::json& json, std::string& error,
                                                           bool& changed, bool useJsonTimes);

    // Standard types, hidden types (".x") and custom types ("x#").
    static bool isAcceptedFieldType(const std::string& type);
};

} // namespace Ovelin
