#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// One extra libcurl option of a request, applied after all of the client's own settings.
struct CurlOption {
    // How `value` reaches libcurl.
    enum Type : std::int32_t {
        Text = 0,    // the text itself
        IntLong = 1, // atoi, passed as a long
        Long = 2,    // atol, passed as a long
        OffsetT = 3, // atoll, passed as curl_off_t
    };

    std::int32_t option = 0; // a CURLoption number
    std::string value;
    std::int32_t type = Text; // any other number makes the client skip the entry
};

} // namespace Ovelin
