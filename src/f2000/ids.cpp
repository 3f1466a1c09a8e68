// Identifier tables of F2000 names: module types, detectors, particles,
// orientations and parameter words, and the lookups in both directions.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "f2000/fields_internal.h"

extern "C" {

// Searches take the first matching row, so order matters: "q370" and "std" both read as 0, but 0
// is written as "q370". Ids stay below 100 because they fill the two lowest decimal digits of a
// type code.
const vexo_idtable_t vexo_pmt_idtable[] = {
    {0, "q370"}, {10, "xp2600"}, {20, "r2018"}, {21, "r5212"}, {30, "emi"}, {0, "std"},
    {-1, nullptr}};

const vexo_idtable_t vexo_sphere_idtable[] = {
    {0, "russ"}, {1, "naut"}, {2, "bent"}, {3, "bill"}, {0, "std"}, {-1, nullptr}};

// "std" reads as 3 here, not 0 as in the other two tables, and 3 is written as "qt", whose row
// comes first.
const vexo_idtable_t vexo_datatrans_idtable[] = {
    {0, "coax"}, {1, "tp"}, {2, "opt"}, {3, "qt"}, {4, "tot"}, {10, "dig"}, {3, "std"},
    {-1, nullptr}};

// Names must be lower case, since the lookup lowers its input first. Where an id repeats, its
// first row is the spelling written and later rows are only read. Row 0 is also the answer for
// unlisted ids.
const vexo_idtable_t vexo_detector_idtable[] = {
    {0, "unknown"},
    {MORVEL, "morvel"},
    {STG_96, "morvel-stg96"},
    {STG_36, "morvel-stg36"},
    {STG_36s, "morvel-stg36b"},
    {STG_36s, "morvel-stg36'"},
    {STG_72, "morvel-stg72"},
    {STG_144, "morvel-stg144"},
    {STG_192, "morvel-stg192"},
    {STG_200, "morvel-stg200"},
    {OVANTA, "ovanta"},
    {OVANTA_A, "ovanta-a"},
    {OVANTA_B_4, "ovanta-b-4"},
    {OVANTA_B_10, "ovanta-b-10"},
    {OVANTA_B_11, "ovanta-b-11"},
    {OVANTA_B_13, "ovanta-b-13"},
    {OVANTA_II, "ovanta-ii-20"},
    {OVANTA_II, "ovanta-ii"},
    {OVANTA_KM3, "kalvost"},
    {OVANTA_KM3, "ovanta-km3"},
    {OVANTA, "neutrino_telescope"},
    {FENNIC, "fennic"},
    {-1, nullptr}};

// "?" stands for both 0 and -1: reading it gives 0 because that row comes first, while writing -1
// still finds "?". Likewise "mu" reads as 5, which is written "mu+".
const vexo_idtable_t vexo_particle_idtable[] = {
    {0, "?"},          {0, "unkwn"},     {0, "unknown"},    {-1, "?"},        {5, "mu+"},
    {6, "mu-"},        {5, "mu"},        {1001, "brems"},   {1001, "brehm"},  {1002, "delta"},
    {1003, "epair"},   {1005, "mupair"}, {1004, "munu"},    {1004, "nucle"},  {1006, "hadr"},
    {1, "gamma"},      {2, "e+"},        {3, "e-"},         {4, "nu"},        {202, "nu_mu"},
    {205, "~nu_mu"},   {201, "nu_e"},    {204, "~nu_e"},    {203, "nu_tau"},  {206, "~nu_tau"},
    {7, "pi0"},        {8, "pi+"},       {9, "pi-"},        {14, "p+"},       {15, "p-"},
    {2100, "flaser"},  {2101, "n2laser"}, {2201, "yaglaser"}, {0, "unkwn"},   {0, "unknown"},
    {0, "?"},          {-1, nullptr}};

// The first row of each range gives the text written ("hr", "up", "dn"); the other spellings serve
// reading only.
const vexo_updown_t vexo_updown_table[] = {
    {"hr", 0.0f, 0.5f, -0.5f},   {"HR", 0.0f, 0.5f, -0.5f},   {"Hr", 0.0f, 0.5f, -0.5f},
    {"up", 1.0f, 1.1f, 0.5f},    {"UP", 1.0f, 1.1f, 0.5f},    {"Up", 1.0f, 1.1f, 0.5f},
    {"dn", -1.0f, -0.5f, -1.1f}, {"DN", -1.0f, -0.5f, -1.1f}, {"Dn", -1.0f, -0.5f, -1.1f},
    {"down", -1.0f, -0.5f, -1.1f}, {"DOWN", -1.0f, -0.5f, -1.1f}, {"Down", -1.0f, -0.5f, -1.1f},
    {nullptr, 0.0f, 0.0f, 0.0f}};

// The last row has the same numbers as "no", so only its null text marks the end.
const vexo_sp_f_t vexo_sp_ftable[] = {
    {1, 1.0, "yes"},  {0, 0.0, "no"},  {1, 1.0, "true"}, {0, 0.0, "false"},
    {-1, -1.0, "nan"}, {-1, -1.0, "na"}, {0, 0.0, nullptr}};

}  // extern "C"

namespace {

// Stops at the null name, not at id -1, which the particle table uses for a real row. Returns
// nullptr for an unlisted id, and each caller picks its own fallback.
const char *name_of(const vexo_idtable_t *t, int id) {
  for (; t->name != nullptr; ++t) {
    if (t->id == id) return t->name;
  }
  return nullptr;
}

// The id of the first row with that name; *found tells whether there was
// one (ids alone cannot: -1 is a real particle id).
int id_of(const vexo_idtable_t *t, const char *name, bool *found) {
  for (; t->name != nullptr; ++t) {
    if (std::strcmp(t->name, name) == 0) {
      *found = true;
      return t->id;
    }
  }
  *found = false;
  return 0;
}

// Lower-cased copy of at most max characters.
void lower_copy(char *out, const char *in, std::size_t max) {
  // The buffer needs max + 1 bytes for the NUL; longer input is cut without notice.
  std::size_t k = 0;
  for (; k < max && in[k] != '\0'; ++k) {
    char c = in[k];
    out[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[k] = '\0';
}

// The texts of the documented static-text helpers; the writers use the
// put_ forms on their own buffers instead.
char g_pmtid[64];
// Overwritten by the next id that needs a built text, so a caller that keeps the result must copy
// it.
char g_partid[64];

}  // namespace

namespace vexo::detail {

// Splits the code by decimal digits: 21020 gives 20 ("r2018"), 2 ("bent") and 10 ("dig"), written
// "r2018-bent-dig". Digits from 100000 up are dropped, which lets codes from vexo_ovanta_iomid
// pass through.
char *put_pmtid(char *p, int type) {
  const char *pmt = name_of(vexo_pmt_idtable, type % 100);
  const char *sphere = name_of(vexo_sphere_idtable, (type / 10000) % 10);
  const char *trans = name_of(vexo_datatrans_idtable, (type / 100) % 100);
  p = put_str(p, pmt ? pmt : "std");
  *p++ = '-';
  p = put_str(p, sphere ? sphere : "std");
  *p++ = '-';
  return put_str(p, trans ? trans : "std");
}

char *put_partid(char *p, int id) {
  // The offset from 3000 is the number written, so 3026 becomes "Z26"; the range from 3500 does
  // the same with "A".
  if (id >= 3000 && id <= 3199) {
    *p++ = 'Z';
    return put_int(p, id - 3000);
  }
  if (id >= 3500 && id <= 3999) {
    *p++ = 'A';
    return put_int(p, id - 3500);
  }
  const char *n = name_of(vexo_particle_idtable, id);
  return put_str(p, n ? n : name_of(vexo_particle_idtable, 0));
}

}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" {

VEXO_API int vexo_ovanta_ipmtid(const char *str) {
  if (str == nullptr) return 0;
  char work[76];
  // The split below writes NULs into the text, so it needs its own copy.
  lower_copy(work, str, 75);
  // Split at "-" with empty words skipped (as strtok does), at most three.
  const vexo_idtable_t *tables[3] = {vexo_pmt_idtable, vexo_sphere_idtable,
                                     vexo_datatrans_idtable};
  int ids[3] = {0, 0, 0};
  int nwords = 0;
  char *p = work;
  while (nwords < 3) {
    while (*p == '-') ++p;
    if (*p == '\0') break;
    char *w = p;
    while (*p != '\0' && *p != '-') ++p;
    // Ends the word in place and steps past the dash; at the end of the text p stays on the NUL,
    // which stops the next round.
    if (*p == '-') *p++ = '\0';
    bool found = false;
    int id = id_of(tables[nwords], w, &found);
    // An unknown word counts as 0 but keeps its position, so "foo-bent" still gives 20000.
    ids[nwords] = found ? id : 0;
    ++nwords;
  }
  switch (nwords) {
    case 1:
      return ids[0];
    case 2:
      return ids[1] * 10000 + ids[0];
    case 3:
      // The reverse of put_pmtid: "r2018-bent-dig" gives 2 * 10000 + 10 * 100 + 20 = 21020.
      return ids[1] * 10000 + ids[2] * 100 + ids[0];
    default:
      return 0;
  }
}

VEXO_API int vexo_ovanta_iomid(const char *str, int array_id) {
  // Integer division keeps only the hundreds of array_id: 250 adds 200000, and 0 to 99 add
  // nothing.
  return vexo_ovanta_ipmtid(str) + 100000 * (array_id / 100);
}

VEXO_API const char *vexo_ovanta_spmtid(int type) {
  *put_pmtid(g_pmtid, type) = '\0';
  return g_pmtid;
}

VEXO_API const char *vexo_ovanta_somid(int id) { return vexo_ovanta_spmtid(id); }

VEXO_API const char *vexo_ovanta_sdet(int geoid) {
  const char *n = name_of(vexo_detector_idtable, geoid);
  return n ? n : vexo_detector_idtable[0].name;
}

VEXO_API int vexo_ovanta_idet(const char *detnam) {
  if (detnam == nullptr) return 0;
  char name[64];
  lower_copy(name, detnam, 63);
  bool found = false;
  int id = id_of(vexo_detector_idtable, name, &found);
  if (found) return id;
  // Without an exact match, the first row whose name contains the text wins: "stg36" gives STG_36,
  // as its row precedes those of STG_36s. An empty text is contained in the first name and so
  // gives 0.
  for (const vexo_idtable_t *t = vexo_detector_idtable; t->name != nullptr; ++t) {
    if (std::strstr(t->name, name) != nullptr) return t->id;
  }
  return 0;
}

VEXO_API const char *vexo_ovanta_spartid(int id) {
  // These ranges must match those in put_partid. Other ids return the table's own text, which
  // later calls leave untouched.
  if ((id >= 3000 && id <= 3199) || (id >= 3500 && id <= 3999)) {
    *put_partid(g_partid, id) = '\0';
    return g_partid;
  }
  const char *n = name_of(vexo_particle_idtable, id);
  return n ? n : name_of(vexo_particle_idtable, 0);
}

VEXO_API int vexo_ovanta_ipartid(const char *s) {
  if (s == nullptr) return 0;
  char name[76];
  // Lower-casing also lets the "z%d" and "a%d" patterns below accept the capitals put_partid
  // writes.
  lower_copy(name, s, 75);
  // Every generated track and fit names its particle: one hash lookup in
  // place of a string comparison per row before the name's own.
  static const std::unordered_map<std::string_view, int> particles = [] {
    std::unordered_map<std::string_view, int> m;
    // The keys are views of the table's literals, which outlive the map, so no text is copied.
    for (const vexo_idtable_t *t = vexo_particle_idtable; t->name != nullptr; ++t)
      m.emplace(t->name, t->id);  // the first row of a name holds
    return m;
  }();
  if (auto it = particles.find(name); it != particles.end()) return it->second;
  int n = 0;
  // The sums wrap like the int arithmetic of the original platform rather
  // than overflowing.
  if (std::sscanf(name, "z%d", &n) == 1) {
    // Undoes the "Z" form: "Z26" gives 3026.
    return static_cast<int>(static_cast<unsigned>(n) + 3000u);
  }
  if (std::sscanf(name, "a%d", &n) == 1) {
    return static_cast<int>(static_cast<unsigned>(n) + 3500u);
  }
  return 0;
}

VEXO_API const char *vexo_ovanta_sori(float ori) {
  for (const vexo_updown_t *r = vexo_updown_table; r->str != nullptr; ++r) {
    // Both bounds are exclusive: 0.8 gives "up", but exactly 0.5 fits no row and falls through to
    // "hr", as do NaN and values beyond the outer bounds.
    if (r->lower < ori && ori < r->upper) return r->str;
  }
  return "hr";
}

VEXO_API float vexo_ovanta_fori(const char *ori) {
  if (ori == nullptr) return 0.0f;
  for (const vexo_updown_t *r = vexo_updown_table; r->str != nullptr; ++r) {
    // The comparison is case-sensitive, which is why the table lists several spellings; an
    // unlisted one such as "uP" gives 0, the same as "hr".
    if (std::strcmp(r->str, ori) == 0) return r->fori;
  }
  return 0.0f;
}

}  // extern "C"
