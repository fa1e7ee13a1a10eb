#include "sync/cloud/QueryLiteral.h"

#include "url/UrlUtils.h"

namespace Ovelin {

std::string escapeQueryLiteral(std::string text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' || text[i] == '\'') {
            text.insert(i, 1, '\\');
            ++i; // past the inserted backslash; the loop steps past the found byte
        }
    }
    return UrlUtils::percentEncode(text);
}

} // namespace Ovelin
