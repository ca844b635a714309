// RE2's header switches off the missing-field-initializer warning for the rest of every file
// that includes it; this one keeps the warning in force for our own code.
#pragma once

#pragma GCC diagnostic push
#include <re2/re2.h>
#pragma GCC diagnostic pop
