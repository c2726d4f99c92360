#pragma once
// Singly linked list of fixed-size elements, kept by value inside nodes the
// list allocates. An element pointer is the address of the element bytes in
// its node and stays valid until that element is removed. Elements are
// zero-filled at creation and handled as raw bytes, so they must be
// trivially copyable.

struct listnode;

// Compares an element with a key; 0 means found.
using list_compare_fn = int (*)(const void* element, const void* key);
// Called on an element just before its node is freed.
using list_free_fn = void (*)(void* element);

struct list_t {
  int count;
  int element_size;
  listnode* first;  // null when empty
  listnode* last;   // null when empty
};

// Null when memory is short (or the size is negative).
list_t* list_create(int element_size);
// A new element after the last; null when memory is short (list unchanged).
void* list_append(list_t* list);
// A new element before the first; null when memory is short (list unchanged).
void* list_insert(list_t* list);
// A new element right after `element`; a null element inserts at the front.
// Null when memory is short or `element` is not in this list.
void* list_inject(list_t* list, void* element);
void* list_first(list_t* list);
void* list_last(list_t* list);
// The element after `element`, or null after the last.
void* list_next(void* element);
// The first element from the front for which compare(element, key) is 0.
void* list_find(list_t* list, const void* key, list_compare_fn compare);
// Removes and frees the first element, without any hook.
void list_pop(list_t* list);
// Removes and frees `element`, without any hook; nothing when it is not in the list.
void list_delete(list_t* list, void* element);
// Frees every element from the first on (hook first); the list is then empty.
void list_clear(list_t* list, list_free_fn free_hook);
// list_clear, then frees the list. A null list does nothing.
void list_free(list_t* list, list_free_fn free_hook);
