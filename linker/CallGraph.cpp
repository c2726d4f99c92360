// The call graph of the linked program, built when some function keeps its
// locals in an activation-record section (the "overlay" storage class).
// Activation records of two functions may share bytes only when the two can
// never be active at the same time; the interference graph says which can.
//
// A function is known by the address of its definition symbol record. Its
// first auxiliary entry names its activation-record section (0 for none);
// each further entry names a function it calls directly (by symbol index in
// the same file; all ones for a call through a pointer), or marks the
// function itself as an interrupt function (1 low, 2 high priority).
//
// Every fault found here ends the program: the reporter prints it and the
// link stops with status 1.

#include <vector>

#include "linker/Linker.h"
#include "objfile/UtError.h"

namespace {

[[noreturn]] void fatal(const char* step, const std::string& message) {
  Error::report(Error::error, step, message, true);
  Error::terminate(1);  // not reached: a fatal report ends the program
}

// Calls fn(coff, index, symbol) for every function definition of every
// input, in input order and symbol-table order.
template <class Fn>
void forEachFunction(const std::vector<std::unique_ptr<Coff>>& inputs, Fn fn) {
  for (const auto& coffPtr : inputs) {
    const Coff& coff = *coffPtr;
    for (size_t i = 0; i < coff.cSymTbl.size();) {
      const syment sym = coff.cSymTbl[i].as<syment>();
      if (isFcn(sym) && !Coff::isExtReference(sym)) fn(coff, i, sym);
      i += 1 + sym.n_numaux;
    }
  }
}

// The activation-record section number of the function at `index`; 0 when
// it has none, or no auxiliary entry to say so.
int16_t actScnNum(const Coff& coff, size_t index, const syment& sym) {
  if (sym.n_numaux == 0 || index + 1 >= coff.cSymTbl.size()) return 0;
  return coff.cSymTbl[index + 1].as<aux_fcn>().x_actscnum;
}

// The call entries of the function at `index`: its auxiliary entries after
// the first, as far as the table holds them.
std::vector<aux_fcn_calls> callEntries(const Coff& coff, size_t index, const syment& sym) {
  std::vector<aux_fcn_calls> calls;
  for (size_t j = 2; j <= sym.n_numaux && index + j < coff.cSymTbl.size(); ++j)
    calls.push_back(coff.cSymTbl[index + j].as<aux_fcn_calls>());
  return calls;
}

bool namesSymbol(const Coff& coff, uint32_t index) {
  if (index >= coff.cSymTbl.size()) return false;
  return index >= coff.cAuxKinds.size() || coff.cAuxKinds[index] == AUX_NONE;
}

}  // namespace

bool Linker::actRecScnExists() const {
  bool found = false;
  forEachFunction(cCoff, [&](const Coff& coff, size_t i, const syment& sym) {
    if (actScnNum(coff, i, sym) != 0) found = true;
  });
  return found;
}

void Linker::buildCallGraph() {
  bool pointerCall = false;
  forEachFunction(cCoff, [&](const Coff& coff, size_t i, const syment& sym) {
    Func func;
    func.cSym = &coff.cSymTbl[i];
    func.cName = Coff::getName(sym, coff.cStrTbl);
    func.cHasActRec = actScnNum(coff, i, sym) != 0;
    for (const aux_fcn_calls& call : callEntries(coff, i, sym)) {
      if (call.x_is_interrupt != 0) {
        func.cInterrupt = call.x_is_interrupt;
        continue;
      }
      if (call.x_calleendx == NO_CALLEE) {
        pointerCall = true;
        continue;
      }
      if (!namesSymbol(coff, call.x_calleendx))
        fatal("Linker::buildCallGraph()",
              "function '" + func.cName + "' of file '" + coff.cName + "' calls symbol index " +
                  std::to_string(call.x_calleendx) + ", which names no symbol of the file.");
      const SymEntry* callee = &coff.cSymTbl[call.x_calleendx];
      if (Coff::isExtReference(callee->as<syment>())) {
        // A reference that no definition binds adds no edge.
        auto def = cExtRefDef.find(callee);
        if (def == cExtRefDef.end()) continue;
        callee = def->second;
      }
      cCallGraph[func.cSym].insert(callee);
    }
    cFuncs.push_back(func);
  });

  // The first definition named "main" is the root, static ones included.
  const Func* root = nullptr;
  for (const Func& func : cFuncs) {
    if (func.cName == "main") {
      root = &func;
      break;
    }
  }
  if (!root) fatal("Linker::buildCallGraph()", "unable to resolve symbol 'main'");

  // A low-priority interrupt function may interrupt anything the main
  // program runs; a high-priority one anything the main program or a
  // low-priority interrupt function runs. The edges go from every function
  // that may be interrupted to the interrupt function, and the propagation
  // follows only the direct calls, never an interrupt edge.
  std::vector<const SymEntry*> low, high;
  for (const Func& func : cFuncs) {
    if (func.cInterrupt == 1) low.push_back(func.cSym);
    if (func.cInterrupt == 2) high.push_back(func.cSym);
  }
  const CallGraph snapshot = cCallGraph;
  for (const SymEntry* l : low) {
    std::set<const SymEntry*> visited;
    propagateInterruptCalls(visited, snapshot, root->cSym, l);
  }
  for (const SymEntry* h : high) {
    std::set<const SymEntry*> visited;
    propagateInterruptCalls(visited, snapshot, root->cSym, h);
    for (const SymEntry* l : low) {
      std::set<const SymEntry*> fromLow;
      propagateInterruptCalls(fromLow, snapshot, l, h);
    }
  }

  if (pointerCall)
    fatal("Linker::buildCallGraph()",
          "higher order function calls not supported yet in the presence of the overlay storage "
          "class");
}

// Walks the snapshot with a work list rather than by recursion, so a long
// call chain in the input cannot exhaust the stack.
void Linker::propagateInterruptCalls(std::set<const SymEntry*>& visited, const CallGraph& snapshot,
                                     const SymEntry* from, const SymEntry* isr) {
  std::vector<const SymEntry*> pending{from};
  while (!pending.empty()) {
    const SymEntry* f = pending.back();
    pending.pop_back();
    if (!visited.insert(f).second) continue;
    cCallGraph[f].insert(isr);
    auto calls = snapshot.find(f);
    if (calls == snapshot.end()) continue;
    for (auto g = calls->second.rbegin(); g != calls->second.rend(); ++g)
      if (!visited.count(*g)) pending.push_back(*g);
  }
}

// The transitive closure of the call graph: each function's entry holds
// every function reachable from it by one or more edges, so it holds the
// function itself exactly when the function lies on a cycle.
void Linker::buildInterferenceGraph() {
  std::vector<const SymEntry*> nodes;
  for (const Func& func : cFuncs) nodes.push_back(func.cSym);
  for (const auto& [f, calls] : cCallGraph) {
    nodes.push_back(f);
    nodes.insert(nodes.end(), calls.begin(), calls.end());
  }
  for (const SymEntry* f : nodes) {
    if (cInterferenceGraph.count(f)) continue;
    std::set<const SymEntry*>& reached = cInterferenceGraph[f];
    std::vector<const SymEntry*> pending;
    auto follow = [&](const SymEntry* g) {
      auto calls = cCallGraph.find(g);
      if (calls == cCallGraph.end()) return;
      for (const SymEntry* h : calls->second)
        if (reached.insert(h).second) pending.push_back(h);
    };
    follow(f);
    while (!pending.empty()) {
      const SymEntry* g = pending.back();
      pending.pop_back();
      follow(g);
    }
  }

  for (const Func& func : cFuncs) {
    if (func.cHasActRec && cInterferenceGraph[func.cSym].count(func.cSym))
      fatal("Linker::buildInterferenceGraph()",
            "Recursion not supported for functions with locals of \"overlay\" storage class: " +
                func.cName);
  }
  cFuncs.clear();
  cCallGraph.clear();
}

void Linker::buildScnActivationRecordMap() {
  forEachFunction(cCoff, [&](const Coff& coff, size_t i, const syment& sym) {
    const int16_t number = actScnNum(coff, i, sym);
    if (number == 0) return;
    const std::string funcName = Coff::getName(sym, coff.cStrTbl);
    auto section = coff.cScnNum.find(number);
    if (section == coff.cScnNum.end())
      fatal("Linker::buildScnActivationRecordMap()",
            "function '" + funcName + "' of file '" + coff.cName + "' names section number " +
                std::to_string(number) +
                " for its activation record, which the file does not have.");
    auto type = cScnType.find(section->second);
    if (type == cScnType.end() || type->second != Coff::actrec)
      fatal("Linker::buildScnActivationRecordMap()",
            "function '" + funcName + "' of file '" + coff.cName + "' names section '" +
                section->second +
                "' for its activation record, which is not an activation-record section.");
    // A section named by two definitions belongs to the one found last.
    cScnActivationRecordMap[section->second] = &coff.cSymTbl[i];
  });
}

bool Linker::interfere(const SymEntry* f, const SymEntry* g) const {
  auto reachedFromF = cInterferenceGraph.find(f);
  if (reachedFromF != cInterferenceGraph.end() && reachedFromF->second.count(g)) return true;
  auto reachedFromG = cInterferenceGraph.find(g);
  return reachedFromG != cInterferenceGraph.end() && reachedFromG->second.count(f);
}
