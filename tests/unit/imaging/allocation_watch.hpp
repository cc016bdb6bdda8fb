#pragma once
// The largest single request to operator new while a watch is on: the pixel
// buffers and every other C++ container of the decoders come through it.
#include <cstddef>

namespace quorvanta::testing {

class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    std::size_t largest() const;
};

}  // namespace quorvanta::testing
