#pragma once
// The string table of an object file: offset (counted from the table's
// length word) -> string. A copy shares the map of its original until one of
// the two is changed, so the linker hands every input the link's one merged
// table without copying it per input.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

class StringTable {
 public:
  using Map = std::map<uint32_t, std::string>;
  using value_type = Map::value_type;
  // Reading only: a change goes through operator[] or emplace.
  using iterator = Map::const_iterator;
  using const_iterator = Map::const_iterator;
  using const_reverse_iterator = Map::const_reverse_iterator;

  StringTable() : map_(std::make_shared<Map>()) {}
  StringTable(std::initializer_list<value_type> entries) : map_(std::make_shared<Map>(entries)) {}

  const_iterator begin() const { return map_->begin(); }
  const_iterator end() const { return map_->end(); }
  const_reverse_iterator rbegin() const { return map_->rbegin(); }
  const_reverse_iterator rend() const { return map_->rend(); }
  const_iterator find(uint32_t offset) const { return map_->find(offset); }
  std::size_t count(uint32_t offset) const { return map_->count(offset); }
  std::size_t size() const { return map_->size(); }
  bool empty() const { return map_->empty(); }

  // Changes: a table that shares its map takes a copy of its own first.
  std::string& operator[](uint32_t offset) { return own()[offset]; }
  template <class... Args>
  std::pair<const_iterator, bool> emplace(Args&&... args) {
    auto placed = own().emplace(std::forward<Args>(args)...);
    return {placed.first, placed.second};
  }
  void clear() { map_ = std::make_shared<Map>(); }

  // Whether both tables read one map (a copy that neither has changed since).
  bool shares(const StringTable& other) const { return map_ == other.map_; }

  friend bool operator==(const StringTable& a, const StringTable& b) {
    return a.map_ == b.map_ || *a.map_ == *b.map_;
  }

 private:
  Map& own() {
    if (map_.use_count() > 1) map_ = std::make_shared<Map>(*map_);
    return *map_;
  }

  std::shared_ptr<Map> map_;
};
