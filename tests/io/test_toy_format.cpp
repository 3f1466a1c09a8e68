// A new format is one backend row and its functions: a toy line format,
// known only to this test program, is registered and then opened, recognised
// from its first line, read, written, named and closed through the public
// entry points like the library's own formats.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/registry_internal.h"
#include "common/records.h"
#include "io/format_backend.h"
#include "io/handle_internal.h"
#include "vexo/io.h"
#include "vexo/model.h"

namespace {

using namespace vexo::detail;

// The toy format: a first line "TOY <version>", then one line per event,
// "EV <event number> <hit count>", and a last line "BYE" written on close.
constexpr int kToyCode = 7;

void toy_init(mcfile *fp) { fp->fmajor = 1; }

Sniff toy_sniff(mcfile *fp, const char *line, std::size_t n) {
  int version = 0;
  if (std::sscanf(line, "TOY %i", &version) != 1) return Sniff::kNotMine;
  fp->fmajor = version;
  fp->fpos = 1;
  keep_last_line(fp, line, n);
  return Sniff::kTaken;
}

int toy_preamble(mcfile *) { return 0; }

int toy_read_header(mcfile *, array *ar) {
  vexo_free_array(ar);
  vexo_init_array(ar);
  return 0;
}

int toy_write_header(mcfile *fp, const array *) {
  return std::fprintf(fp->fp, "TOY %i\n", fp->fmajor) > 0 ? 0 : VEXO_WRITE_ERROR;
}

int toy_read_event(mcfile *fp, mevt *ev, array *) {
  std::string line;
  if (!read_ascii_line(fp, line) || line.rfind("BYE", 0) == 0) return VEXO_EOF;
  vexo_clear_mevt(ev);
  int nhits = 0;
  if (std::sscanf(line.c_str(), "EV %i %i", &ev->enr, &nhits) != 2) return VEXO_EVENT_NOT_RECOGNIZED;
  for (int i = 0; i < nhits; ++i) {
    mhit h;
    vexo_init_mhit(&h);
    h.id = i;
    h.ch = i;
    vexo_add_mevt_mhit(&ev->h, &ev->nhits, &h, ev->nhits);
  }
  return 0;
}

int toy_skip_event(mcfile *fp) {
  std::string line;
  return read_ascii_line(fp, line) ? 0 : VEXO_EOF;
}

int toy_write_event(mcfile *fp, const mevt *ev, const array *) {
  return std::fprintf(fp->fp, "EV %i %i\n", ev->enr, ev->nhits) > 0 ? 0 : VEXO_WRITE_ERROR;
}

void toy_close(mcfile *fp) {
  if (fp->mode == 1) std::fputs("BYE\n", fp->fp);
}

bool toy_provenance(const mcfile *, Provenance *) { return false; }
void toy_adopt(mcfile *, const Provenance &) {}

// The one row.
const FormatBackend kToyBackend = {
    kToyCode,       "toy-test",       toy_init,         nullptr,         toy_sniff,
    toy_preamble,   toy_read_header,  toy_write_header, toy_read_event,  toy_skip_event,
    toy_write_event, toy_close,       toy_provenance,   toy_adopt,       true,
    nullptr};

void register_toy() {
  static const bool done = register_format(&kToyBackend);
  ASSERT_TRUE(done);
}

std::string temp_file(const char *leaf) {
  return "/tmp/vexo-toy-" + std::to_string(static_cast<long>(getpid())) + "-" + leaf;
}

std::string slurp(const std::string &path) {
  std::string text;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

TEST(ToyFormat, TheRegistryRefusesATakenCodeOrAnIncompleteRow) {
  register_toy();
  EXPECT_FALSE(register_format(&kToyBackend));
  FormatBackend f2000_again = kToyBackend;
  f2000_again.code = VEXO_FORMAT_F2000;
  EXPECT_FALSE(register_format(&f2000_again));
  FormatBackend incomplete = kToyBackend;
  incomplete.code = 8;
  incomplete.read_event = nullptr;
  EXPECT_FALSE(register_format(&incomplete));
  EXPECT_EQ(find_format(8), nullptr);
}

TEST(ToyFormat, WritesReadsAndConvertsThroughThePublicEntryPoints) {
  register_toy();
  const std::string path = temp_file("a.toy");
  Header ar;
  Event ev;

  mcfile *out = vexo_mcopen(path.c_str(), "w", kToyCode);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(vexo_which_format(out), "toy-test");
  ASSERT_EQ(vexo_warr(out, ar.get()), 0);
  for (int enr : {3, 4, 5}) {
    vexo_clear_mevt(ev.get());
    ev->enr = enr;
    for (int i = 0; i < enr; ++i) {
      mhit h;
      vexo_init_mhit(&h);
      h.ch = i;
      vexo_add_mevt_mhit(&ev->h, &ev->nhits, &h, ev->nhits);
    }
    ASSERT_EQ(vexo_wevt(out, ev.get(), ar.get()), 0);
  }
  ASSERT_EQ(vexo_mcclose(out), 0);  // the close hook ends the file
  EXPECT_EQ(slurp(path), "TOY 1\nEV 3 3\nEV 4 4\nEV 5 5\nBYE\n");

  // Recognised from its first line whatever line format was asked for, from
  // a file and from memory; sloppy reading skips through the row as well.
  const std::string text = slurp(path);
  for (int from_memory : {0, 1}) {
    mcfile *in = from_memory ? vexo_mcopen_mem(text.data(), text.size(), VEXO_FORMAT_F2000)
                             : vexo_mcopen(path.c_str(), "r", VEXO_FORMAT_HALVEK);
    ASSERT_NE(in, nullptr) << from_memory;
    EXPECT_EQ(in->format, kToyCode);
    EXPECT_STREQ(vexo_which_format(in), "toy-test");
    ASSERT_EQ(vexo_rarr(in, ar.get()), 0);
    ASSERT_EQ(vexo_skipevt(in), 0);
    for (int enr : {4, 5}) {
      ASSERT_EQ(vexo_revt(in, ar.get(), ev.get()), 0);
      EXPECT_EQ(ev->enr, enr);
      EXPECT_EQ(ev->nhits, enr);
    }
    EXPECT_EQ(vexo_revt(in, ar.get(), ev.get()), VEXO_EOF);
    EXPECT_EQ(vexo_mcclose(in), 0);
  }

  // Into another format and back: the events survive the trip through F2000.
  const std::string f2k = temp_file("b.f2k");
  mcfile *in = vexo_mcopen(path.c_str(), "r", VEXO_FORMAT_F2000);
  mcfile *conv = vexo_mcopen(f2k.c_str(), "w", VEXO_FORMAT_F2000);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(vexo_mccpfp(in, conv), 0);
  ASSERT_EQ(vexo_rarr(in, ar.get()), 0);
  ASSERT_EQ(vexo_warr(conv, ar.get()), 0);
  while (vexo_revt(in, ar.get(), ev.get()) == 0) ASSERT_EQ(vexo_wevt(conv, ev.get(), ar.get()), 0);
  vexo_mcclose(in);
  ASSERT_EQ(vexo_mcclose(conv), 0);
  mcfile *back = vexo_mcopen(f2k.c_str(), "r", VEXO_FORMAT_F2000);
  mcfile *toy = vexo_mcopen(path.c_str(), "w", kToyCode);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(toy, nullptr);
  ASSERT_EQ(vexo_rarr(back, ar.get()), 0);
  ASSERT_EQ(vexo_warr(toy, ar.get()), 0);
  while (vexo_revt(back, ar.get(), ev.get()) == 0) ASSERT_EQ(vexo_wevt(toy, ev.get(), ar.get()), 0);
  vexo_mcclose(back);
  ASSERT_EQ(vexo_mcclose(toy), 0);
  EXPECT_EQ(slurp(path), text);
  std::remove(path.c_str());
  std::remove(f2k.c_str());
}

}  // namespace
