/*
 * Evaluates a tree in attribute frames: value actions take results from the kids' frames into
 * their own, mark_first_kid and pass_destination write into a kid's frame instead, and store puts
 * a value into the shared memory array.
 */
#include "toy_actions.h"

#include <cstdio>
#include <cstdlib>

namespace toy {

int memory[16];
int seen_spare;
int seen_destination;
std::vector<std::string> action_log;

void fatal(const char*, const char* format, int value) {
  std::printf(format, value);
  std::fflush(stdout);
  std::exit(1);
}

void log_action(int group, int rule) {
  action_log.push_back("g" + std::to_string(group) + " " + std::to_string(rule));
}

void take_value(brg_node* p) {
  brg_frame().ICNST = p->value;
  brg_frame().ilist = nullptr;
}

void load_constant(brg_node*) {
  // Must come before the copy below, which replaces the whole frame, spare included.
  seen_spare = brg_frame().spare;
  brg_frame() = brg_kid(0);
}

void take_address(brg_node* p) {
  brg_frame().loc_sym = nullptr;
  brg_frame().loc_offset = p->value;
  brg_frame().ilist = nullptr;
}

void copy_kid(brg_node*) { brg_frame() = brg_kid(0); }

void load_memory(brg_node*) {
  // The mask wraps the address into the 16 words, so offset 17 reads memory[1].
  brg_frame().ICNST = memory[brg_kid(0).loc_offset & 15];
  brg_frame().ilist = nullptr;
}

void add(brg_node*) {
  seen_destination = brg_frame().loc_offset;
  brg_frame().ICNST = brg_kid(0).ICNST + brg_kid(1).ICNST;
  brg_frame().ilist = nullptr;
}

void negate(brg_node*) {
  brg_frame().ICNST = -brg_kid(0).ICNST;
  brg_frame().ilist = nullptr;
}

void mark_first_kid(brg_node*) { brg_kid(0).spare = 77; }

void pass_destination(brg_node*) { brg_kid(1).loc_offset = brg_kid(0).loc_offset; }

void store(brg_node*) {
  memory[brg_kid(0).loc_offset & 15] = brg_kid(1).ICNST;
  brg_frame().ilist = nullptr;
}

}  // namespace toy
