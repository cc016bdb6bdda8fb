#pragma once
// The largest single request to operator new while a watch is on: the pixel
// buffers, every other C++ container of the decoders and libpng's memory come
// through it (libjpeg's does not: its decoder sizes nothing before the check).
#include <cstddef>

namespace quorvanta::testing {

class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    std::size_t largest() const;
};

}  // namespace quorvanta::testing
