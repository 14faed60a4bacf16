#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "core/pack/Pack.h"

namespace zrk::mount {

/// Unpacked entries, the most recently used first, up to a number of bytes. An entry is known
/// by where its body lies: bodies are never overwritten in place, and the cache is emptied
/// whenever the pack is read anew.
class ContentCache {
 public:
  /// A cache that keeps up to `limit` bytes.
  explicit ContentCache(size_t limit) : limit_(limit) {}
  /// The content of entry `e`, or null when it is not kept.
  std::shared_ptr<const Bytes> Get(const PackEntry& e) {
    auto it = map_.find(KeyOf(e));
    if (it == map_.end() || it->second.unpackedSize != e.unpackedSize) return nullptr;
    order_.splice(order_.begin(), order_, it->second.place);
    return it->second.content;
  }
  /// Keeps the content of entry `e`, dropping the least recently used beyond the limit.
  void Put(const PackEntry& e, std::shared_ptr<const Bytes> content) {
    if (content->size() > limit_) return;
    const uint64_t key = KeyOf(e);
    if (auto old = map_.find(key); old != map_.end()) Drop(old);
    order_.push_front(key);
    used_ += content->size();
    map_.emplace(key, Slot{std::move(content), e.unpackedSize, order_.begin()});
    while (used_ > limit_) Drop(map_.find(order_.back()));
  }
  /// Forgets everything kept.
  void Clear() {
    map_.clear();
    order_.clear();
    used_ = 0;
  }

 private:
  struct Slot {
    std::shared_ptr<const Bytes> content;
    int32_t unpackedSize;
    std::list<uint64_t>::iterator place;
  };
  static uint64_t KeyOf(const PackEntry& e) {
    return (uint64_t(uint32_t(e.bodyOffset)) << 32) | uint32_t(e.storedSize);
  }
  void Drop(std::unordered_map<uint64_t, Slot>::iterator it) {
    used_ -= it->second.content->size();
    order_.erase(it->second.place);
    map_.erase(it);
  }
  size_t limit_;
  size_t used_ = 0;
  std::list<uint64_t> order_;
  std::unordered_map<uint64_t, Slot> map_;
};

// One open file.

}  // namespace zrk::mount
