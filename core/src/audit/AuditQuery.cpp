#include "audit/AuditQuery.h"

#include "items/ItemSql.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

namespace Ovelin {

AuditQuery::AuditQuery(Vault* vault) : m_vault(vault) {}

bool AuditQuery::run(const std::string& sql, const Binder& bind, const Visitor& visit, const char* context,
                     const char* message) {
    m_error.clear();
    if (!m_vault)
        return true;
    m_vault->executeRead([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        if (statement.ok() && bind)
            bind(statement);
        if (!statement.ok()) {
            m_error = statement.errorMessage();
            return;
        }
        while (statement.step())
            visit(statement);
        if (!statement.done())
            m_error = statement.errorMessage();
    });
    if (m_error.empty())
        return true;
    if (!context)
        return false;
    if (message && *message)
        ItemSql::logDebug(context, {message, m_error});
    else
        ItemSql::logDebug(context, {m_error});
    return false;
}

} // namespace Ovelin
