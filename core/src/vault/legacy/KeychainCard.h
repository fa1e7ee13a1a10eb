#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

struct KeychainFieldHistory {
    std::int64_t updateTime = 0;
    std::string value;
};

struct KeychainField {
    std::int32_t uid = -1;
    std::string label;
    std::string type;
    secure_string value;
    std::int64_t updateTime = 0;
    bool sensitive = false;
    bool deleted = false;
    std::vector<KeychainFieldHistory> history;

    // An "Autofill Info" field holding an Android app address.
    void fixAndroidType();
};

// One card of an older vault file, read from its decrypted payload: a
// TAB-separated text (format 4) or a card JSON (format 5 and share cards).
class KeychainCard {
public:
    // Throws std::invalid_argument / std::out_of_range for a malformed number.
    void readTabbedData(const SecureMemory::ByteArray& payload);
    // False when the JSON breaks off; what was read before stays.
    bool readCardJSON(const SecureMemory::ByteArray* payload);
    // Throws the JSON library's errors.
    void readFormFieldsJSON(const std::string& text);

    void makeSubtitleFromFields();
    void removeSeparatorFields();
    void clearFieldLabels();
    KeychainField* findFieldByUid(std::int32_t uid);
    void removeFieldByUid(std::int32_t uid);

    std::vector<KeychainField> fields;
    std::string uuid;
    std::int64_t updateTime = 0;
    std::int64_t createdTime = 0;
    std::int32_t iconId = 0;
    std::string name;
    std::string note;
    std::string templateType;
    bool trashed = false;
    bool deleted = false;
    std::string category;
    std::string subtitle;
    bool autoSubmit = true;
    std::vector<std::int32_t> watchFieldUids;

private:
    void computeCreatedTime();
};

// One attachment row of a format-5 file.
class KeychainAttachment {
public:
    // Throws the JSON library's errors for bad metadata.
    KeychainAttachment(std::string uuid, std::string cardUuid, const std::string& metadataJson,
                       std::unique_ptr<SecureMemory::ByteArray> data, std::int64_t time);

    std::string uuid;
    std::string cardUuid;
    std::string fileName;
    std::string kind;
    std::int32_t size = 0;
    std::int32_t order = 0;
    std::int64_t time = 0;
    std::unique_ptr<SecureMemory::ByteArray> data;
};

} // namespace Ovelin
