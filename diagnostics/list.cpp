/*
 * Keeps each element behind a link header in one zero-filled allocation, so an element pointer and
 * its node convert into each other by a fixed offset. The calls that add an element touch the
 * links only once its node exists, so a failed allocation changes nothing. Adding at either end
 * takes constant time, while injecting after an element or deleting one first walks from the front
 * to find it.
 */
#include "diagnostics/list.h"

#include <cstddef>
#include <cstdlib>

struct listnode {
  listnode* next;
};

namespace {

// Rounds the header up to the strictest alignment: an 8-byte header with 16-byte alignment gives
// (8 + 15) / 16 * 16 = 16.
constexpr std::size_t kElementOffset =
    (sizeof(listnode) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

void* element_of(listnode* node) {
  // Null stays null, so an empty list or the end of the chain reaches callers as a null element.
  return node ? reinterpret_cast<unsigned char*>(node) + kElementOffset : nullptr;
}

// Computes the node address only; it is never dereferenced until the node is
// found among the list's own nodes.
listnode* node_of(void* element) {
  return reinterpret_cast<listnode*>(static_cast<unsigned char*>(element) - kElementOffset);
}

listnode* new_node(const list_t* list) {
  return static_cast<listnode*>(std::calloc(1, kElementOffset + static_cast<std::size_t>(list->element_size)));
}

}  // namespace

list_t* list_create(int element_size) {
  if (element_size < 0) return nullptr;
  list_t* list = static_cast<list_t*>(std::calloc(1, sizeof(list_t)));
  if (!list) return nullptr;
  list->element_size = element_size;
  return list;
}

void* list_append(list_t* list) {
  listnode* node = new_node(list);
  if (!node) return nullptr;
  if (list->last) {
    list->last->next = node;
  } else {
    list->first = node;
  }
  list->last = node;
  ++list->count;
  return element_of(node);
}

void* list_insert(list_t* list) {
  listnode* node = new_node(list);
  if (!node) return nullptr;
  node->next = list->first;
  list->first = node;
  if (!list->last) list->last = node;
  ++list->count;
  return element_of(node);
}

void* list_inject(list_t* list, void* element) {
  if (!element) return list_insert(list);
  listnode* target = node_of(element);
  listnode* at = list->first;
  while (at && at != target) at = at->next;
  if (!at) return nullptr;
  // Allocated only after the search, so an unknown element costs no memory.
  listnode* node = new_node(list);
  if (!node) return nullptr;
  node->next = at->next;
  at->next = node;
  if (list->last == at) list->last = node;
  ++list->count;
  return element_of(node);
}

void* list_first(list_t* list) { return element_of(list->first); }

void* list_last(list_t* list) { return element_of(list->last); }

// Reads the node without a search, so the element must be non-null and not yet removed.
void* list_next(void* element) { return element_of(node_of(element)->next); }

void* list_find(list_t* list, const void* key, list_compare_fn compare) {
  for (listnode* node = list->first; node; node = node->next) {
    if (compare(element_of(node), key) == 0) return element_of(node);
  }
  return nullptr;
}

void list_pop(list_t* list) {
  listnode* node = list->first;
  if (!node) return;
  list->first = node->next;
  if (!list->first) list->last = nullptr;
  --list->count;
  std::free(node);
}

void list_delete(list_t* list, void* element) {
  if (!element) return;
  listnode* target = node_of(element);
  listnode* prev = nullptr;
  listnode* at = list->first;
  while (at && at != target) {
    prev = at;
    at = at->next;
  }
  if (!at) return;
  if (prev) {
    prev->next = at->next;
  } else {
    list->first = at->next;
  }
  // Removing the only element leaves prev null, so last becomes null together with first.
  if (list->last == at) list->last = prev;
  --list->count;
  std::free(at);
}

void list_clear(list_t* list, list_free_fn free_hook) {
  listnode* node = list->first;
  while (node) {
    // Read before the free, after which the node's link is gone.
    listnode* next = node->next;
    if (free_hook) free_hook(element_of(node));
    std::free(node);
    node = next;
  }
  list->first = nullptr;
  list->last = nullptr;
  list->count = 0;
}

void list_free(list_t* list, list_free_fn free_hook) {
  if (!list) return;
  list_clear(list, free_hook);
  std::free(list);
}
