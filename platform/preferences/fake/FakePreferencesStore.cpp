#include "platform/preferences/fake/FakePreferencesStore.h"

#include <charconv>

namespace Ovelin {

IntegerPreference FakePreferencesStore::readInteger(std::string_view key) const {
    IntegerPreference result;
    const auto it = m_values.find(key);
    if (it == m_values.end()) {
        const size_t slash = key.rfind('/');
        const std::string prefix =
            slash == std::string_view::npos ? std::string() : std::string(key.substr(0, slash + 1));
        bool groupExists = prefix.empty();
        for (const auto& entry : m_values)
            groupExists = groupExists || entry.first.compare(0, prefix.size(), prefix) == 0;
        result.status = groupExists ? PreferenceStatus::ValueMissing : PreferenceStatus::GroupMissing;
        result.error = "no value \"" + std::string(key) + "\"";
        return result;
    }
    const std::string& text = it->second;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || text[0] == '+') {
        result.status = PreferenceStatus::NotAnInteger;
        result.error = "the value \"" + std::string(key) + "\" is not an integer";
        return result;
    }
    result.status = PreferenceStatus::Found;
    result.value = value;
    return result;
}

bool FakePreferencesStore::writeInteger(std::string_view key, std::int64_t value) {
    ++m_writeCount;
    if (m_writesFail)
        return false;
    m_values.insert_or_assign(std::string(key), std::to_string(value));
    return true;
}

void FakePreferencesStore::setText(std::string_view key, std::string text) {
    m_values.insert_or_assign(std::string(key), std::move(text));
}

} // namespace Ovelin
