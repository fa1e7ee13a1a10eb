#pragma once

namespace Ovelin {

// The core's entry points to admin-assisted recovery: whether the
// organisation has recovery configured, and recording every vault of the
// business team for an upload of its recovery data.
class RecoveryHandler {
public:
    RecoveryHandler() = delete;

    // True when the hub settings' "vault_recovery" is 2. A setting that is
    // not a number raises the JSON library's type error.
    static bool isRecoveryConfigured();
    // Records every vault of the business team (reset when force) and
    // schedules an upload in 2 s. Throws CommandException -1 "Recovery is not
    // enabled." or "No business team found.".
    static void uploadRecoveryData(const bool& force);
    // The same; failures are logged, never thrown.
    static void uploadRecoveryDataNow(const bool& force);
};

} // namespace Ovelin
