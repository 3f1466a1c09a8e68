// Fuzz target of the cleaning option language. Each line of the input is
// one option argument; the booked cuts are described and applied to two
// small fixed events: one whose hits all lie in the header, one with hits
// on channels outside it, NaN and huge times and missing amplitudes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vexo.h"

namespace {

// Cuts per input; enough to combine every kind, few enough to stay fast.
constexpr int kMaxCuts = 16;

array *fixed_header() {
  static array *a = [] {
    array *h = static_cast<array *>(std::calloc(1, sizeof(array)));
    vexo_init_array(h);
    h->nch = 40;
    h->nstr = 4;
    h->n_trigger = 2;
    h->n_fit = 1;
    h->is_calib.adc = h->is_calib.tdc = 1;
    for (int c = 0; c < h->nch; ++c) {
      h->str[c] = c / 10 + 1;
      h->x[c] = 20.0f * static_cast<float>(c / 10);
      h->z[c] = 150.0f - 25.0f * static_cast<float>(c % 10);
      h->cal[c].beta_t = c == 7 ? 0.0f : 1.0f;
      h->cal[c].beta_a = 1.0f;
      h->cal[c].alpha_t = 3.0f;
    }
    return h;
  }();
  return a;
}

void add_hit(mevt *e, int ch, int str, float t, float amp, int mt) {
  mhit h;
  vexo_init_mhit(&h);
  h.ch = ch;
  h.str = str;
  h.t = t;
  h.amp = amp;
  h.tot = amp * 3;
  h.mt = mt;
  h.id = e->nhits;
  vexo_add_mhit(e, &h, e->nhits);
}

void fill_event(mevt *e, bool odd) {
  vexo_clear_mevt(e);
  const int chans[] = {0, 1, 2, 3, 7, 11, 12, 13, 25, 26, 28, 39};
  int k = 0;
  for (int ch : chans) {
    add_hit(e, ch, ch / 10 + 1, 100.0f + 37.0f * static_cast<float>(k % 5), 0.5f + static_cast<float>(k % 4) * 3, k % 3 ? 1 : 2);
    ++k;
  }
  if (odd) {
    add_hit(e, -1, 0, 50.0f, 2.0f, 1);
    add_hit(e, 40, 5, 60.0f, 2.0f, 1);
    add_hit(e, 20000, 99, 70.0f, -1.0f, 2);
    add_hit(e, 5, 1, std::nanf(""), 1.0f, 1);
    add_hit(e, 6, 1, 3e9f, 1.0f, 1);
    add_hit(e, 8, 1, -INFINITY, 1.0f, 1);
  }
  mtrack t;
  vexo_init_mtrack(&t);
  t.id = 5;
  t.tag = 1;
  t.z = 100.0f;
  t.px = 0.6f;
  t.pz = 0.8f;
  vexo_add_gen(e, &t, 0);
  t.id = 1003;
  t.tag = 2;
  vexo_add_gen(e, &t, 1);
  mevt_special_t r;
  vexo_init_mevt_special(&r, 0);
  r.id = 0;
  t.id = 5;
  vexo_add_fit(e, &t, &r, 0);
  vexo_add_trigger(e, &r, 0, 0);
  e->trigger = 0x3;
  const mevt_uses_t uses[] = {{0, 0}, {3, 0}, {11, 0}, {-1, 1}};
  for (const auto &u : uses) {
    vexo_add_trig_uses(e, &u, e->ntrig_uses);
    if (u.useid == 0) vexo_add_fit_uses(e, &u, e->nfit_uses);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vexo_clean_hit_ps list = {0, 0, nullptr};
  const std::string all(reinterpret_cast<const char *>(data), size);
  std::size_t start = 0;
  while (start <= all.size() && list.modify_mhit < kMaxCuts) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    const std::string arg = all.substr(start, end - start);
    ps_parse_sel_opt(arg.c_str(), "fuzz", &list);
    start = end + 1;
  }
  // The letters the parser does not book, as programs book them by hand.
  const int booked = list.modify_mhit;
  if (ps_new_sel_opt(&list) == 0) {
    list.opt[list.modify_mhit - 1].cut = 'M';
    list.opt[list.modify_mhit - 1].ia1 = booked % 3;
  }
  if (ps_new_sel_opt(&list) == 0) {
    list.opt[list.modify_mhit - 1].cut = 'T';
    list.opt[list.modify_mhit - 1].ia1 = 1;
  }
  ps_print_sel_opt("fuzz", &list);
  mevt e;
  vexo_init_mevt(&e);
  for (bool odd : {false, true}) {
    fill_event(&e, odd);
    ps_exec_cleaning(&e, fixed_header(), &list);
    vexo_clean_backup_hits(&e);
    ps_exec_cleaning(&e, fixed_header(), &list);
    vexo_clean_restore_hits(&e);
  }
  vexo_free_mevt(&e);
  ps_clear_sel_opt(&list);
  return 0;
}
