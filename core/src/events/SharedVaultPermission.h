#pragma once

namespace Ovelin {

// The access the signed-in user has to a vault shared through the
// organisation's hub. Four forms are meaningful: none, manager {false, false,
// true}, read-only {true, false, false} and autofill-only {true, true, false}.
struct SharedVaultPermission {
    SharedVaultPermission() = default;
    SharedVaultPermission(const bool& readonly, const bool& autofillOnly, const bool& manager)
        : isReadonly(readonly), isAutofillOnly(autofillOnly), isManager(manager) {}

    bool isReadonly = false;
    bool isAutofillOnly = false;
    bool isManager = false;

    bool operator==(const SharedVaultPermission&) const = default;
};

// The higher of the two, in the order manager, read-only, autofill-only,
// none; the result carries only the flags of its form.
SharedVaultPermission mergePermissions(const SharedVaultPermission& a, const SharedVaultPermission& b);

} // namespace Ovelin
