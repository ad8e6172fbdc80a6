// The records that may take a later record of the same run, found without offering it to every
// earlier one; shared by the usage collection and the recent-runs reader.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace korvex {

// The records of one usage list that share a merge key, in list order, over a segment tree of
// their end times (each node holds the latest end below it). A record can take a later one only if
// its end lies at most the tolerance before the later start, and a record that starts after the
// later one (and is refused with a warning) ends after it too; so offering the new record only to
// the records whose end reaches the later start minus the tolerance visits every record that could
// accept it or warn about it, in list order, and skips the rest.
class MergeCandidates {
 public:
  void Add(std::size_t recordIndex, int64_t endTime) {
    if (records_.size() == capacity_) Grow();
    records_.push_back(recordIndex);
    Set(records_.size() - 1, endTime);
  }

  // Offers the records whose end time is at least `threshold`, in list order, until one is
  // accepted: accept(index in the usage list, new end time out) returns true. That record's new
  // end time is stored. Returns whether one accepted.
  template <class Accept>
  bool OfferInOrder(int64_t threshold, Accept&& accept) {
    if (records_.empty()) return false;
    std::size_t accepted = kNone;
    int64_t endTime = 0;
    auto offer = [&](std::size_t slot) {
      if (!accept(records_[slot], endTime)) return false;
      accepted = slot;
      return true;
    };
    Visit(1, threshold, offer);
    if (accepted == kNone) return false;
    Set(accepted, endTime);
    return true;
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static constexpr int64_t kEmpty = std::numeric_limits<int64_t>::min();

  void Grow() {
    const std::size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
    std::vector<int64_t> tree(2 * capacity, kEmpty);
    for (std::size_t i = 0; i < records_.size(); ++i)
      tree[capacity + i] = tree_[capacity_ + i];
    for (std::size_t node = capacity - 1; node >= 1; --node) {
      tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
    }
    tree_.swap(tree);
    capacity_ = capacity;
  }

  void Set(std::size_t slot, int64_t endTime) {
    std::size_t node = capacity_ + slot;
    tree_[node] = endTime;
    for (node /= 2; node >= 1; node /= 2) {
      tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
    }
  }

  template <class Offer>
  bool Visit(std::size_t node, int64_t threshold, Offer& offer) {
    if (tree_[node] < threshold) return false;
    if (node >= capacity_) return offer(node - capacity_);
    return Visit(2 * node, threshold, offer) || Visit(2 * node + 1, threshold, offer);
  }

  std::vector<std::size_t> records_;  // slot -> index in the usage list
  std::vector<int64_t> tree_;
  std::size_t capacity_ = 0;
};

}  // namespace korvex
