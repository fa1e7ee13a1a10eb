#pragma once

#include <string>
#include <string_view>

namespace Ovelin::NmHost {

// One request of a browser: the command it asks for. Other keys are ignored.
struct Request {
    std::string Command;
};

// The outcome of decoding a frame's text into a Request.
struct DecodedRequest {
    bool ok = false;
    Request request;
    std::string error; // why the text is not a request, when not ok
};

// Decodes the JSON text of one frame.
//
// The text must be a JSON object or the literal null (which asks for nothing:
// an empty command). The key "command" is matched regardless of letter case,
// an exact spelling winning over others and a later key over an earlier one of
// the same kind; its value must be text or null. Bytes that are not well-formed
// UTF-8 and escapes of unpaired surrogates inside strings read as U+FFFD; outside
// strings they are errors, as is a byte order mark and nesting deeper than 10000.
class RequestDecoder {
public:
    static DecodedRequest decode(std::string_view text);
};

} // namespace Ovelin::NmHost
