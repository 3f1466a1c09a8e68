// morvel binary format: word I/O, record framing, recognition of a file's
// framing, byte order, kind and dialect, and the header record.

#include "formats/morvel_internal.h"

#include "vexo/io.h"
#include "vexo/model.h"
#include "vexo/sky.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <unordered_map>

namespace vexo::detail::morvel {
namespace {

constexpr std::size_t kChunkWords = 65536;

bool read_raw_word(FILE *f, std::uint32_t &w) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  std::memcpy(&w, b, 4);
  return true;
}

// Detector stage by number of channels.
int geo_id_for(int nch) {
  if (nch <= 18) return 1003;  // STG_36
  if (nch <= 36) return 1005;  // STG_72
  if (nch <= 48) return 1006;  // STG_96
  if (nch <= 72) return 1007;  // STG_144
  if (nch <= 96) return 1008;  // STG_192
  return 1099;                 // STG_200
}

// Recognition and the fallback between kinds need to go back in the
// stream. A pipe (compressed or remote file) cannot, so its contents are
// moved into an anonymous temporary file that takes the pipe's place.
// Returns 0, VEXO_LIBRARY_ERROR when the copy could not be made, or VEXO_ILF
// when the pipe's command failed (its output may be cut short).
int make_seekable(mcfile *fp) {
  if (std::fseek(fp->fp, 0, SEEK_CUR) == 0) return VEXO_IO_OK;
  FILE *tmp = std::tmpfile();
  if (tmp == nullptr) return VEXO_LIBRARY_ERROR;
  std::vector<char> buf(1 << 16);
  std::size_t got;
  bool copied = true;
  while ((got = std::fread(buf.data(), 1, buf.size(), fp->fp)) > 0) {
    if (std::fwrite(buf.data(), 1, got, tmp) != got) {
      copied = false;
      break;
    }
  }
  if (std::fflush(tmp) != 0) copied = false;
  const int closed = fp->zipped ? vexo_pclose(fp->fp) : std::fclose(fp->fp);
  fp->fp = tmp;
  fp->zipped = 0;
  std::rewind(tmp);
  if (!copied) return VEXO_LIBRARY_ERROR;
  return closed == 0 ? VEXO_IO_OK : VEXO_ILF;
}

// Integer value of a version text, as atoi would take it, without reading
// past the buffer when the text is not terminated.
int version_number(const char *text, std::size_t room) {
  std::size_t len = strnlen(text, room);
  const char *p = text;
  const char *end = text + len;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p < end && *p == '+') ++p;
  int v = 0;
  std::from_chars(p, end, v);
  return v;
}

int read_header(mcfile *fp, array *ar) {
  const morvel_fp_t &m = fp->info.morvel;
  // The caller reuses its header from file to file: release the previous
  // file's definition lists before starting afresh.
  vexo_free_array(ar);
  vexo_init_array(ar);
  ar->nrun = m.nrun;
  Record rec;
  int r = read_record(fp, rec);
  if (r != VEXO_IO_OK) return r;
  const std::int64_t n = rec.count;
  if (n < 0) return VEXO_MORVEL_NEGATIVE_COUNT;
  if (n <= 2) {
    // Data events carry jk fits too; their blocks refer to this definition.
    ar->id = 1003;
    ar->nch = 0;
    ar->nstr = 0;
    return vexo_add_fitdef_morvel(ar) == 0 ? VEXO_IO_OK : VEXO_LIBRARY_ERROR;
  }
  Cursor c(rec);
  c.skip(2);
  const std::int64_t nch = c.ti();
  const std::int64_t nstr = c.ti();
  ar->id = geo_id_for(static_cast<int>(nch));
  if (n < 5 * nch + 4) return VEXO_MORVEL_HDR_SHORT_GEO;
  if (nch > VEXO_MAXCHANNEL) return VEXO_MORVEL_HDR_TOO_MANY_CH;
  if (nch <= 0) return VEXO_MORVEL_HDR_NO_CH;
  if (nstr <= 0) return VEXO_MORVEL_HDR_NO_STR;
  ar->nch = static_cast<int>(nch);
  ar->nstr = static_cast<int>(nstr);
  std::unordered_map<int, int> per_string;
  for (int i = 0; i < ar->nch; ++i) {
    ar->x[i] = static_cast<float>(c.f() / 100.0);
    ar->y[i] = static_cast<float>(c.f() / 100.0);
    ar->z[i] = static_cast<float>(c.f() / 100.0);
    ar->costh[i] = static_cast<float>(c.f());
    const int str = c.ti();
    if (str < 1 || str > nstr) return VEXO_INCONSISTENT_GEOMETRY;
    ar->str[i] = str;
    ar->type[i] = 1000000;
    ar->clust[i] = per_string[str]++;
  }
  ar->is_calib.geo = 1;
  if (n < 9 * nch + 4) return VEXO_MORVEL_HDR_SHORT_CAL;
  for (int i = 0; i < ar->nch; ++i) {
    ar->thresh[i] = static_cast<float>(c.f());
    ar->sensit[i] = static_cast<float>(c.f());
    c.skip(2);
    ar->serial[i] = 0;
  }
  return vexo_add_fitdef_morvel(ar) == 0 ? VEXO_IO_OK : VEXO_LIBRARY_ERROR;
}

int recognise(mcfile *fp) {
  if (int r = make_seekable(fp); r != VEXO_IO_OK) return r;
  morvel_fp_t &m = fp->info.morvel;
  FILE *f = fp->fp;
  std::rewind(f);

  std::uint32_t a = 0, b = 0;
  if (!read_raw_word(f, a)) {
    std::rewind(f);
    return VEXO_EOF;
  }
  bool framed = false;
  bool frame_swapped = false;
  if (read_raw_word(f, b)) {
    const std::int64_t an = word_int(a), bn = word_int(b);
    const std::int64_t as = word_int(bswap32(a)), bs = word_int(bswap32(b));
    if (an == 4 * bn + 4) {
      framed = true;
    } else if (as == 4 * bs + 4) {
      framed = true;
      frame_swapped = true;
    }
  }
  m.fortran_recs = framed ? 1 : 0;

  std::rewind(f);
  if (framed) std::fseek(f, 4, SEEK_SET);
  std::uint32_t raw_n = 0;
  if (!read_raw_word(f, raw_n)) {
    std::rewind(f);
    return VEXO_EOF;
  }
  if (framed) {
    // The framing words state the record length in the file's own byte
    // order, which settles the question without guessing from the content.
    m.swap = frame_swapped ? 1 : 0;
  } else if (word_int(raw_n) != 2) {
    std::uint32_t w[4] = {0, 0, 0, 0};
    for (auto &x : w)
      if (!read_raw_word(f, x)) break;
    const double v = word_float(w[3]);
    if (!(v == std::trunc(v)) || v <= 0 || v > 20) m.swap = 1;
  }

  std::rewind(f);
  Record rec;
  int r = read_record(fp, rec);
  std::rewind(f);
  if (r == VEXO_EOF) return VEXO_EOF;
  Cursor c(rec);
  if (rec.count <= 2) {
    m.mc = 0;
    m.nrun = trunc_int(word_float(c.at(1)));
    m.time = 0;
    m.rec_vers = 0;
    m.min_vers = 0;
    m.mc_id = 'D';
    return VEXO_IO_OK;
  }

  const double p1 = word_float(c.at(1));
  const std::int32_t d = trunc_int(word_float(c.at(2)));
  const std::int64_t nch = trunc_int(word_float(c.at(3)));
  fp->fmajor = d / 10000;
  fp->fminor = 0;
  std::snprintf(m.mc_vers, sizeof m.mc_vers, "%i", d % 10000);
  if (p1 >= 0.9 && p1 <= 10 && fp->fmajor == 0) fp->fmajor = -1;
  const std::int64_t base = 4 + 9 * nch;  // last word of the channel tables
  m.time = vexo_o_dateconv(trunc_int(word_float(c.at(base + 1))));
  const double ga = word_float(c.at(base + 2));
  const double gb = word_float(c.at(base + 3));
  const double gen = static_cast<double>(trunc_i64(ga * 10000.0)) + gb;
  m.igen = trunc_i64(gen) >= 10000 ? 103 : 0;
  m.nrun = trunc_int(word_float(c.at(base + 4)));
  const std::int64_t more = rec.count - (9 * nch + 10);
  if (more > 0) m.nw_rec_arr = trunc_int(word_float(c.at(base + 7)));
  if (more > 1) m.nw_rec_evt = trunc_int(word_float(c.at(base + 8)));
  if (more > 2) m.rec_vers = trunc_int(word_float(c.at(base + 9)));
  if (more > 3) m.min_vers = trunc_int(word_float(c.at(base + 10)));
  m.mc_id = m.mc ? 'U' : 'D';
  return VEXO_IO_OK;
}

int write_header(mcfile *fp, const array *ar) {
  const morvel_fp_t &m = fp->info.morvel;
  // A header the reader would refuse is not written: the whole file would
  // be unreadable. (A header without channels, as a data file has, is one.)
  if (ar->nch > VEXO_MAXCHANNEL) return VEXO_MORVEL_HDR_TOO_MANY_CH;
  if (ar->nch <= 0) return VEXO_MORVEL_HDR_NO_CH;
  if (ar->nstr <= 0) return VEXO_MORVEL_HDR_NO_STR;
  const int nch = ar->nch;
  for (int i = 0; i < nch; ++i)
    if (ar->str[i] < 1 || ar->str[i] > ar->nstr) return VEXO_INCONSISTENT_GEOMETRY;
  std::vector<std::uint32_t> w;
  w.reserve(9 * static_cast<std::size_t>(nch) + 14);
  // The events follow in New Kravin layout only for dialect 1, in Old Kravin
  // layout otherwise; the header must name the layout really written.
  const int dialect = fp->fmajor == 1 ? 1 : 0;
  int vers = version_number(m.mc_vers, sizeof m.mc_vers) % 10000;
  if (vers < 0) vers += 10000;
  w.push_back(float_word(0));
  w.push_back(float_word(dialect * 10000.0 + vers));
  w.push_back(float_word(nch));
  w.push_back(float_word(ar->nstr));
  for (int i = 0; i < nch; ++i) {
    w.push_back(float_word(ar->x[i] * 100.0));
    w.push_back(float_word(ar->y[i] * 100.0));
    w.push_back(float_word(ar->z[i] * 100.0));
    w.push_back(float_word(ar->costh[i]));
    w.push_back(float_word(ar->str[i]));
  }
  for (int i = 0; i < nch; ++i) {
    w.push_back(float_word(ar->thresh[i]));
    w.push_back(float_word(ar->sensit[i]));
    w.push_back(float_word(ar->thresh[i]));
    w.push_back(float_word(ar->sensit[i]));
  }
  w.push_back(float_word(vexo_o_rdateconv(m.time)));
  w.push_back(float_word(0));
  w.push_back(float_word(0));
  // The reader takes this word as the run number, so the header's run
  // number goes here and survives a round trip.
  w.push_back(float_word(ar->nrun));
  w.push_back(float_word(0));
  w.push_back(float_word(0));
  w.push_back(float_word(m.nw_rec_arr));
  w.push_back(float_word(m.nw_rec_evt));
  w.push_back(float_word(m.rec_vers));
  w.push_back(float_word(m.min_vers));
  int r = write_record(fp, w);
  if (r != VEXO_IO_OK) return r;
  // A header is written once per file: flushing here costs nothing and
  // lets a full disk show up as an error now rather than never.
  if (std::fflush(fp->fp) != 0 || std::ferror(fp->fp)) return VEXO_MORVEL_WRITE_FAILED;
  return VEXO_IO_OK;
}

}  // namespace

int read_record(mcfile *fp, Record &rec) {
  rec.count = 0;
  rec.words.clear();
  FILE *f = fp->fp;
  const bool sw = fp->info.morvel.swap != 0;
  const bool framed = fp->info.morvel.fortran_recs != 0;
  unsigned char b[4];
  if (framed) {
    const std::size_t k = std::fread(b, 1, 4, f);
    if (k == 0) return VEXO_EOF;
    if (k < 4) return VEXO_ILF;
  }
  const std::size_t k = std::fread(b, 1, 4, f);
  if (k == 0) return framed ? VEXO_ILF : VEXO_EOF;
  if (k < 4) return VEXO_ILF;
  std::uint32_t w;
  std::memcpy(&w, b, 4);
  if (sw) w = bswap32(w);
  rec.count = word_int(w);
  if (rec.count < 0) return VEXO_IO_OK;
  const std::size_t want = static_cast<std::size_t>(rec.count);
  int result = VEXO_IO_OK;
  while (rec.words.size() < want) {
    const std::size_t old = rec.words.size();
    const std::size_t chunk = std::min(want - old, kChunkWords);
    rec.words.resize(old + chunk);
    const std::size_t got = std::fread(rec.words.data() + old, 4, chunk, f);
    if (got < chunk) {
      rec.words.resize(old + got);
      result = VEXO_ILF;
      break;
    }
  }
  if (sw)
    for (auto &x : rec.words) x = bswap32(x);
  if (result == VEXO_IO_OK && framed) (void)std::fread(b, 1, 4, f);
  return result;
}

int write_record(mcfile *fp, const std::vector<std::uint32_t> &words) {
  const bool sw = fp->info.morvel.swap != 0;
  const bool framed = fp->info.morvel.fortran_recs != 0;
  const std::int64_t n = static_cast<std::int64_t>(words.size());
  std::vector<std::uint32_t> out;
  out.reserve(words.size() + 3);
  if (framed) out.push_back(int_word(4 * n + 4));
  out.push_back(int_word(n));
  out.insert(out.end(), words.begin(), words.end());
  if (framed) out.push_back(int_word(4 * n + 4));
  if (sw)
    for (auto &x : out) x = bswap32(x);
  const std::size_t put = std::fwrite(out.data(), 4, out.size(), fp->fp);
  if (put != out.size() || std::ferror(fp->fp)) return VEXO_MORVEL_WRITE_FAILED;
  return VEXO_IO_OK;
}

}  // namespace vexo::detail::morvel

using namespace vexo::detail::morvel;

extern "C" VEXO_API long vexo_swap(long i) {
  return word_int(bswap32(static_cast<std::uint32_t>(i)));
}

extern "C" VEXO_API long vexo_mcgeti(mcfile *fp) {
  if (fp == nullptr || fp->fp == nullptr) return 0;
  std::uint32_t w;
  if (!read_raw_word(fp->fp, w)) return 0;
  if (fp->info.morvel.swap) w = bswap32(w);
  return word_int(w);
}

extern "C" VEXO_API double vexo_mcgetf(mcfile *fp) {
  if (fp == nullptr || fp->fp == nullptr) return 0;
  std::uint32_t w;
  if (!read_raw_word(fp->fp, w)) return 0;
  if (fp->info.morvel.swap) w = bswap32(w);
  return word_float(w);
}

extern "C" VEXO_API long vexo_mcputi(long i, mcfile *fp) {
  std::uint32_t w = static_cast<std::uint32_t>(i);
  if (fp == nullptr || fp->fp == nullptr) return word_int(w);
  if (fp->info.morvel.swap) w = bswap32(w);
  (void)std::fwrite(&w, 4, 1, fp->fp);
  return word_int(w);
}

extern "C" VEXO_API double vexo_mcputf(double d, mcfile *fp) {
  if (fp == nullptr || fp->fp == nullptr) return d;
  std::uint32_t w = float_word(d);
  if (fp->info.morvel.swap) w = bswap32(w);
  (void)std::fwrite(&w, 4, 1, fp->fp);
  return d;
}

extern "C" VEXO_API int vexo_mcseek(mcfile *fp, long n) {
  if (fp == nullptr || fp->fp == nullptr) return -1;
  FILE *f = fp->fp;
  if (std::feof(f)) return -1;
  const long long bytes = 4LL * n;
  if (bytes <= std::numeric_limits<long>::max() && bytes >= std::numeric_limits<long>::min() &&
      std::fseek(f, static_cast<long>(bytes), SEEK_CUR) == 0)
    return 0;
  if (bytes < 0) return -1;
  // A stream that cannot seek moves forward by reading.
  char buf[4096];
  long long left = bytes;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<long long>(left, sizeof buf));
    const std::size_t got = std::fread(buf, 1, want, f);
    if (got == 0) return -1;
    left -= static_cast<long long>(got);
  }
  return 0;
}

extern "C" VEXO_API int vexo_rhd_morvel_mc(mcfile *fp) {
  if (fp == nullptr || fp->fp == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    return recognise(fp);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

extern "C" VEXO_API int vexo_add_fitdef_morvel(array *ar) {
  if (ar == nullptr) return 1;
  auto def = std::unique_ptr<array_hdef_t>(new (std::nothrow) array_hdef_t);
  if (!def) return 1;
  vexo_jk_to_fitdef(def.get(), 1);
  return vexo_array_add_fit_def(ar, def.get(), 0);
}

extern "C" VEXO_API int vexo_rarr_morvel_mc(mcfile *fp, array *ar) {
  if (fp == nullptr || fp->fp == nullptr || ar == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    return read_header(fp, ar);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

extern "C" VEXO_API int vexo_warr_morvel_mc(mcfile *fp, const array *ar) {
  if (fp == nullptr || fp->fp == nullptr || ar == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    return write_header(fp, ar);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

extern "C" VEXO_API int vexo_skipevt_morvel_mc(mcfile *fp) {
  if (fp == nullptr || fp->fp == nullptr) return VEXO_LIBRARY_ERROR;
  morvel_fp_t &m = fp->info.morvel;
  if (m.fortran_recs && vexo_mcseek(fp, 1) != 0) return VEXO_EOF;
  std::uint32_t w;
  if (!read_raw_word(fp->fp, w)) return VEXO_EOF;
  if (m.swap) w = bswap32(w);
  const std::int32_t n = word_int(w);
  if (n < 0) return VEXO_MORVEL_NEGATIVE_COUNT;
  const int r = vexo_mcseek(fp, n);
  ++m.enr;
  if (m.fortran_recs) (void)vexo_mcseek(fp, 1);
  return r;
}
