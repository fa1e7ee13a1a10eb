#pragma once

#include "network/HttpResponse.h"
#include "sync/cloud/ICloudParser.h"

#include <nlohmann/json.hpp>

namespace Ovelin::ParserSupport {

// Hands a successful answer to the parser method of its request state (0 code exchange, 1 token
// refresh, 3 user info, 4 file meta, 5 folder meta, 6 create folder, 7 download, 8 upload, 9 delete);
// any other state is read as an error answer.
nlohmann::json parseForState(ICloudParser& parser, const HttpResponse& response, int state);

// The body as strict JSON (no comments); an empty body is an empty object. Text that is not JSON
// throws the JSON library's parse error.
nlohmann::json parseBodyJson(const HttpResponse& response);

// As parseBodyJson, but text that is not JSON is logged at debug level under `context` and read as
// an empty object.
nlohmann::json parseBodyJsonOrEmpty(const HttpResponse& response, const char* context);

} // namespace Ovelin::ParserSupport
