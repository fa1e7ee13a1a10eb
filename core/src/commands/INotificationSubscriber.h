#pragma once

#include "commands/INMSubscriber.h"

namespace Ovelin {

// The older name of the notification subscriber interface.
using INotificationSubscriber = INMSubscriber;

} // namespace Ovelin
