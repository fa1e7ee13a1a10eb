#pragma once

#include <cstdint>

namespace Ovelin {

// The method of an HttpRequest; the numbers are stored by callers that keep prepared requests.
enum class HttpMethod : std::int32_t {
    GET = 1,
    POST = 2,
    PUT = 3,
    // PUT whose body streams from the request's file; the caller switches the upload on and gives its size
    // through CurlOption entries (CURLOPT_UPLOAD, CURLOPT_INFILESIZE_LARGE).
    PUT_UPLOAD = 4,
    DELETE = 5,
    PATCH = 6,
    PROPFIND = 7,
    MKCOL = 8,
    MOVE = 9,
};

} // namespace Ovelin
