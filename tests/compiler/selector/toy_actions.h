#pragma once
// Actions of the toy grammar: they compute the tree's value in the frames'
// ICNST words, so that a test can see which rules ran and in which order.

#include "compiler/selector/engine.h"
#include "toy_node.h"

namespace toy {

// A small memory that addresses index; stores write it.
extern int memory[16];
// What the actions saw of their own frame when they started.
extern int seen_spare;
extern int seen_destination;

void take_value(brg_node* p);
void load_constant(brg_node* p);
void take_address(brg_node* p);
void copy_kid(brg_node* p);
void load_memory(brg_node* p);
void add(brg_node* p);
void negate(brg_node* p);
void mark_first_kid(brg_node* p);
void pass_destination(brg_node* p);
void store(brg_node* p);

}  // namespace toy
