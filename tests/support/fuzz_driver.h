// The entry point a fuzz target defines, as libFuzzer names it, so that a target builds
// both with fuzz_driver.cpp (our own driver, for g++ and the test command) and with a
// coverage-guided fuzzer where one is available.
//
// The driver runs every seed input it is given (files, or folders of files), then random
// inputs made from those seeds by mutation and from scratch, until a count or a time is
// reached; it prints what it ran. An input that crashes the target is written to a file
// (see --artifact) before the process dies, so that it can be run again on its own.
//
//   target [--seconds S] [--runs N] [--max-len BYTES] [--seed N] [--artifact FILE] [SEED...]
#ifndef VORK_TESTS_SUPPORT_FUZZ_DRIVER_H_
#define VORK_TESTS_SUPPORT_FUZZ_DRIVER_H_

#include <cstddef>
#include <cstdint>

// Runs the code under test on one input. Returns 0; it must not keep state that makes
// one input's outcome depend on another's.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif  // VORK_TESTS_SUPPORT_FUZZ_DRIVER_H_
