#pragma once

#include "sync/cloud/IBaseCloudParser.h"
#include "sync/cloud/IOAuthCloudParser.h"

namespace Ovelin {

// The parser of an OAuth cloud: its storage answers and its token answers.
class ICloudParser : public IBaseCloudParser, public IOAuthCloudParser {};

} // namespace Ovelin
