// Where a test finds the programs of the build and the checkout's files. Neither path is compiled
// in, so a test's compilation is the same in every checkout and build folder and the compiler
// cache hits across them.
#pragma once

#include <filesystem>

namespace quillmark::test_support {

// A program of the build, from its path relative to the running test program's folder: the
// QM_*_BINARY definitions that qm_define_program_path (CMakeLists.txt) gives.
std::filesystem::path built_program(const char* relative_path);

// The checkout's root, from QM_SOURCE_DIR, which CTest sets for every test; throws when it is not
// set (a test program run by hand needs it in its environment).
std::filesystem::path source_root();

} // namespace quillmark::test_support
