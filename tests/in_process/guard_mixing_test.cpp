// How the entry point makes the stack protector's guard (app/stack_guard.cpp), from inputs that
// the test gives; that the entry point gives it the loader's value:
// in_process/stack_guard_helper_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "app/stack_guard.h"

namespace {

// What the guard is made from.
struct Inputs {
  std::uintptr_t loaderValue;
  stack_guard::StartValues values;
};

// A start as one might be: values of each input's own kind, no two alike.
constexpr Inputs kStart{
    0x5E3A91C7,
    {{0x8C4F2A10, 0x01DB5C3E}, {{0x3B9ACA07, 0x00000012}}, 0x1A4, 0x2B8, 0x00C0FFEE, 0x0019FE6C}};

// Each input, by the bit of it that flips.
struct Input {
  const char* name;
  void (*flip)(Inputs& inputs, unsigned bit);
};

const Input kInputs[] = {
    {"the loader's value", [](Inputs& in, unsigned bit) { in.loaderValue ^= 1u << bit; }},
    {"the time's low part",
     [](Inputs& in, unsigned bit) { in.values.time.dwLowDateTime ^= 1ul << bit; }},
    {"the time's high part",
     [](Inputs& in, unsigned bit) { in.values.time.dwHighDateTime ^= 1ul << bit; }},
    {"the counter's low part",
     [](Inputs& in, unsigned bit) { in.values.counter.LowPart ^= 1ul << bit; }},
    {"the counter's high part",
     [](Inputs& in, unsigned bit) {
       in.values.counter.HighPart =
           static_cast<LONG>(static_cast<unsigned long>(in.values.counter.HighPart) ^ 1ul << bit);
     }},
    {"the process", [](Inputs& in, unsigned bit) { in.values.process ^= 1ul << bit; }},
    {"the thread", [](Inputs& in, unsigned bit) { in.values.thread ^= 1ul << bit; }},
    {"the tick", [](Inputs& in, unsigned bit) { in.values.tick ^= 1ul << bit; }},
    {"the stack", [](Inputs& in, unsigned bit) { in.values.stack ^= std::uintptr_t{1} << bit; }},
};

// Two starts that differ in one bit of one input, all else equal, have different guards, and
// not nearly alike: starts close in time would otherwise have guards close to each other. A
// bit's flip changes half the guard's 32 bits on average; fewer than 4, about one flip in a million
// for a random function.
TEST(GuardMixingTest, EveryBitOfEveryInputChangesTheGuard) {
  const std::uintptr_t guard = stack_guard::NewGuard(kStart.loaderValue, kStart.values);
  for (const Input& input : kInputs) {
    SCOPED_TRACE(input.name);
    int fewest = 32;
    std::string unchanged;
    for (unsigned bit = 0; bit < 32; ++bit) {
      Inputs flipped = kStart;
      input.flip(flipped, bit);
      const std::uintptr_t other = stack_guard::NewGuard(flipped.loaderValue, flipped.values);
      if (other == guard) unchanged += " " + std::to_string(bit);
      fewest = std::min(fewest, std::popcount(other ^ guard));
    }
    EXPECT_EQ(unchanged, "") << "the bits of it that leave the guard as it was";
    EXPECT_GE(fewest, 4) << "the fewest bits of the guard that one bit of it changed";
  }
}

}  // namespace
