// The one way a fuzz target reports a broken property: a message on standard error and an abort,
// which libFuzzer records as a finding and the corpus replay as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QM_FUZZ_CHECK(condition)                                                                   \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);        \
      std::abort();                                                                                \
    }                                                                                              \
  } while (false)
