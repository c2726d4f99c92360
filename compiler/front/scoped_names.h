#pragma once
// The visible bindings of names over a stack of nested scopes, by name: the
// binding a use sees (of the innermost scope that binds the name, the newest
// there) is found in time independent of how deeply the scopes nest. The
// scopes' own tables stay the record of what each scope holds; this index
// only answers "which binding is visible".

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

template <typename T>
class scoped_names {
 public:
  // A new innermost scope.
  void open() { bound_in_scope_.emplace_back(); }

  // Drops the innermost scope and its bindings.
  void close() {
    if (bound_in_scope_.empty()) return;
    const int depth = innermost_depth();
    for (typename names::value_type* name : bound_in_scope_.back()) {
      std::vector<binding>& bindings = name->second;
      while (!bindings.empty() && bindings.back().depth == depth) bindings.pop_back();
      if (bindings.empty()) names_.erase(std::string(name->first));
    }
    bound_in_scope_.pop_back();
  }

  // Binds the name in the open scope at `depth` (0: the outermost).
  void bind(const char* name, T* value, int depth) {
    typename names::value_type& entry = *names_.try_emplace(name).first;
    std::vector<binding>& bindings = entry.second;
    std::size_t at = bindings.size();
    while (at > 0 && bindings[at - 1].depth > depth) --at;
    if (at == 0 || bindings[at - 1].depth != depth) bound_in_scope_[static_cast<std::size_t>(depth)].push_back(&entry);
    bindings.insert(bindings.begin() + static_cast<std::ptrdiff_t>(at), {depth, value});
  }

  // The visible binding of the name, or null.
  T* visible(const char* name) const {
    const auto found = names_.find(name);
    return found != names_.end() ? found->second.back().value : nullptr;
  }

  // The depth of the innermost open scope (-1: none).
  int innermost_depth() const { return static_cast<int>(bound_in_scope_.size()) - 1; }

 private:
  struct binding {
    int depth;
    T* value;
  };
  // Per name, its bindings by the depth of their scope and then by age: the
  // visible one is the last.
  using names = std::unordered_map<std::string, std::vector<binding>>;
  names names_;
  // Per open scope, outermost first: the names it binds, each once.
  std::vector<std::vector<typename names::value_type*>> bound_in_scope_;
};
