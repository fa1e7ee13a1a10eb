#include "framework/RowTable.h"

namespace Ovelin {

CsvHeader::CsvHeader(std::vector<std::string> names) : names_(std::move(names)) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        auto& pos = index_[names_[i]];
        if (pos.empty())
            distinct_.push_back(names_[i]);
        pos.push_back(i);
    }
}

const std::vector<std::size_t>* CsvHeader::positions(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &it->second;
}

RowTable::RowTable(std::shared_ptr<const CsvHeader> header, CsvRecord cells)
    : header_(std::move(header)), cells_(std::move(cells)) {}

const std::string* RowTable::find(std::string_view name) const {
    for (auto it = overrides_.rbegin(); it != overrides_.rend(); ++it)
        if (it->first == name)
            return &it->second;
    const auto* pos = header_->positions(name);
    if (!pos)
        return nullptr;
    for (auto it = pos->rbegin(); it != pos->rend(); ++it)
        if (*it < cells_.size())
            return &cells_[*it];
    return nullptr;
}

const std::string& RowTable::get(std::string_view name) const {
    static const std::string empty;
    const std::string* v = find(name);
    return v ? *v : empty;
}

void RowTable::set(const std::string& name, std::string value) {
    for (auto& [k, v] : overrides_)
        if (k == name) {
            v = std::move(value);
            return;
        }
    overrides_.emplace_back(name, std::move(value));
}

namespace utils {

std::vector<std::string> DedupHeader(const std::vector<std::string>& header) {
    std::vector<std::string> out;
    out.reserve(header.size());
    std::unordered_map<std::string, int> seen;
    for (const auto& name : header) {
        int& count = seen[name];
        if (count == 0)
            out.push_back(name);
        else
            out.push_back(name + "(" + std::to_string(count) + ")");
        ++count;
    }
    return out;
}

} // namespace utils

} // namespace Ovelin
