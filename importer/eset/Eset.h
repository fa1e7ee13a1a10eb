#pragma once

#include "framework/DefaultImporter.h"

namespace Ovelin {

// CSV export of ESET Password Manager: a `modelType` column (Account, CreditCard, Identity, Note)
// picks each row's template.
class Eset : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;
};

} // namespace Ovelin
