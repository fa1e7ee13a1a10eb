#pragma once

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// One CSV export of Myki; -ty names the kind of records it holds (password, paymentcard,
// securenote, twoFA, idcard, identity). Tags become folders.
class MykiCsv : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const RowTable& row, std::string& currentField) const;
    JsonValue fields(const RowTable& row, std::string& currentField) const;
    std::vector<std::string> excludeField_;
    std::vector<std::string> header_;
    FolderTable folders_;
    std::string ty_;
};

} // namespace Ovelin
