// Header definitions: list editing, lookups, unique ids and tags, the
// standard "vexo-jk" fit layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model_test_util.h"
#include "model/model_internal.h"

namespace {

// Checks the records that describe the fields of a data block and the lists a header keeps of
// them. Records are built from an id and a tag, inserted by value into a heap list whose pointer
// and count the calls update together, and then looked up, compared or deleted. The edit calls
// return 0 on success and 1 when refused; the lookups return an index or -1. The last tests follow
// the link from a fit result through its id to a definition in the header, which decides whether
// the jk layout applies.
array_hdef_t make_def(int id, const char *tag) {
  array_hdef_t d;
  vexo_init_array_hdef(&d);
  d.id = id;
  std::strcpy(d.tag, tag);
  return d;
}

// A definition list that frees itself.
struct DefList {
  array_hdef_t *list = nullptr;
  int n = 0;
  DefList() = default;
  DefList(std::initializer_list<std::pair<int, const char *>> defs) {
    for (const auto &[id, tag] : defs) {
      array_hdef_t d = make_def(id, tag);
      // Inserting at position n appends, so the list keeps the order of the initialiser.
      vexo_add_array_hdef(&list, &n, &d, n);
    }
  }
  // The list may be null here, either unused or deleted down to nothing, and free accepts that.
  ~DefList() { std::free(list); }
};

TEST(DefinitionRecord, InitAndCompare) {
  array_hdef_t a, b;
  // Filling the record with letters first makes any byte the initialiser skips visible; the last
  // entry of each table is checked for that reason.
  std::memset(&a, 'x', sizeof a);
  vexo_init_array_hdef(&a);
  EXPECT_EQ(a.id, -1);
  EXPECT_STREQ(a.tag, "unknown");
  EXPECT_EQ(a.words[999][0], '\0');
  EXPECT_EQ(a.pars[999][0], '\0');
  vexo_init_array_hdef(&b);
  EXPECT_EQ(vexo_comp_array_hdef(&a, &b), 0);

  // Words beyond nwords are not compared.
  std::strcpy(b.words[3], "extra");
  // With two words in use, the difference in word 3 does not count, while the one in word 1 does.
  a.nwords = b.nwords = 2;
  EXPECT_EQ(vexo_comp_array_hdef(&a, &b), 0);
  std::strcpy(b.words[1], "w");
  EXPECT_EQ(vexo_comp_array_hdef(&a, &b), 1);
  vexo_clear_array_hdef(&b);
  b.npars = 1;
  a.npars = 1;
  std::strcpy(a.pars[0], "p");
  EXPECT_EQ(vexo_comp_array_hdef(&a, &b), 1);
}

// The index found is also the place of the value in a result block, so chi2, the eighth word,
// gives 7. Only whole words match: "rchi" is merely the start of "rchi2".
TEST(DefinitionRecord, TokenLookup) {
  array_hdef_t d;
  vexo_jk_to_fitdef(&d, 4);
  EXPECT_EQ(d.id, 4);
  EXPECT_EQ(vexo_token_in_hdef(&d, "id"), 0);
  EXPECT_EQ(vexo_token_in_hdef(&d, "chi2"), 7);
  EXPECT_EQ(vexo_token_in_hdef(&d, "rchi"), -1);
  EXPECT_EQ(vexo_token_in_hdef(&d, "nope"), -1);
  // A word filling all 64 bytes without terminator is still compared safely.
  std::memset(d.words[1], 'a', sizeof d.words[1]);
  // The stored word has 64 letters and the token 63. A comparison that stopped after 63 would
  // report index 1.
  EXPECT_EQ(vexo_token_in_hdef(&d, std::string(63, 'a').c_str()), -1);
}

TEST(DefinitionList, InsertPositions) {
  // Empty braces pick the default constructor, not the list one, so this starts with a null list.
  DefList l{};
  array_hdef_t nd = make_def(9, "new");
  // Positions run from 0 to n, both included. In an empty list 1 is already too far, and a refused
  // call must leave the count alone.
  EXPECT_EQ(vexo_add_array_hdef(&l.list, &l.n, &nd, 1), 1);
  EXPECT_EQ(l.n, 0);
  EXPECT_EQ(vexo_add_array_hdef(&l.list, &l.n, &nd, 0), 0);
  EXPECT_EQ(l.n, 1);

  DefList two{{0, "a"}, {1, "b"}};
  EXPECT_EQ(vexo_add_array_hdef(&two.list, &two.n, &nd, 0), 0);
  ASSERT_EQ(two.n, 3);
  EXPECT_STREQ(two.list[0].tag, "new");
  EXPECT_STREQ(two.list[1].tag, "a");
  EXPECT_STREQ(two.list[2].tag, "b");
  EXPECT_EQ(vexo_add_array_hdef(&two.list, &two.n, &nd, -1), 1);
  EXPECT_EQ(vexo_add_array_hdef(&two.list, &two.n, nullptr, 0), 1);
  // A separate count is used so that the real one stays right for the calls that follow.
  int neg = -1;
  EXPECT_EQ(vexo_add_array_hdef(&two.list, &neg, &nd, 0), 1);

  // Inserting a definition of the list itself copies it before it moves.
  EXPECT_EQ(vexo_add_array_hdef(&two.list, &two.n, &two.list[2], 0), 0);
  EXPECT_STREQ(two.list[0].tag, "b");
  EXPECT_EQ(two.n, 4);
}

// Positions run from 0 to n - 1 here, one fewer than for inserting, so 3 is refused for three
// entries. Removing the middle one closes the gap and "c" moves to index 1. The last deletion must
// also set the pointer to null, or the destructor would free the list again.
TEST(DefinitionList, DeleteDownToEmpty) {
  DefList l{{0, "a"}, {1, "b"}, {2, "c"}};
  EXPECT_EQ(vexo_del_array_hdef(&l.list, &l.n, 3), 1);
  EXPECT_EQ(vexo_del_array_hdef(&l.list, &l.n, 1), 0);
  ASSERT_EQ(l.n, 2);
  EXPECT_STREQ(l.list[1].tag, "c");
  EXPECT_EQ(vexo_del_array_hdef(&l.list, &l.n, 0), 0);
  EXPECT_EQ(vexo_del_array_hdef(&l.list, &l.n, 0), 0);
  EXPECT_EQ(l.n, 0);
  EXPECT_EQ(l.list, nullptr);
  EXPECT_EQ(vexo_del_array_hdef(&l.list, &l.n, 0), 1);
}

// Tags are compared in full and by case, and among duplicates the first index is returned: both
// "fit" entries give 0.
TEST(DefinitionList, Lookups) {
  DefList l{{5, "fit"}, {7, "Fit"}, {5, "fit"}};
  EXPECT_EQ(vexo_get_hdef_tag(l.list, l.n, "fit"), 0);
  EXPECT_EQ(vexo_get_hdef_tag(l.list, l.n, "Fit"), 1);
  EXPECT_EQ(vexo_get_hdef_tag(l.list, l.n, "FIT"), -1);
  EXPECT_EQ(vexo_get_hdef_id(l.list, l.n, 7), 1);
  EXPECT_EQ(vexo_get_hdef_id(l.list, l.n, 6), -1);
  EXPECT_EQ(vexo::detail::vexo_exists_hdef_tag(l.list, l.n, "Fit"), 1);
  EXPECT_EQ(vexo::detail::vexo_exists_hdef_tag(l.list, l.n, "fi"), 0);
  EXPECT_EQ(vexo_get_hdef_tag(nullptr, 0, "fit"), -1);
}

// The result is not simply the lowest free id, since {2, 3} gives 4 although 0 is free. Counting
// up from the list length until an id is free fits every row: {2, 3} tries 2, 3, 4, and {3, 1}
// stops at 2 at once.
TEST(DefinitionList, UniqueIds) {
  struct Case {
    std::vector<int> ids;
    int expect;
  } cases[] = {{{}, 0}, {{2, 3}, 4}, {{0, 1}, 2}, {{3, 1}, 2}, {{2, 2, 4}, 3}};
  for (const Case &c : cases) {
    DefList l{};
    for (int id : c.ids) {
      array_hdef_t d = make_def(id, "t");
      vexo_add_array_hdef(&l.list, &l.n, &d, l.n);
    }
    EXPECT_EQ(vexo_unique_hdef_id(l.list, l.n), c.expect) << "list of " << c.ids.size();
  }
}

// A free root is used unchanged; otherwise numbers from 1 are appended to it. With "fit" and
// "fit1" taken, "fit" becomes "fit2", and "fit1" becomes "fit11" rather than counting on to
// "fit2".
TEST(DefinitionList, UniqueTags) {
  DefList l{{0, "fit"}, {1, "fit1"}};
  char tag[64];
  struct Case {
    const char *root;
    const char *expect;
  } cases[] = {{"fit", "fit2"}, {"trig", "trig"}, {"fit1", "fit11"}, {"", ""}};
  for (const Case &c : cases) {
    EXPECT_EQ(vexo_unique_hdef_tag(tag, l.list, l.n, c.root), 0);
    EXPECT_STREQ(tag, c.expect) << c.root;
  }

  // A root that fills a whole tag: the number replaces its end, and the
  // search ends (a cut-off number would repeat the root forever).
  std::string root(63, 'r');
  DefList full{};
  array_hdef_t d = make_def(0, root.c_str());
  vexo_add_array_hdef(&full.list, &full.n, &d, 0);
  vexo_unique_hdef_tag(tag, full.list, full.n, root.c_str());
  // A tag has room for 63 characters, so one letter gives way to the digit.
  EXPECT_EQ(std::string(tag), std::string(62, 'r') + "1");

  // The tag buffer may be the root itself.
  std::strcpy(tag, "fit");
  vexo_unique_hdef_tag(tag, l.list, l.n, tag);
  // The root must be kept aside before the buffer is written. Otherwise the rejected try "fit1"
  // could become the root of the next one.
  EXPECT_STREQ(tag, "fit2");
}

TEST(JkLayout, ConstantDefinition) {
  EXPECT_EQ(vexo_jk_fit_def.id, 0);
  EXPECT_STREQ(vexo_jk_fit_def.tag, "vexo-jk");
  EXPECT_EQ(vexo_jk_fit_def.nwords, 8);
  EXPECT_EQ(vexo_jk_fit_def.npars, 0);
  // The order is part of the layout, because values in a result block are found by position alone.
  const char *words[] = {"id", "rchi2", "prob", "sigth", "covmin", "covmax", "cutflag", "chi2"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(vexo_jk_fit_def.words[i], words[i]);
}

TEST(JkLayout, Recognition) {
  Header ar;
  // This tag begins with the jk tag, so a comparison of the first letters only would accept it.
  array_hdef_t other = make_def(0, "vexo-jk2");
  array_hdef_t jk;
  vexo_jk_to_fitdef(&jk, 1);
  vexo_array_add_fit_def(ar.get(), &other, 0);
  vexo_array_add_fit_def(ar.get(), &jk, 1);
  // Indices on either side of the list, 2 and -1, must answer no instead of reading outside it.
  EXPECT_EQ(vexo_is_fitdef_jk(ar.get(), 0), 0);
  EXPECT_EQ(vexo_is_fitdef_jk(ar.get(), 1), 1);
  EXPECT_EQ(vexo_is_fitdef_jk(ar.get(), 2), 0);
  EXPECT_EQ(vexo_is_fitdef_jk(ar.get(), -1), 0);

  mevt_special_t r;
  vexo_init_fit_jk(&r, 1);
  EXPECT_EQ(r.nval, 8);
  EXPECT_FLOAT_EQ(r.val[7], -1.0f);
  EXPECT_EQ(vexo_is_this_jk(&jk, &r), 1);
  EXPECT_EQ(vexo_is_this_jk(&other, &r), 0);
  // A matching definition is not enough: the block must also carry exactly the eight values. The
  // count is put back afterwards because the same block is added to the event below.
  r.nval = 7;
  EXPECT_EQ(vexo_is_this_jk(&jk, &r), 0);
  r.nval = 8;

  Event ev;
  mtrack t;
  vexo_init_mtrack(&t);
  // One block is reused with ids 1, 0 and 5, which works because each add stores a copy. The id
  // leads fit 0 to the jk definition, fit 1 to the other tag, and fit 2 to nothing.
  vexo_add_fit(ev.get(), &t, &r, 0);
  r.id = 0;
  vexo_add_fit(ev.get(), &t, &r, 1);
  r.id = 5;
  vexo_add_fit(ev.get(), &t, &r, 2);
  EXPECT_EQ(vexo_is_fresult_jk(ar.get(), ev.get(), 0), 1);
  EXPECT_EQ(vexo_is_fresult_jk(ar.get(), ev.get(), 1), 0);  // definition not jk
  EXPECT_EQ(vexo_is_fresult_jk(ar.get(), ev.get(), 2), 0);  // definition out of list
  EXPECT_EQ(vexo_is_fresult_jk(ar.get(), ev.get(), 3), 0);  // no such fit
}

}  // namespace
