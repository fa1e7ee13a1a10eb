#pragma once

#include "sync/clients/ITeamShareParser.h"
#include "sync/cloud/ICloudParser.h"

namespace Ovelin {

// The parser of a cloud drive that also holds business vaults: its storage, token and sharing answers.
class TeamCloudParser : public ICloudParser, public ITeamShareParser {};

} // namespace Ovelin
