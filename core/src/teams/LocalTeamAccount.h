#pragma once

#include "teams/ITeamAccount.h"

namespace Ovelin {

// The account of the user's own team: no cloud drive behind it, so every
// question gets the interface's default answer.
class LocalTeamAccount : public ITeamAccount {
public:
    explicit LocalTeamAccount(TeamAccountInfo info) : ITeamAccount(std::move(info)) {}
};

} // namespace Ovelin
