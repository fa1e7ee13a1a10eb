#pragma once

// The writer of older vault files is shared with the vault tests.
#include "../../vault/support/LegacyVaultWriter.h"
