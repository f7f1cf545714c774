// A set of blocked domains, as the engine gathers them from the accounts in
// use and hands them to the website filter whole. It is immutable, holds its
// domains in byte order without repeats, and keeps them back to back in one
// block of text, so that a hundred thousand domains cost little more than
// their characters. Two sets are equal when they hold the same domains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class DomainSet {
 public:
  // Reads the domains in order, each as a view into the set.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    Iterator() = default;
    std::string_view operator*() const { return set_->at(index_); }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    friend class DomainSet;
    Iterator(const DomainSet* set, std::size_t index) : set_(set), index_(index) {}
    const DomainSet* set_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = Iterator;
  using const_iterator = Iterator;
  using value_type = std::string_view;

  DomainSet() = default;
  DomainSet(std::initializer_list<std::string_view> domains);

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, ends_.size()}; }

  bool operator==(const DomainSet& other) const = default;

 private:
  friend class DomainSetBuilder;
  std::string_view at(std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
  }

  std::string text_;                 // every domain, in order, back to back
  std::vector<std::uint32_t> ends_;  // where each domain ends in text_
};

// Gathers domains in any order, repeats included, into one DomainSet.
class DomainSetBuilder {
 public:
  void add(std::string_view domain);
  // The set of every domain added; the builder is left empty.
  DomainSet build();

 private:
  std::string text_;
  std::vector<std::uint32_t> ends_;
};

}  // namespace common
