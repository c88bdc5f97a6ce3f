// Shared inside the setup library only.
#pragma once

#include "setuplib/setuplib.h"

namespace setuplib {

// Lead bytes of the process's ANSI code page: 256 flags, true for a byte that
// starts a double-byte character. Rebuilt when the code page changes.
const bool* LeadBytes();

inline bool IsLead(const bool* leads, char c) { return leads[static_cast<unsigned char>(c)]; }

}  // namespace setuplib
