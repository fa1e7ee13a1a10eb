#include "events/SharedVaultPermission.h"

namespace Ovelin {

namespace {

bool isReadOnlyForm(const SharedVaultPermission& p) {
    return p.isReadonly && !p.isAutofillOnly && !p.isManager;
}

bool isAutofillForm(const SharedVaultPermission& p) {
    return p.isReadonly && p.isAutofillOnly && !p.isManager;
}

} // namespace

SharedVaultPermission mergePermissions(const SharedVaultPermission& a, const SharedVaultPermission& b) {
    if (a.isManager || b.isManager)
        return {false, false, true};
    if (isReadOnlyForm(a) || isReadOnlyForm(b))
        return {true, false, false};
    if (isAutofillForm(a) || isAutofillForm(b))
        return {true, true, false};
    return {false, false, false};
}

} // namespace Ovelin
