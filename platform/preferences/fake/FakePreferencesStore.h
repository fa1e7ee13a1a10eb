#pragma once

#include "platform/preferences/IPreferencesStore.h"

#include <map>
#include <string>

namespace Ovelin {

// An in-memory preferences store for tests of code that records preferences.
class FakePreferencesStore final : public IPreferencesStore {
public:
    IntegerPreference readInteger(std::string_view key) const override;
    [[nodiscard]] bool writeInteger(std::string_view key, std::int64_t value) override;

    // Stores a value that is not an integer, as another program might have left it.
    void setText(std::string_view key, std::string text);
    // Makes every following write fail (and store nothing), as a full or read-only disk would.
    void setWritesFail(bool fail) { m_writesFail = fail; }
    // How many writes were attempted, failed ones included.
    int writeCount() const { return m_writeCount; }

private:
    std::map<std::string, std::string, std::less<>> m_values; // key -> decimal or other text
    bool m_writesFail = false;
    int m_writeCount = 0;
};

} // namespace Ovelin
