/*
 * Exercises an array that owns its objects, an editable string, a tree with fixed-size keys, and a
 * positional tree whose entries move when positions are opened or closed. Objects that count
 * themselves make ownership visible, and random edits of the positional tree are compared with a
 * std::map that follows the same rules. Return value 0 means success; refused edits return 1 and
 * must leave the contents as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "util/util.h"

namespace {

// Raises the test's counter while it lives, so a leak or a double delete shows as a wrong number.
// The counter must outlive the array, which is why the test below puts the array in an inner
// block.
struct Counted : KyObject {
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  ~Counted() override { --*alive_; }
  int* alive_;
};

TEST(KyArray, OwnsItsElements) {
  int alive = 0;
  {
    KyArray array;
    // The initial size does not add elements: the count stays 0.
    ASSERT_EQ(array.setInitialSize(5), 0);
    EXPECT_EQ(array.count(), 0u);
    ASSERT_EQ(array.add(new Counted(&alive)), 0);
    ASSERT_EQ(array.addAtIndex(3, new Counted(&alive)), 0);  // slots 1 and 2 stay empty
    EXPECT_EQ(array.count(), 4u);
    EXPECT_EQ(array.getAtIndex(1), nullptr);
    EXPECT_NE(array.getAtIndex(3), nullptr);
    // The array owns the object once it is added. The pointer is kept only for comparison and
    // dangles after deleteAtIndex(0).
    KyObject* second = new Counted(&alive);
    ASSERT_EQ(array.addAtIndex(0, second), 0);  // inserting moves the others up
    EXPECT_EQ(array.getAtIndex(0), second);
    EXPECT_EQ(array.count(), 5u);
    EXPECT_EQ(alive, 3);
    array.deleteAtIndex(0);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(array.count(), 4u);
    ASSERT_EQ(array.setAtIndex(0, new Counted(&alive)), 0);  // replaces and deletes the old one
    EXPECT_EQ(alive, 2);
    array.deleteAtIndex(99);
    EXPECT_EQ(array.getAtIndex(99), nullptr);
    // Ownership returns to the caller, who must delete the object; the slot stays behind, empty.
    KyObject* taken = array.releaseAtIndex(3);
    EXPECT_EQ(array.getAtIndex(3), nullptr);
    delete taken;
    EXPECT_EQ(alive, 1);
    ASSERT_EQ(array.add(new Counted(&alive)), 0);
  }
  EXPECT_EQ(alive, 0);  // the destructor deleted what was left
}

TEST(KyString, EditsKeepTheTextTerminated) {
  KyString text;
  // 15 is the length of the text without its terminator.
  ASSERT_EQ(text.initialize("SELECT a FROM t", 15, 2), 0);
  ASSERT_EQ(text.concat(" WHERE a = 1"), 0);
  EXPECT_STREQ(text.text(), "SELECT a FROM t WHERE a = 1");
  // Replaces one byte at offset 7, the "a", with four, so the rest moves up by three and the
  // length grows from 27 to 30.
  ASSERT_EQ(text.changeBytes(7, 1, "b, c"), 0);
  EXPECT_STREQ(text.text(), "SELECT b, c FROM t WHERE a = 1");
  bool found = false;
  ASSERT_EQ(text.replaceSubString("FROM t", "FROM u", 0, &found), 0);
  EXPECT_TRUE(found);
  // Not finding the text is still a success; only the flag tells the difference.
  ASSERT_EQ(text.replaceSubString("nothing", "x", 0, &found), 0);
  EXPECT_FALSE(found);
  ASSERT_EQ(text.replaceSubString("SELECT", "x", 1, &found), 0);  // only after the start
  EXPECT_FALSE(found);
  EXPECT_STREQ(text.text(), "SELECT b, c FROM u WHERE a = 1");

  // Kept to show that the error number below comes from the refused edit and is not a leftover.
  const uint16_t before = KyErrorKeeper::getLastErrorNumber();
  // Offset 29 plus 5 bytes reaches 34, beyond the length of 30.
  EXPECT_EQ(text.changeBytes(29, 5, "x"), 1);  // past the end: refused, text unchanged
  EXPECT_EQ(KyErrorKeeper::getLastErrorNumber(), kUtlBadArgument);
  EXPECT_NE(before, KyErrorKeeper::getLastErrorNumber());
  EXPECT_STREQ(text.text(), "SELECT b, c FROM u WHERE a = 1");
  text.unInitialize();
  EXPECT_EQ(text.length(), 0u);
  EXPECT_STREQ(text.text(), "");
}

uint32_t key32(uint32_t value) { return value; }

TEST(KyTree, FixedSizeKeysAndData) {
  KyTree tree(4, 8);
  const uint32_t keys[] = {300, 2, 70000, 1};
  for (uint32_t key : keys) {
    // The tree must copy key and data, because both locals are gone after each pass.
    const uint64_t data = key * 10ull;
    ASSERT_EQ(tree.add(&key, &data), 0) << key;
  }
  uint32_t dup = 2;
  // The refused duplicate leaves the stored value alone, so key 2 still reads 20 below.
  EXPECT_EQ(tree.add(&dup, nullptr), 1);
  uint32_t missing = 5;
  EXPECT_EQ(tree.getData(&missing), nullptr);
  uint64_t data = 0;
  std::memcpy(&data, tree.getData(&dup), 8);
  EXPECT_EQ(data, 20u);

  // Numeric order, not byte order of the little-endian keys.
  uint32_t key = 0;
  std::vector<uint32_t> order;
  // The same variable is input and output: getNext reads the current key from it and then stores
  // the next one there.
  for (void* at = tree.getFirst(&key); at != nullptr; at = tree.getNext(&key, &key))
    order.push_back(key);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 300, 70000}));
  ASSERT_NE(tree.getLast(&key), nullptr);
  EXPECT_EQ(key, 70000u);
  // 299 is not in the tree, so the search settles on the nearest lower key, 2. Nothing lies below
  // 0, so that probe finds nothing.
  uint32_t probe = 299;
  ASSERT_NE(tree.treeSearch(&probe, &key), nullptr);
  EXPECT_EQ(key, 2u);
  probe = 0;
  EXPECT_EQ(tree.treeSearch(&probe, &key), nullptr);
  // 300 is itself a key, yet getPrevious steps past it to 2.
  probe = 300;
  ASSERT_NE(tree.getPrevious(&probe, &key), nullptr);
  EXPECT_EQ(key, 2u);

  uint32_t from = 300, to = 3;
  // The data moves with the key: 3000 was stored under 300 and is read back under 3.
  ASSERT_EQ(tree.changeKey(&from, &to), 0);
  EXPECT_EQ(tree.getData(&from), nullptr);
  std::memcpy(&data, tree.getData(&to), 8);
  EXPECT_EQ(data, 3000u);
  uint32_t taken = 1;
  EXPECT_EQ(tree.changeKey(&to, &taken), 1);  // the new key is in use: nothing moves
  EXPECT_NE(tree.getData(&to), nullptr);
  const uint64_t fresh = 7;
  ASSERT_EQ(tree.changeData(&to, &fresh), 0);
  std::memcpy(&data, tree.getData(&to), 8);
  EXPECT_EQ(data, 7u);
  EXPECT_EQ(tree.changeData(&missing, &fresh), 1);
  ASSERT_EQ(tree.deleteKeyAndData(&to), 0);
  EXPECT_EQ(tree.deleteKeyAndData(&to), 1);
  // Four keys were added and one deleted; changing a key does not alter the count.
  EXPECT_EQ(tree.count(), 3u);
  (void)key32;
}

// The positional tree against a plain model: a vector of slots, where an entry is an optional
// value and opening or closing a position inserts or erases a slot.
TEST(KyPTree, EntriesMoveWithTheirRowsUnderRandomEdits) {
  KyPTree tree(4);
  std::map<uint32_t, uint32_t> model;
  // The fixed seed repeats the same edits on every run, so a failing step can be reproduced.
  std::mt19937 random(12345);
  // Renumbers the model's entries at or after `from`. It builds a new map because map keys cannot
  // be changed in place. With delta -1 the unsigned sum wraps to key - 1, and callers pass a
  // `from` of at least 1 then, so no key drops below 0.
  auto shift = [&](uint32_t from, int delta) {
    std::map<uint32_t, uint32_t> moved;
    for (auto [key, value] : model) moved[key >= from ? key + delta : key] = value;
    model.swap(moved);
  };
  for (int step = 0; step < 3000; ++step) {
    const uint32_t position = random() % 60;
    const uint32_t value = random();
    switch (random() % 4) {
      case 0:
        ASSERT_EQ(tree.addAtPos(position, &value), 0);
        // Shifting first frees the position: the old entry at 5 goes to 6 before the new one is
        // stored at 5.
        shift(position, 1);
        model[position] = value;
        break;
      case 1:
        ASSERT_EQ(tree.addHoleAtPos(position), 0);
        shift(position, 1);
        break;
      case 2:
        tree.deleteKeyAtPos(position);
        // The entry has to go before the shift, which brings the one from position + 1 here. On an
        // empty position the deletion only closes the gap.
        model.erase(position);
        shift(position + 1, -1);
        break;
      default:
        if (model.count(position) != 0) {
          ASSERT_EQ(tree.changeData(&position, &value), 0);
          model[position] = value;
        }
    }
    // Only entries count; opened holes do not.
    ASSERT_EQ(tree.count(), model.size()) << "step " << step;
  }
  uint32_t position = 0;
  auto expected = model.begin();
  for (void* data = tree.first(&position); data != nullptr; data = tree.next(position, &position)) {
    // Stops the test before the end iterator would be dereferenced when the tree holds too many
    // entries.
    ASSERT_NE(expected, model.end());
    EXPECT_EQ(position, expected->first);
    uint32_t value = 0;
    std::memcpy(&value, data, 4);
    EXPECT_EQ(value, expected->second) << "at " << position;
    ++expected;
  }
  EXPECT_EQ(expected, model.end());
}

TEST(KyPTree, NearestEntryBefore) {
  KyPTree tree(4);
  const uint32_t ten = 10, twenty = 20;
  ASSERT_EQ(tree.addAtPos(10, &ten), 0);
  ASSERT_EQ(tree.addAtPos(20, &twenty), 0);
  uint32_t found = 0;
  EXPECT_EQ(tree.atOrBefore(9, &found), nullptr);
  ASSERT_NE(tree.atOrBefore(15, &found), nullptr);
  EXPECT_EQ(found, 10u);
  ASSERT_NE(tree.atOrBefore(20, &found), nullptr);
  EXPECT_EQ(found, 20u);
  // The hole at 12 moves the entry at 20 to 21, and deleting position 10 below brings it back to
  // 20.
  ASSERT_EQ(tree.addHoleAtPos(12), 0);  // only the entry after the hole moves
  EXPECT_NE(tree.getAt(10), nullptr);
  EXPECT_NE(tree.getAt(21), nullptr);
  tree.deleteKeyAtPos(10);
  EXPECT_EQ(tree.getAt(10), nullptr);
  EXPECT_NE(tree.getAt(20), nullptr);
  ASSERT_NE(tree.last(&found), nullptr);
  EXPECT_EQ(found, 20u);
}

}  // namespace
