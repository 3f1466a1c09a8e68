// morvel event records: the New Kravin, Old Kravin and Lurvik Monte Carlo
// layouts, the data layout, the fallback between kinds, and the writer.

#include "formats/morvel_internal.h"

#include "vexo/model.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <numbers>
#include <optional>

namespace vexo::detail::morvel {
namespace {

// Turns morvel records into events and events back into record words. A reader loads one whole
// record into memory, then a parser walks it with a Cursor, so the order of the reads is the
// layout itself. fmajor selects the Monte Carlo dialect, while the handle's mc flag selects Monte
// Carlo or data and follows what the stream turns out to hold. Parsers throw on failed allocation,
// and the extern "C" readers turn that into VEXO_LIBRARY_ERROR.
constexpr double kDeg = std::numbers::pi / 180.0;

// Values of the jk fit-result block, by position of the standard words.
enum JkWord { kJkId = 0, kJkRchi2, kJkProb, kJkSigth, kJkCovmin, kJkCovmax, kJkCutflag, kJkChi2 };

// Hits are allocated in one block: counts come from records already in
// memory, so n is bounded by the words really read.
mhit *new_hits(mevt *ev, std::int64_t n) {
  // With no hits the event keeps the state vexo_clear_mevt gave it, and the caller's fill loop
  // never touches the null pointer.
  if (n <= 0) return nullptr;
  auto *h = static_cast<mhit *>(std::malloc(static_cast<std::size_t>(n) * sizeof(mhit)));
  if (h == nullptr) throw std::bad_alloc();
  for (std::int64_t i = 0; i < n; ++i) vexo_init_mhit(&h[i]);
  ev->h = h;
  ev->nhits = static_cast<int>(n);
  return h;
}

// The reconstructed track and its jk block, as Kravin and data records
// carry them (9 words). The block refers to the jk definition at position 0
// of the fit list, where the header reader puts it.
void read_fit(Cursor &c, mevt *ev, float jk_id) {
  // Takes exactly nine words in stored order: direction, position and time make six, then sigth,
  // the packed covariance pair and the cut flag. Positions are divided by 100 because the record
  // holds centimetres, and phi goes from degrees to radians.
  mtrack tr;
  vexo_init_mtrack(&tr);
  tr.costh = static_cast<float>(c.f());
  tr.phi = static_cast<float>(c.f() * kDeg);
  tr.x = static_cast<float>(c.f() / 100.0);
  tr.y = static_cast<float>(c.f() / 100.0);
  tr.z = static_cast<float>(c.f() / 100.0);
  tr.t = static_cast<float>(c.f());
  tr.id = 5;
  tr.e = 0;
  tr.length = 1e6f;
  tr.nmuon = 1;
  tr.tag = 1;
  vexo_tau_tr(&tr);
  mevt_special_t blk;
  vexo_init_fit_jk(&blk, 0);
  blk.val[kJkSigth] = static_cast<float>(c.f());
  const double g = c.f();
  // One word holds covmax * 1000000 + covmin * 1000. For covmax 0.5 and covmin 0.25 that is
  // 500250: the remainder 250 gives 0.25, and (500.25 - 0.25) / 1000 gives 0.5. This needs covmin
  // below 1.
  const double covmin = std::fmod(g, 1000.0) / 1000.0;
  blk.val[kJkCovmin] = static_cast<float>(covmin);
  blk.val[kJkCovmax] = static_cast<float>((g / 1000.0 - covmin) / 1000.0);
  blk.val[kJkCutflag] = static_cast<float>(c.f());
  blk.val[kJkId] = jk_id;
  // The writer stores -99 as costh when there is no fit, so a value below -2 means the nine words
  // are read but no track is added.
  if (tr.costh >= -2.0f && vexo_add_fit(ev, &tr, &blk, 0) != 0) throw std::bad_alloc();
}

// The packed hit word, or nothing when the fields do not fit its digits.
// Negative track tags are the "none" markers, which the format writes as 0.
std::optional<std::int64_t> hit_code(const mhit &h) {
  const std::int64_t ma = std::max(h.ma, 0);
  const std::int64_t mt = std::max(h.mt, 0);
  // The channel is stored plus one in two digits, so -1 to 98 become 0 to 99; mt has two digits as
  // well.
  if (h.ch < -1 || h.ch > 98 || mt > 99) return std::nullopt;
  // For ma 3, mt 12 and channel 41 the code is 30000 + 1200 + 42 = 31242, which parse_kravin
  // splits back with the same divisors. The 64-bit operands keep a large ma from overflowing.
  const std::int64_t code = ma * 10000 + mt * 100 + h.ch + 1;
  // A single-precision float holds every integer up to 2^24 exactly; a larger code could come back
  // with other digits. This limits ma to 1677.
  if (code >= (std::int64_t{1} << 24)) return std::nullopt;
  return code;
}

}  // namespace

// Reads both Kravin dialects: New Kravin puts two integer words in front, Old Kravin starts at the
// packed hit count. The sequence is six words for the generated track, three per hit, a filler,
// the track's time, and then an optional fit.
int parse_kravin(mcfile *fp, const Record &rec, mevt *ev, const array *ar) {
  vexo_clear_mevt(ev);
  morvel_fp_t &m = fp->info.morvel;
  const bool newk = fp->fmajor == 1;
  // Number of leading integer words, added to every length check below.
  const std::int64_t a = newk ? 2 : 0;
  const std::int64_t n_words = rec.count;
  if (n_words <= 8) return VEXO_MORVEL_KRAVIN_SHORT;
  ev->t_offset = 0;
  Cursor c(rec);
  std::int64_t n_head = 0;
  if (newk) {
    const std::int32_t w = c.i();
    // Hit count and run share this word: 12034 means run 12 with 34 hits.
    n_head = w % 1000;
    ev->nrun = w / 1000;
    ev->enr = c.i();
    m.enr = ev->enr;
  } else {
    ev->nrun = ar ? ar->nrun : -1;
    // Old Kravin stores neither number, so the run comes from the array and the event number from
    // the handle's counter.
    ev->enr = ++m.enr;
  }
  const double v = c.f();
  // The word is 10 * n plus or minus a cosine. With 12 hits and costh -0.5 it is -120.5: (120.5 +
  // 2) / 10 truncates to 12, and fmod below returns -0.5 because it keeps the sign. The added 2
  // absorbs rounding just under a multiple of ten.
  const std::int64_t n = trunc_i64((std::fabs(v) + 2.0) / 10.0);
  if (!newk && n == 0) return VEXO_MORVEL_KRAVIN_NO_HITS;
  // New Kravin states the count twice; a mismatch shows that the record has another layout.
  if (newk && n != n_head) return VEXO_MORVEL_KRAVIN_HIT_COUNT;

  mtrack gen;
  vexo_init_mtrack(&gen);
  gen.costh = static_cast<float>(std::fmod(v, 10.0));
  gen.phi = static_cast<float>(c.f() * kDeg);
  gen.x = static_cast<float>(c.f() / 100.0);
  gen.y = static_cast<float>(c.f() / 100.0);
  gen.z = static_cast<float>(c.f() / 100.0);
  gen.e = static_cast<float>(c.f() * 1000.0);
  gen.id = 5;
  gen.tag = 1;
  gen.length = 1e6f;
  vexo_tau_tr(&gen);
  // The track is added before its time is known, since that word follows the hits; it is completed
  // or removed after the hit loop.
  if (vexo_add_gen(ev, &gen, 0) != 0) throw std::bad_alloc();

  // n comes from a float word and can be huge, so it is compared with n_words before 3 * n is
  // formed. The 8 covers the six track words, the filler and the time.
  if (n > n_words || n_words < 3 * n + a + 8) return VEXO_MORVEL_KRAVIN_SHORT_HITS;
  mhit *h = new_hits(ev, n);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int32_t code = c.ti();
    // Undoes hit_code. Tags written from negative "none" markers come back as 0.
    h[i].ma = code / 10000;
    h[i].mt = (code / 100) % 100;
    h[i].ch = code % 100 - 1;
    h[i].amp = static_cast<float>(c.f());
    h[i].t = static_cast<float>(c.f());
    h[i].tot = -1.0f;
  }
  c.skip(1);
  const float gen_t = static_cast<float>(c.f());
  if (ev->ntrack > 0) {
    ev->gen[0].t = gen_t;
    ev->gen[0].nmuon = ev->ntrack;
    // A record without a generated track has -2 in place of the cosine, which no real direction
    // reaches; the placeholder track goes away again.
    if (ev->gen[0].costh < -1.5f) vexo_del_gen(ev, 0);
  }

  // A reconstructed part of 9 words is what the writer produces for Old
  // Kravin (New Kravin adds a closing 0): accept 9 and more, as data
  // records do, so that written files read back.
  const std::int64_t rest = n_words - (a + 8 + 3 * n);
  // Three to eight words cannot hold a fit of nine. One or two surplus words are tolerated and
  // ignored.
  if (rest >= 3 && rest <= 8) return VEXO_MORVEL_KRAVIN_BAD_FIT;
  if (rest >= 9)
    read_fit(c, ev, static_cast<float>(static_cast<double>(m.min_vers) * 10000.0 + m.rec_vers));
  return VEXO_IO_OK;
}

// Ten header words come first, then a variable-length block per muon, then five words per hit. The
// hits can therefore be located only after all muon blocks have been walked.
int parse_lurvik(mcfile *fp, const Record &rec, mevt *ev) {
  vexo_clear_mevt(ev);
  morvel_fp_t &m = fp->info.morvel;
  const std::int64_t n_words = rec.count;
  if (n_words <= 9) return VEXO_MORVEL_LURVIK_SHORT;
  ev->t_offset = 0;
  Cursor c(rec);
  const std::int64_t n = c.ti();
  ev->nrun = 0;
  ev->enr = ++m.enr;
  const double theta = c.f();
  // The stored direction is reversed: phi turns by 180 degrees and costh below gets a minus sign.
  // A stored phi of 200 becomes 380, then 20.
  double phi = c.f() + 180.0;
  if (phi > 360.0) phi -= 360.0;
  c.skip(3);
  const float t = static_cast<float>(c.f());
  const float e_bundle = static_cast<float>(c.f() * 1000.0);
  const std::int32_t muons = c.ti() % 100;
  c.skip(1);
  if (muons < 0 || n < 0) return VEXO_MORVEL_LURVIK_SHORT_HITS;
  const float costh = static_cast<float>(-std::cos(theta * kDeg));

  for (int i = 1; i <= muons; ++i) {
    const std::int64_t k = c.ti();
    mtrack tr;
    vexo_init_mtrack(&tr);
    tr.x = static_cast<float>(c.f());
    tr.y = static_cast<float>(c.f());
    tr.z = static_cast<float>(c.f());
    // k counts groups of four words still to come. It is checked against what is left before the
    // loop, so a corrupt count cannot drive the reads beyond the record.
    if (c.over() || k < 0 || 4 * k > n_words - static_cast<std::int64_t>(c.used()))
      return VEXO_MORVEL_LURVIK_SHORT_HITS;
    double e = 0;
    for (std::int64_t j = 0; j < k; ++j) {
      // Only the first word of each group is used; their sum is the muon's energy.
      e += c.f();
      c.skip(3);
    }
    tr.id = 5;
    tr.costh = costh;
    tr.phi = static_cast<float>(phi * kDeg);
    tr.t = t;
    tr.nmuon = 1;
    tr.length = 1e6f;
    tr.tag = i;
    tr.e = static_cast<float>(e * 1000.0);
    vexo_tau_tr(&tr);
    if (vexo_add_gen(ev, &tr, ev->ntrack) != 0) throw std::bad_alloc();
  }
  // The first muon carries the energy from the header instead of its own sum.
  if (muons >= 1) ev->gen[0].e = e_bundle;

  const std::int64_t used = static_cast<std::int64_t>(c.used());
  // As in parse_kravin, n is bounded before it is multiplied.
  if (n > n_words || n_words < used + 5 * n) return VEXO_MORVEL_LURVIK_SHORT_HITS;
  mhit *h = new_hits(ev, n);
  for (std::int64_t i = 0; i < n; ++i) {
    h[i].ch = static_cast<int>(static_cast<std::int64_t>(c.ti()) - 1);
    // Moves small negative tags into 0 to 999: -1 becomes 999, while 5 stays 5.
    h[i].ma = static_cast<int>((static_cast<std::int64_t>(c.ti()) + 1000) % 1000);
    h[i].mt = static_cast<int>((static_cast<std::int64_t>(c.ti()) + 1000) % 1000);
    h[i].amp = static_cast<float>(c.f());
    h[i].t = static_cast<float>(c.f());
    h[i].tot = -1.0f;
  }
  return VEXO_IO_OK;
}

// Layout for measured data: run with hit count, event number, then channel, amplitude and time per
// hit. There is no generated track, and the hits get -1 as tags.
int parse_data(mcfile *fp, const Record &rec, mevt *ev) {
  vexo_clear_mevt(ev);
  morvel_fp_t &m = fp->info.morvel;
  const std::int64_t n_words = rec.count;
  if (n_words <= 1) return VEXO_MORVEL_DATA_SHORT;
  Cursor c(rec);
  const std::int32_t w = c.i();
  const std::int64_t n = w % 1000;
  ev->nrun = w / 1000;
  ev->enr = c.i();
  m.enr = ev->enr;
  ev->ntrack = 0;
  // A negative first word gives a negative remainder, so n is tested for that as well.
  if (n < 0 || n_words < 3 * n + 2) return VEXO_MORVEL_DATA_SHORT_HITS;
  mhit *h = new_hits(ev, n);
  for (std::int64_t i = 0; i < n; ++i) {
    h[i].ch = static_cast<int>(static_cast<std::int64_t>(c.ti()) - 1);
    h[i].amp = static_cast<float>(c.f());
    h[i].t = static_cast<float>(c.f());
    h[i].mt = -1;
    h[i].ma = -1;
    h[i].tot = -1.0f;
  }
  const std::int64_t rest = n_words - (3 * n + 2);
  if (rest >= 3 && rest <= 8) return VEXO_MORVEL_DATA_BAD_FIT;
  if (rest >= 9) read_fit(c, ev, -1.0f);
  return VEXO_IO_OK;
}

int parse_mc(mcfile *fp, const Record &rec, mevt *ev, const array *ar) {
  switch (fp->fmajor) {
    case -1:
      return parse_lurvik(fp, rec, ev);
    case 0:
    case 1:
      return parse_kravin(fp, rec, ev, ar);
    default:
      return VEXO_MORVEL_BAD_DIALECT;
  }
}

// Builds the whole record in w, New Kravin for fmajor 1 and Old Kravin otherwise, without touching
// the stream. Only the first generated and the first reconstructed track are stored.
int encode_event(int fmajor, const mevt *ev, const array *ar, std::vector<std::uint32_t> &w) {
  const bool newk = fmajor == 1;
  const std::int64_t n = ev->h != nullptr && ev->nhits > 0 ? ev->nhits : 0;
  // Refuse what would be written but read back wrong or not at all: New
  // Kravin keeps the hit count in the last three digits of its first word,
  // Old Kravin's reader refuses a record without hits, and a hit code packs
  // ma, mt and the channel into the decimal digits of one real word.
  if (newk ? n > 999 : n == 0) return VEXO_MORVEL_NOT_REPRESENTABLE;
  // Checking every hit up front leaves w unchanged on refusal and lets the hit loop below
  // dereference hit_code without a test.
  for (std::int64_t i = 0; i < n; ++i)
    if (!hit_code(ev->h[i])) return VEXO_MORVEL_NOT_REPRESENTABLE;
  w.clear();
  // 20 is the exact overhead of New Kravin: 2 leading words, 6 for the track, 2 after the hits, 9
  // for the fit and the closing 0.
  w.reserve(static_cast<std::size_t>(3 * n + 20));
  if (newk) {
    w.push_back(int_word(n + static_cast<std::int64_t>(ev->nrun) * 1000));
    w.push_back(int_word(ev->enr));
  }
  const mtrack *gen = ev->gen != nullptr && ev->ntrack > 0 ? &ev->gen[0] : nullptr;
  if (gen == nullptr) {
    // The extra -2 is the marker by which parse_kravin drops the track; for 12 hits the word is
    // -122.
    w.push_back(float_word(-10.0 * n - 2.0));
    for (int i = 0; i < 5; ++i) w.push_back(float_word(0));
  } else {
    // The count takes the sign of the cosine so that fmod can recover it. With 12 hits and -0.5, a
    // positive count would give 119.5 and read back as 9.5.
    const double packed = gen->costh > 0 ? 10.0 * n + gen->costh : -10.0 * n + gen->costh;
    w.push_back(float_word(packed));
    w.push_back(float_word(gen->phi / kDeg));
    w.push_back(float_word(gen->x * 100.0));
    w.push_back(float_word(gen->y * 100.0));
    w.push_back(float_word(gen->z * 100.0));
    w.push_back(float_word(gen->e / 1000.0));
  }
  for (std::int64_t i = 0; i < n; ++i) {
    const mhit &h = ev->h[i];
    w.push_back(float_word(static_cast<double>(*hit_code(h))));
    w.push_back(float_word(h.amp));
    w.push_back(float_word(h.t));
  }
  w.push_back(float_word(1));
  w.push_back(float_word(gen != nullptr ? gen->t : 0.0));
  const mtrack *rec = ev->rec != nullptr && ev->nfit > 0 ? &ev->rec[0] : nullptr;
  if (rec == nullptr) {
    w.push_back(float_word(-99));
    for (int i = 0; i < 8; ++i) w.push_back(float_word(0));
  } else {
    w.push_back(float_word(rec->costh));
    w.push_back(float_word(rec->phi / kDeg));
    w.push_back(float_word(rec->x * 100.0));
    w.push_back(float_word(rec->y * 100.0));
    w.push_back(float_word(rec->z * 100.0));
    w.push_back(float_word(rec->t));
    const mevt_special_t *blk = ev->fresult;
    const array_hdef_t *def = nullptr;
    // A block's values have meaning only through its definition, so an id outside the fit list or
    // a definition that is not jk leads to zeros.
    if (blk != nullptr && ar != nullptr && ar->def_fit != nullptr && blk->id >= 0 &&
        blk->id < ar->n_fit && vexo_is_this_jk(&ar->def_fit[blk->id], blk))
      def = &ar->def_fit[blk->id];
    if (def != nullptr) {
      auto value = [&](const char *word) -> double {
        // Words are looked up by name, as a definition may order them differently; one that is
        // absent is written as 0.
        const int k = vexo_token_in_hdef(def, word);
        return k >= 0 && k < blk->nval ? blk->val[k] : 0.0;
      };
      w.push_back(float_word(value("sigth")));
      w.push_back(float_word(value("covmax") * 1000000.0 + value("covmin") * 1000.0));
      w.push_back(float_word(value("cutflag")));
    } else {
      for (int i = 0; i < 3; ++i) w.push_back(float_word(0));
    }
  }
  if (newk) w.push_back(int_word(0));
  return VEXO_IO_OK;
}

}  // namespace vexo::detail::morvel

using namespace vexo::detail::morvel;

namespace {

using Parser = int (*)(mcfile *, const Record &, mevt *, const array *);

// Common frame for the readers of one fixed layout: checks the handle, loads one record and passes
// it to parse. No exception leaves it, since its callers are C entry points.
int run_reader(mcfile *fp, mevt *ev, const array *ar, Parser parse) {
  if (fp == nullptr || fp->fp == nullptr || ev == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    Record rec;
    const int r = read_record(fp, rec);
    if (r != VEXO_IO_OK) {
      // Keeps the previous event's contents from being taken for a new one at end of file or on a
      // read error.
      vexo_clear_mevt(ev);
      return r;
    }
    return parse(fp, rec, ev, ar);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

int mc_parser(mcfile *fp, const Record &rec, mevt *ev, const array *ar) {
  return parse_mc(fp, rec, ev, ar);
}
int kravin_parser(mcfile *fp, const Record &rec, mevt *ev, const array *ar) {
  return parse_kravin(fp, rec, ev, ar);
}
// Adapts parse_lurvik, which needs no array, to the common Parser signature.
int lurvik_parser(mcfile *fp, const Record &rec, mevt *ev, const array *) {
  return parse_lurvik(fp, rec, ev);
}
int data_parser(mcfile *fp, const Record &rec, mevt *ev, const array *) {
  return parse_data(fp, rec, ev);
}

int write_event(mcfile *fp, const mevt *ev, const array *ar) {
  if (fp == nullptr || fp->fp == nullptr || ev == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    std::vector<std::uint32_t> words;
    const int r = encode_event(fp->fmajor, ev, ar, words);
    // Encoding is finished before any output, so a refused event leaves no partial record in the
    // stream.
    if (r != VEXO_IO_OK) return r;
    return write_record(fp, words);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

}  // namespace

extern "C" VEXO_API int vexo_revt_morvel_kravin(mcfile *fp, mevt *ev, array *ar) {
  return run_reader(fp, ev, ar, kravin_parser);
}

extern "C" VEXO_API int vexo_revt_morvel_lurvik(mcfile *fp, mevt *ev, array *ar) {
  return run_reader(fp, ev, ar, lurvik_parser);
}

extern "C" VEXO_API int vexo_revt_morvel_data(mcfile *fp, mevt *ev, array *ar) {
  return run_reader(fp, ev, ar, data_parser);
}

extern "C" VEXO_API int vexo_revt_morvel_mc(mcfile *fp, mevt *ev, array *ar) {
  // Tested before reading, so an unknown dialect consumes no record.
  if (fp != nullptr && fp->fmajor != -1 && fp->fmajor != 0 && fp->fmajor != 1)
    return VEXO_MORVEL_BAD_DIALECT;
  return run_reader(fp, ev, ar, mc_parser);
}

// Reads one event of either kind. The layout named by m.mc is tried first and the other one only
// if that fails, both on the same record in memory.
extern "C" VEXO_API int vexo_revt_morvel(mcfile *fp, mevt *ev, array *ar) {
  if (fp == nullptr || fp->fp == nullptr || ev == nullptr) return VEXO_LIBRARY_ERROR;
  morvel_fp_t &m = fp->info.morvel;
  int result;
  try {
    const long start = std::ftell(fp->fp);
    Record rec;
    result = read_record(fp, rec);
    if (result != VEXO_IO_OK) {
      vexo_clear_mevt(ev);
    } else {
      const bool mc = m.mc != 0;
      result = mc ? parse_mc(fp, rec, ev, ar) : parse_data(fp, rec, ev);
      if (result < VEXO_EOF) {
        result = mc ? parse_data(fp, rec, ev) : parse_mc(fp, rec, ev, ar);
        // The flag changes only when the second layout succeeds, so later records start with the
        // kind that worked.
        if (result == VEXO_IO_OK) m.mc = mc ? 0 : 1;
      }
    }
    // A record that no reader takes is left in the stream, so that a
    // sloppy reader's skip steps over exactly this record.
    if (result < VEXO_EOF && start >= 0) std::fseek(fp->fp, start, SEEK_SET);
  } catch (...) {
    result = VEXO_LIBRARY_ERROR;
  }
  const long pos = std::ftell(fp->fp);
  if (pos >= 0) fp->fpos = static_cast<int>(pos);
  ev->nch = vexo_count_nch(ev);
  // Records carry no string numbers; they are filled in from the array before the strings are
  // counted.
  vexo_fill_mhit_str(ev, ar);
  ev->nstr = vexo_count_nstr(ev);
  return result;
}

// The backend row's write_event calls this when mc is set and updates fpos afterwards.
extern "C" VEXO_API int vexo_wevt_morvel_mc(mcfile *fp, const mevt *ev, const array *ar) {
  return write_event(fp, ev, ar);
}

extern "C" VEXO_API int vexo_wevt_morvel_data(mcfile *fp, const mevt *ev, const array *ar) {
  return write_event(fp, ev, ar);
}
