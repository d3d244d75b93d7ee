#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>

namespace vortling {

// A buffer of `size` bytes at a page boundary: copies to and from the page
// cache run faster from there than from wherever the allocator would put
// it.
class ChunkBuffer {
 public:
  explicit ChunkBuffer(std::size_t size) : data_(new (kAlignment) char[size]), size_(size) {}
  std::span<char> span() { return {data_.get(), size_}; }

 private:
  static constexpr std::align_val_t kAlignment{4096};
  struct Delete {
    void operator()(char* p) const { ::operator delete[](p, kAlignment); }
  };
  std::unique_ptr<char[], Delete> data_;
  std::size_t size_;
};

}  // namespace vortling
