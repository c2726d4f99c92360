/*
 * Exercises a linked list that allocates its own fixed-size, zero-filled elements and hands out
 * pointers to them for the caller to fill. The tests add elements at the front, at the back or
 * after a given element, then compare the walk from the front with the expected values. They also
 * check count and the last pointer, because a removal or insertion at either end must update these
 * along with the links.
 */
#include <gtest/gtest.h>

#include <vector>

#include "diagnostics/list.h"

namespace {

struct Item {
  int v;
  double pad;
};

std::vector<int> values(list_t* l) {
  std::vector<int> out;
  // list_next needs only the element, not the list, and returns null after the last one, which
  // ends the walk.
  for (void* e = list_first(l); e; e = list_next(e)) out.push_back(static_cast<Item*>(e)->v);
  return out;
}

// The returned pointer stays usable as a position, so tests pass it on to list_inject and
// list_delete.
Item* add_back(list_t* l, int v) {
  auto* it = static_cast<Item*>(list_append(l));
  it->v = v;
  return it;
}

TEST(List, AppendInsertInjectKeepOrderAndEnds) {
  list_t* l = list_create(sizeof(Item));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(list_first(l), nullptr);
  EXPECT_EQ(list_last(l), nullptr);
  Item* two = add_back(l, 2);
  EXPECT_EQ(two->pad, 0.0);  // zero-filled
  static_cast<Item*>(list_insert(l))->v = 1;
  Item* four = add_back(l, 4);
  // Inserts after the given element, turning 1, 2, 4 into 1, 2, 3, 4.
  static_cast<Item*>(list_inject(l, two))->v = 3;
  static_cast<Item*>(list_inject(l, four))->v = 5;  // after the last: becomes the last
  // A null position means the front, so 0 ends up before 1.
  static_cast<Item*>(list_inject(l, nullptr))->v = 0;
  EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(static_cast<Item*>(list_last(l))->v, 5);
  EXPECT_EQ(l->count, 6);
  EXPECT_EQ(list_next(list_last(l)), nullptr);
  list_free(l, nullptr);
}

TEST(List, InjectAfterAForeignElementChangesNothing) {
  list_t* a = list_create(sizeof(Item));
  list_t* b = list_create(sizeof(Item));
  add_back(a, 1);
  Item* other = add_back(b, 9);
  // The position must belong to the list it is used with; otherwise the result is null and no
  // element is added.
  EXPECT_EQ(list_inject(a, other), nullptr);
  EXPECT_EQ(values(a), (std::vector<int>{1}));
  EXPECT_EQ(a->count, 1);
  list_free(a, nullptr);
  list_free(b, nullptr);
}

TEST(List, PopOnlyElementThenAppendAgain) {
  list_t* l = list_create(sizeof(Item));
  add_back(l, 1);
  list_pop(l);
  EXPECT_EQ(l->count, 0);
  EXPECT_EQ(list_first(l), nullptr);
  EXPECT_EQ(list_last(l), nullptr);
  list_pop(l);  // nothing on an empty list
  add_back(l, 2);
  EXPECT_EQ(values(l), (std::vector<int>{2}));
  // A single element is both ends at once, so the append after emptying has to set both pointers.
  EXPECT_EQ(list_first(l), list_last(l));
  list_free(l, nullptr);
}

TEST(List, DeleteKeepsFirstAndLastRight) {
  struct Case {
    int remove;
    std::vector<int> rest;
    int last;
  };
  // Removes the first, middle and last element in turn, each from a fresh list of 1, 2, 3.
  for (const Case& c : {Case{1, {2, 3}, 3}, Case{2, {1, 3}, 3}, Case{3, {1, 2}, 2}}) {
    list_t* l = list_create(sizeof(Item));
    std::vector<Item*> items = {add_back(l, 1), add_back(l, 2), add_back(l, 3)};
    // Values start at 1 and indexes at 0, so removing value 3 picks items[2].
    list_delete(l, items[static_cast<std::size_t>(c.remove - 1)]);
    EXPECT_EQ(values(l), c.rest) << c.remove;
    EXPECT_EQ(static_cast<Item*>(list_last(l))->v, c.last) << c.remove;
    EXPECT_EQ(l->count, 2);
    add_back(l, 7);  // the last pointer must still be right
    EXPECT_EQ(values(l).back(), 7);
    list_free(l, nullptr);
  }
}

// Gets the element first and a bare int as key, not an Item. It reports only match (0) or no match
// (1), with no ordering.
int key_compare(const void* e, const void* key) {
  return static_cast<const Item*>(e)->v == *static_cast<const int*>(key) ? 0 : 1;
}

TEST(List, FindFromTheFront) {
  list_t* l = list_create(sizeof(Item));
  int key = 2;
  EXPECT_EQ(list_find(l, &key, key_compare), nullptr);
  add_back(l, 1);
  Item* first_two = add_back(l, 2);
  add_back(l, 2);
  // Two elements hold 2; the search stops at the one nearer the front.
  EXPECT_EQ(list_find(l, &key, key_compare), first_two);
  list_free(l, nullptr);
}

std::vector<int> hooked;
// Reads the element, so the list must call the hook while the element is still intact.
void record_hook(void* e) { hooked.push_back(static_cast<Item*>(e)->v); }

TEST(List, ClearCallsHookFromTheFrontAndEmpties) {
  list_t* l = list_create(sizeof(Item));
  for (int i = 1; i <= 3; ++i) add_back(l, i);
  // hooked is global, so values left by earlier use have to go before the comparison below.
  hooked.clear();
  list_clear(l, record_hook);
  EXPECT_EQ(hooked, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(l->count, 0);
  EXPECT_EQ(list_first(l), nullptr);
  add_back(l, 4);
  EXPECT_EQ(values(l), (std::vector<int>{4}));
  // Freeing also runs the hook on elements still in the list, which adds 4 after 1, 2, 3.
  list_free(l, record_hook);
  EXPECT_EQ(hooked.back(), 4);
}

}  // namespace
