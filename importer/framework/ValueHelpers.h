#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/JsonValue.h"
#include "framework/TemplateTable.h"

namespace Ovelin::utils {

// The texts, each trimmed of white space, joined with sep; empty texts are kept.
std::string MergeStringList(const std::vector<std::string>& list, std::string_view sep);

// The host part of a web address: after "://", before the first "/" and ":", without "www.".
std::string extractHostnameFromUrl(std::string_view text);

// A full address (scheme and "//") gives its host without port and leading "www."; anything else
// is cut down to a host, which is reduced to its registrable domain unless it is an IP address.
std::string GetPrincipalDomainNameFromUrl(std::string_view text);

// The MIME type of attachment data, detected from its content; parameters dropped, "text/csv" as
// "text/plain", unknown content "application/octet-stream".
std::string GetMimeTypeForAttachment(std::string_view bytes);

// True when some field record of the list has a text "uid" equal to uid.
bool UidExists(const JsonArray& fields, std::string_view uid);

// The uid rule: when the template record maps name to a uid that no field of fieldsSoFar carries,
// the field gets "uid"; otherwise it gets "label". Returns true when the uid was given.
bool ApplyUidRule(JsonObject& field, const JsonArray& fieldsSoFar, const TemplateRecord* record,
                  std::string_view name, std::string_view label);

// The part of a template id before its first "." (the whole id when it has none).
std::string CategoryOf(std::string_view templateId);

// Standard base64 (with padding). Decoding ignores nothing: bad input throws ImportFailure.
std::string Base64Encode(std::string_view bytes);
std::string Base64Decode(std::string_view text);

} // namespace Ovelin::utils
