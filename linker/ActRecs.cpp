// Static activation records: each goes into a block of records placed as
// one piece of a DATABANK region, and records of two functions that never
// interfere may share bytes of the block. Records are taken largest first
// (among equal sizes the one entered last), so a candidate is never longer
// than a record already in the block and the test of its first and last
// byte finds every overlap. A block takes records until the first that does
// not fit, and is then placed in the smallest hole of its region that takes
// it; the next block starts in the region with the largest hole left.
// Sizes, offsets and budgets count bytes.

#include <algorithm>
#include <iterator>
#include <set>

#include "linker/Linker.h"
#include "objfile/UtMisc.h"

namespace {

// (region, size of its largest hole) pairs by hole size; equal sizes in the
// order entered.
struct budget_less {
  bool operator()(const std::pair<Memory*, uint32_t>& a,
                  const std::pair<Memory*, uint32_t>& b) const {
    return memsize_less(a, b);
  }
};
using BudgetSet = std::multiset<std::pair<Memory*, uint32_t>, budget_less>;

std::string cannotFit(const std::string& name, uint32_t size) {
  return "section '" + name + "' can not fit the section. Section '" + name +
         "' length=" + hexPrint(size, 4);
}

void enterBudget(BudgetSet& budgets, Memory& memory) {
  if (!memory.isProtected() && memory.largestHole() != 0)
    budgets.insert({&memory, memory.largestHole()});
}

}  // namespace

bool Linker::allocateActUnassigned(const NameNumberSet& actRecs, std::list<Memory>& memories,
                                   std::string& err) {
  NameNumberSet records = actRecs;  // (name, size), taken from the back
  BudgetSet budgets;
  for (auto& memory : memories) enterBudget(budgets, memory);

  auto sizeOf = [this](const std::string& name) -> uint64_t {
    auto size = cScnSize.find(name);
    return size == cScnSize.end() ? 0 : size->second;
  };
  auto owner = [this](const std::string& name) -> const SymEntry* {
    auto func = cScnActivationRecordMap.find(name);
    return func == cScnActivationRecordMap.end() ? nullptr : func->second;
  };

  while (!records.empty()) {
    if (budgets.empty()) {
      err = cannotFit(records.begin()->first, records.begin()->second);
      return false;
    }
    auto lastBudget = std::prev(budgets.end());
    Memory* memory = lastBudget->first;
    const uint64_t budget = lastBudget->second;

    NameNumberSet block;  // (name, offset), by offset
    uint64_t length = 0;
    while (!records.empty()) {
      auto candidate = std::prev(records.end());
      const std::string name = candidate->first;
      const uint64_t size = candidate->second;
      const SymEntry* func = owner(name);

      // Move past every record of an interfering function that the
      // candidate would overlap, and look again from the first.
      uint64_t offset = 0;
      for (bool moved = true; moved;) {
        moved = false;
        for (const auto& [other, at] : block) {
          const uint64_t otherSize = sizeOf(other);
          if (size == 0 || otherSize == 0) continue;
          const uint64_t first = offset, last = offset + size - 1;
          const bool collides = (at <= first && first <= at + otherSize - 1) ||
                                (at <= last && last <= at + otherSize - 1);
          if (collides && interfere(func, owner(other))) {
            offset = at + otherSize;
            moved = true;
            break;
          }
        }
      }

      if (offset + size > budget) {
        if (length > 0) break;  // the block is full: close it
        err = cannotFit(name, candidate->second);
        return false;
      }
      length = std::max(length, offset + size);
      block.insert({name, static_cast<uint32_t>(offset)});
      records.erase(candidate);
      cScnMem[name] = memory;
    }

    memory->allocateActRecs(block, static_cast<uint32_t>(length));
    holesChanged(*memory);
    budgets.erase(lastBudget);
    enterBudget(budgets, *memory);
  }
  return true;
}
