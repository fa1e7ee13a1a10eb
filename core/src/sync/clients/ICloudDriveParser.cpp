#include "sync/clients/ICloudDriveParser.h"

#include "sync/adaptor/AdaptorSupport.h"
#include "sync/cloud/ParserSupport.h"

#include <cstdint>
#include <map>
#include <string>

namespace Ovelin {

namespace {

using AdaptorSupport::logDebug;
using json = nlohmann::json;

constexpr const char* kAssetField = "TarnvexFile";

// The body as JSON, or the whole body as one JSON text when it is not JSON.
json bodyOrText(const HttpResponse& response) {
    const std::string body = response.getBody();
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded())
        return json(body);
    return value;
}

bool hasCode(const json& object) {
    if (!object.is_object())
        return false;
    const auto found = object.find("serverErrorCode");
    return found != object.end() && !found->is_null();
}

std::string textOf(const json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    return found->is_null() ? std::string() : found->dump();
}

// The service writes 32-bit numbers; anything wider keeps its low 32 bits, read as two's complement.
std::int32_t int32Of(const json& object, const char* key) {
    if (!object.is_object())
        return 0;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return 0;
    std::uint64_t bits = 0;
    if (found->is_number_unsigned())
        bits = found->get<std::uint64_t>();
    else if (found->is_number_integer())
        bits = static_cast<std::uint64_t>(found->get<std::int64_t>());
    else
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(found->get<double>()));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xffffffffu));
}

const json* firstRecord(const json& value) {
    if (!value.is_object())
        return nullptr;
    const auto records = value.find("records");
    if (records == value.end() || !records->is_array() || records->empty())
        return nullptr;
    return &records->front();
}

// Asset values and the modification stamp of one record into the result.
void readRecordFile(const json& record, json& result) {
    const auto fields = record.find("fields");
    if (fields != record.end() && fields->is_object()) {
        const auto asset = fields->find(kAssetField);
        if (asset != fields->end() && asset->is_object()) {
            const auto valueIt = asset->find("value");
            const json value = valueIt != asset->end() ? *valueIt : json::object();
            result["content_hash"] = textOf(value, "fileChecksum");
            result["size"] = int32Of(value, "size");
            result["downloadURL"] = textOf(value, "downloadURL");
        }
    }
}

void readModified(const json& record, json& result) {
    const auto modified = record.find("modified");
    if (modified == record.end() || modified->is_null())
        return;
    const std::int32_t stamp = int32Of(*modified, "timestamp");
    const auto widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(stamp));
    result["modified"] = widened;
    result["revision"] = std::to_string(widened);
}

bool holdsAssetField(const json& record) {
    if (!record.is_object())
        return false;
    const auto fields = record.find("fields");
    return fields != record.end() && fields->is_object() && fields->contains(kAssetField);
}

} // namespace

int ICloudDriveParser::statusForServerError(const std::string& serverErrorCode) {
    static const std::map<std::string, int> table = {
        {"ACCESS_DENIED", 403},     {"ATOMIC_ERROR", 400},      {"AUTHENTICATION_FAILED", 401},
        {"AUTHENTICATION_REQUIRED", 421}, {"BAD_REQUEST", 400}, {"CONFLICT", 409},
        {"EXISTS", 409},            {"INTERNAL_ERROR", 500},    {"NOT_FOUND", 404},
        {"QUOTA_EXCEEDED", 413},    {"THROTTLED", 429},         {"TRY_AGAIN_LATER", 503},
        {"VALIDATING_REFERENCE_ERROR", 412}, {"ZONE_NOT_FOUND", 404},
    };
    const auto found = table.find(serverErrorCode);
    return found == table.end() ? 400 : found->second;
}

json ICloudDriveParser::parseResponseJson(const HttpResponse& response) {
    return ParserSupport::parseBodyJsonOrEmpty(response, "Ovelin::ICloudDriveParser::parseResponseJson");
}

bool ICloudDriveParser::hasServerError(const HttpResponse& response) {
    const json value = bodyOrText(response);
    if (hasCode(value))
        return true;
    if (value.is_string())
        return !value.get<std::string>().empty();
    const json* record = firstRecord(value);
    return record != nullptr && hasCode(*record);
}

json ICloudDriveParser::parseError(const HttpResponse& response, int state) {
    json result;
    const json value = bodyOrText(response);
    const auto fromRecord = [&](const json& record) {
        const std::string code = textOf(record, "serverErrorCode");
        const std::string reason = textOf(record, "reason");
        result["error_code"] = statusForServerError(code);
        result["error"] = code;
        result["error_string"] = reason.empty() && !record.contains("reason") ? std::string("error") : reason;
        result["error_state"] = state;
    };
    if (hasCode(value)) {
        fromRecord(value);
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (!text.empty()) {
            result["error_string"] = text;
            result["error"] = "";
            result["error_code"] = response.getStatusCode();
            result["error_state"] = state;
        }
    } else if (const json* record = firstRecord(value); record != nullptr && hasCode(*record)) {
        fromRecord(*record);
    }
    return result;
}

json ICloudDriveParser::parseUserInfo(const HttpResponse& response) {
    const json value = parseResponseJson(response);
    if (!value.is_object())
        return nullptr;
    json result;
    result["email"] = textOf(value, "email");
    result["user_id"] = textOf(value, "userRecordName");
    std::string displayName;
    if (const auto names = value.find("nameComponents"); names != value.end()) {
        const std::string given = textOf(*names, "givenName");
        const std::string family = textOf(*names, "familyName");
        if (given.empty())
            displayName = family;
        else if (family.empty())
            displayName = given;
        else
            displayName = given + " " + family;
    }
    result["displayName"] = displayName;
    return result;
}

json ICloudDriveParser::parseFileMeta(const HttpResponse& response) {
    const json value = parseResponseJson(response);
    json result;
    result["error_state"] = 4;
    if (value.is_object()) {
        const auto records = value.find("records");
        if (records != value.end() && records->is_array()) {
            for (const json& record : *records) {
                if (!holdsAssetField(record))
                    continue;
                result["name"] = textOf(record, "recordName");
                readRecordFile(record, result);
                readModified(record, result);
                result["result"] = true;
                return result;
            }
        }
    }
    result["result"] = false;
    result["error_code"] = 404;
    return result;
}

json ICloudDriveParser::parseFolderMeta(const HttpResponse&) {
    logDebug("Ovelin::ICloudDriveParser::parseFolderMeta", "NOT SUPPORTED...");
    return nullptr;
}

json ICloudDriveParser::parseCreateFolder(const HttpResponse&) {
    logDebug("Ovelin::ICloudDriveParser::parseCreateFolder", "NOT SUPPORTED...");
    return nullptr;
}

json ICloudDriveParser::parseUpload(const HttpResponse& response) {
    const json value = parseResponseJson(response);
    if (!value.is_object())
        return nullptr;
    const json* first = firstRecord(value);
    const json record = first != nullptr && first->is_object() ? *first : json::object();
    json result;
    readRecordFile(record, result);
    result["name"] = textOf(record, "recordName");
    readModified(record, result);
    return result;
}

json ICloudDriveParser::parseDownload(const HttpResponse& response) {
    return parseFileMeta(response);
}

json ICloudDriveParser::parseDelete(const HttpResponse& response) {
    const json value = parseResponseJson(response);
    if (!value.is_object())
        return nullptr;
    const json* first = firstRecord(value);
    return json{{"name", first != nullptr ? textOf(*first, "recordName") : std::string()}};
}

json ICloudDriveParser::parseAdaptor(const HttpResponse& response, int state) {
    logDebug("Ovelin::ICloudDriveParser::parseAdaptor", "For state : " + std::to_string(state));
    if (response.hasError() || hasServerError(response)) {
        logDebug("Ovelin::ICloudDriveParser::parseAdaptor", "ERROR for state " + std::to_string(state));
        return parseError(response, state);
    }
    if (response.getBody().empty())
        logDebug("Ovelin::ICloudDriveParser::parseAdaptor", "Exception occured while parsing response.");
    switch (state) {
    case 3:
        return parseUserInfo(response);
    case 4:
    case 7:
        return parseFileMeta(response);
    case 8:
        return parseUpload(response);
    case 9:
        return parseDelete(response);
    default:
        return parseError(response, state);
    }
}

} // namespace Ovelin
