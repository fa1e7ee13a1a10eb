#pragma once

#include "foundation/AppState.h"

#include <string_view>

namespace Ovelin {

// Which commands the application state admits. Types and actions are matched
// as whole, case-sensitive strings.

// Returns when the current application state admits the command; otherwise
// throws the refusal of that state (see AppStateExceptions.h). Reads the state
// once.
void checkAppStateForCommand(std::string_view type, std::string_view action);
// The same check against a given state.
void checkAppStateForCommand(std::string_view type, std::string_view action, AppState state);

bool isAlwaysAllowedCommand(std::string_view type, std::string_view action);
bool isAllowedInStateNone(std::string_view type, std::string_view action);
bool isAllowedWithoutData(std::string_view type, std::string_view action);
bool isAllowedWhenLockedClosed(std::string_view type, std::string_view action);
bool isAllowedWhenPINLocked(std::string_view type, std::string_view action);
// Commands that only read vault data; they may run on a read-only vault.
bool isReadOnlyCommand(std::string_view type, std::string_view action);

} // namespace Ovelin
