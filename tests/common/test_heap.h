// The compiler tests' heap: the system heap with a count of live blocks and a switch that
// makes a chosen request from now on fail, so that exhaustion can be tried at every block.
#pragma once

#include <cstdint>

namespace trv {

struct TestHeap {
    int64_t liveBlocks;       // blocks obtained and not yet freed
    int64_t requests;         // allocations and resizes asked for so far
    int64_t failingRequest;   // request number (counted from 1) that fails; 0 = none
};

extern TestHeap testHeap;

// Lets the n-th request from now fail (n from 1); 0 lets every request succeed.
void FailHeapRequest(int64_t n);

} // namespace trv
