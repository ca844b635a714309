// RE2's header changes the compiler's warning settings for the rest of every file that includes
// it; this one keeps the settings the build chose for our own code.
#pragma once

#pragma GCC diagnostic push
#include <re2/re2.h>
#pragma GCC diagnostic pop
