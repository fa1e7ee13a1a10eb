#pragma once

#include <functional>
#include <string>

namespace Ovelin {

class SqlStatement;
class Vault;

// One read statement of the audit under the vault's shared access: prepare,
// bind, hand each row to a visitor, finalize. A failure never throws: run
// answers false, keeps the database's error text and writes one Debug line
// (the message, then the error text) under the caller's context.
class AuditQuery {
public:
    using Binder = std::function<void(SqlStatement&)>;
    using Visitor = std::function<void(SqlStatement&)>;

    explicit AuditQuery(Vault* vault);

    // A closed vault runs nothing and reads no rows; that is no failure.
    // Without a context a failure is not logged.
    // Rows read before a failing step are kept by the visitor.
    bool run(const std::string& sql, const Binder& bind, const Visitor& visit, const char* context,
             const char* message);
    const std::string& error() const { return m_error; }

private:
    Vault* m_vault;
    std::string m_error;
};

} // namespace Ovelin
