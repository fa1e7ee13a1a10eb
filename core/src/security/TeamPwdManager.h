#pragma once

namespace Ovelin {

class SecureSettings;

// Runs the team_accounts statements of the team registry on the secure
// settings connection; the store only holds it and hands it out.
class TeamPwdManager {
public:
    explicit TeamPwdManager(SecureSettings* store) : m_store(store) {}
    SecureSettings* store() const { return m_store; }

private:
    SecureSettings* m_store;
};

} // namespace Ovelin
