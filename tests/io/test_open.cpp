// The file handle: opening, closing, initialisation, format names and the
// copy of file-level information between handles.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vexo/io.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own directory under /tmp, so that files of tests running side by side cannot
// collide.
class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vexo-open-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string &leaf) const { return (dir_ / leaf).string(); }
  std::string Write(const std::string &leaf, const std::string &text) const {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(dir_ / leaf, std::ios::binary) << text;
    return Path(leaf);
  }
  fs::path dir_;
};

// Reads until fread returns 0, so it also works on a pipe, whose length is not known beforehand.
std::string slurp(FILE *fp) {
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  return out;
}

// A zero-filled handle as vexo_mcopen allocates it, freed by vexo_free_mcfile.
mcfile *new_handle(int format) {
  // The initialiser leaves last_line as it finds it, so the zero fill is what makes it empty.
  auto *h = static_cast<mcfile *>(std::calloc(1, sizeof(mcfile)));
  vexo_init_mcfile(h, format, 1, nullptr);
  return h;
}

}  // namespace

TEST(Strsuf, MatchesByteWiseAtTheEnd) {
  // The comparison respects case, a string shorter than the suffix does not match, and an empty
  // suffix matches even an empty string. A null string gives 0 rather than a crash, even with the
  // empty suffix.
  struct Case {
    const char *str, *suf;
    int want;
  } cases[] = {
      {"run7.f2k.gz", ".gz", 1}, {"run7.f2k.Gz", ".gz", 0}, {"gz", ".gz", 0},
      {".gz", ".gz", 1},         {"abc", "", 1},            {"", "", 1},
      {"x.bz2", ".bz", 0},       {"x.bz2", ".bz2", 1},      {nullptr, "", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vexo_strsuf(c.str, c.suf), c.want) << (c.str ? c.str : "(null)") << " / " << c.suf;
}

TEST_F(OpenTest, MyopenChoosesTheStreamBySuffix) {
  struct Case {
    const char *leaf;
    // Expected flag, 1 when the name leads to a compressor pipe. Suffixes match with a dot or a
    // dash, but case matters: ".gz" and ".GZ" count while ".Gz" does not, and ".ZST" is opened as
    // a plain file.
    int piped;
  } cases[] = {
      {"a.gz", 1}, {"a-gz", 1}, {"a.GZ", 1},  {"a-GZ", 1},  {"a.bz", 1},
      {"a-bz", 1}, {"a.bz2", 1}, {"a-bz2", 1}, {"a.Gz", 0}, {"a.gzip", 0},
      {"a.zst", 1}, {"a-zst", 1}, {"a.ZST", 0}, {"a.zstd", 0},
  };
  for (const Case &c : cases) {
    // Starts at -1, which is neither valid answer, so a call that does not set the flag is
    // noticed.
    int piped = -1;
    FILE *fp = vexo_myopen(Path(c.leaf).c_str(), "w", &piped);
    EXPECT_EQ(piped, c.piped) << c.leaf;
    if (!fp) continue;  // bzip may be missing
    std::fputs("data\n", fp);
    // The flag has to be kept with the stream, because it decides which close function is the
    // right one.
    if (piped)
      vexo_pclose(fp);
    else
      std::fclose(fp);
    // Reading the text back unchanged proves that a near miss such as "a.gzip" was written without
    // compression.
    if (!c.piped) {
      std::ifstream in(Path(c.leaf));
      std::string line;
      std::getline(in, line);
      EXPECT_EQ(line, "data") << c.leaf;
    }
  }
}

TEST_F(OpenTest, RefusedOpensYieldNull) {
  std::string empty = Write("empty.f2k", "");
  std::string alien = Write("alien.txt", "hello world\nmore\n");
  // A usable path, so that the refusals for format and mode below cannot be blamed on the file.
  std::string good = Write("out.f2k", "");
  struct Case {
    const char *what;
    std::string name;
    const char *mode;
    int format;
  } cases[] = {
      {"format 3", good, "w", 3},
      {"format 5", good, "w", 5},
      {"negative format", good, "w", -1},
      {"mode without r or w", good, "a", 4},
      {"morvel from standard input", "", "r", 0},
      {"missing file", Path("absent.f2k"), "r", 4},
      {"missing directory", Path("no/such/dir.f2k"), "w", 4},
      {"empty file", empty, "r", 4},
      {"unknown first line", alien, "r", 1},
      {"empty compressed file", Write("empty.gz", ""), "r", 2},
  };
  // A refused open yields null whether the arguments, the file system or the file's first bytes
  // are at fault.
  for (const Case &c : cases) EXPECT_EQ(vexo_mcopen(c.name.c_str(), c.mode, c.format), nullptr) << c.what;
  EXPECT_EQ(vexo_mcopen(nullptr, "r", 4), nullptr);
  EXPECT_EQ(vexo_mcopen(good.c_str(), nullptr, 4), nullptr);
}

TEST(Mcopen, EmptyNameForWritingIsStandardOutput) {
  mcfile *h = vexo_mcopen("", "w", 0);
  ASSERT_NE(h, nullptr);
  // An empty name means standard output when writing, even for format 0, which is refused from
  // standard input when reading.
  EXPECT_EQ(h->fp, stdout);
  EXPECT_EQ(h->mode, 1);
  EXPECT_EQ(h->format, 0);
  EXPECT_EQ(h->zipped, 0);
  EXPECT_EQ(h->fmajor, 1);
  // vexo_mcclose would close the test's own standard output.
  vexo_free_mcfile(h);
}

TEST_F(OpenTest, WritingThroughGzipSetsZippedAndClosesCleanly) {
  std::string name = Path("out.hlv.gz");
  mcfile *h = vexo_mcopen(name.c_str(), "w", VEXO_FORMAT_HALVEK);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->zipped, 1);
  EXPECT_EQ(h->mode, 1);
  EXPECT_EQ(h->format, VEXO_FORMAT_HALVEK);
  EXPECT_EQ(h->fmajor, -7);
  std::fputs("V 7\nC hello\n", h->fp);
  // The close must come before the file is read back, since the compressor completes its output
  // only once its input ends.
  EXPECT_EQ(vexo_mcclose(h), 0);

  FILE *in = vexo_gzipopen(name.c_str(), "r");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(slurp(in), "V 7\nC hello\n");
  EXPECT_EQ(vexo_pclose(in), 0);
}

TEST(Mcclose, ReportsALostWrite) {
  // A null handle is reported as -1 rather than dereferenced.
  EXPECT_EQ(vexo_mcclose(nullptr), -1);
  // /dev/full takes the open but refuses every byte.
  mcfile *h = vexo_mcopen("/dev/full", "w", VEXO_FORMAT_HALVEK);
  ASSERT_NE(h, nullptr);
  // Larger than a usual stdio buffer, so the failure may already have occurred in fwrite; the
  // close still has to report it.
  std::string block(100000, 'x');
  std::fwrite(block.data(), 1, block.size(), h->fp);
  EXPECT_NE(vexo_mcclose(h), 0);
}

TEST(InitMcfile, SetsTheDefaultsOfEachFormat) {
  struct Case {
    int format, fmajor, fminor;
  } cases[] = {{0, 1, 0}, {1, -7, 0}, {2, 3, 0}, {4, 2004, 1}, {3, 0, 0}, {9, 0, 0}};
  // Formats 3 and 9 are not known: the code is stored as given and both version numbers are 0.
  for (const Case &c : cases) {
    auto *h = static_cast<mcfile *>(std::calloc(1, sizeof(mcfile)));
    // Nonzero beforehand, so the zero sum below shows that these fields are reset, whereas
    // last_line has to survive.
    h->zipped = h->errline = h->fpos = h->sloppy = 5;
    std::strcpy(h->last_line, "kept");
    // stdin serves only as a recognisable pointer here; nothing is read from it.
    vexo_init_mcfile(h, c.format, 1, stdin);
    EXPECT_EQ(h->fp, stdin);
    EXPECT_EQ(h->format, c.format);
    EXPECT_EQ(h->mode, 1);
    EXPECT_EQ(h->fmajor, c.fmajor) << c.format;
    EXPECT_EQ(h->fminor, c.fminor) << c.format;
    EXPECT_EQ(h->zipped + h->errline + h->fpos + h->sloppy, 0);
    EXPECT_STREQ(h->last_line, "kept");
    if (c.format == VEXO_FORMAT_F2000) {
      EXPECT_NE(h->info.f2000.f2k_buffer, nullptr);
    }
    vexo_free_mcfile(h);
  }

  morvel_fp_t m;
  // The 0x55 fill makes every field nonzero, so a value of zero afterwards must come from the
  // initialiser. The other format structs below are treated the same way.
  std::memset(&m, 0x55, sizeof m);
  vexo_init_mcfile_morvel(&m);
  EXPECT_EQ(m.mc, 1);
  EXPECT_EQ(m.swap, 0);
  EXPECT_EQ(m.fortran_recs, 1);
  EXPECT_EQ(m.nw_rec_arr, 3);
  EXPECT_EQ(m.nw_rec_evt, 9);
  EXPECT_EQ(m.rec_vers + m.min_vers + m.enr + m.igen + m.nrun, 0);
  EXPECT_EQ(m.time, 0);
  EXPECT_EQ(m.mc_id, 'U');
  EXPECT_STREQ(m.mc_vers, "0.");
  EXPECT_EQ(m.igtrack, -1);

  halvek_fp_t hv;
  std::memset(&hv, 0x55, sizeof hv);
  // Unlike the MORVEL and QEL initialisers, which store "0.", this one leaves mc_vers alone. The
  // marker has to be written after the fill and before the call.
  std::strcpy(hv.mc_vers, "untouched");
  vexo_init_mcfile_halvek(&hv);
  EXPECT_EQ(hv.mc_id, 'U');
  EXPECT_EQ(hv.igtrack, -1);
  EXPECT_EQ(hv.igen + hv.igeo + hv.daswrun + hv.nrun, 0);
  EXPECT_EQ(hv.time, 0);
  EXPECT_STREQ(hv.mc_vers, "untouched");

  qel_fp_t q;
  std::memset(&q, 0x55, sizeof q);
  vexo_init_mcfile_qel(&q);
  EXPECT_EQ(q.mc_id, 'U');
  EXPECT_STREQ(q.mc_vers, "0.");

  f2000_fp_t f;
  // After the fill f2k_buffer holds a meaningless pointer, so the initialiser must set it without
  // freeing the old value. A struct that already owns a buffer therefore has to be released before
  // it is initialised again.
  std::memset(&f, 0x55, sizeof f);
  vexo_init_mcfile_f2000(&f);
  EXPECT_EQ(f.parse_line[0], '\0');
  EXPECT_EQ(f.unread + f.errline + f.nolex, 0);
  ASSERT_NE(f.f2k_buffer, nullptr);
  vexo_free_mcfile_f2000(&f);
  // Setting the pointer to null is what lets the release be repeated.
  EXPECT_EQ(f.f2k_buffer, nullptr);
  vexo_free_mcfile_f2000(&f);  // a second release is harmless
}

TEST(WhichFormat, NamesEachCode) {
  struct Case {
    int format;
    const char *name;
  } cases[] = {{0, "morvel-binary"}, {1, "halvek-brisel"}, {2, "qel-solvar"},
               {3, "unknown"},       {4, "ovanta-f2000"},  {-1, "unknown"}};
  for (const Case &c : cases) {
    mcfile h{};
    h.format = c.format;
    EXPECT_STREQ(vexo_which_format(&h), c.name);
  }
  // A null handle gets the same name as an unknown code, so callers can print the result without a
  // check.
  EXPECT_STREQ(vexo_which_format(nullptr), "unknown");
}

// ----------------------------------------------------------- vexo_mccpfp

namespace {

// Handles with distinct identification, so that copies can be told apart.
mcfile *morvel_source() {
  mcfile *h = new_handle(VEXO_FORMAT_MORVEL);
  // Most values differ from the defaults, so a field that was not copied stands out in the target;
  // mc is the exception, as its default is 1 too.
  h->info.morvel.mc_id = 'M';
  std::strcpy(h->info.morvel.mc_vers, "3.2");
  h->info.morvel.igen = 103;
  h->info.morvel.igtrack = 4;
  h->info.morvel.time = 123456;
  h->info.morvel.nrun = 77;
  h->info.morvel.rec_vers = 5;
  h->info.morvel.min_vers = 6;
  h->info.morvel.mc = 1;
  h->info.morvel.swap = 1;
  return h;
}

mcfile *halvek_source() {
  mcfile *h = new_handle(VEXO_FORMAT_HALVEK);
  h->info.halvek.mc_id = 'H';
  std::strcpy(h->info.halvek.mc_vers, "7.1");
  // igen, igtrack, time and nrun differ from those of morvel_source(), so the two sources cannot
  // be confused.
  h->info.halvek.igen = 2;
  h->info.halvek.igeo = 9;
  h->info.halvek.igtrack = 3;
  h->info.halvek.daswrun = 1;
  h->info.halvek.time = 654321;
  h->info.halvek.nrun = 88;
  return h;
}

}  // namespace

TEST(Mccpfp, CarriesHistoryCommentAndLastLine) {
  mcfile *src = new_handle(VEXO_FORMAT_F2000);
  mcfile *dest = new_handle(VEXO_FORMAT_HALVEK);
  std::strcpy(src->last_line, "EE\n");
  // creator and comment are heap texts owned by their handle, so a literal cannot be assigned;
  // strdup gives each handle a copy of its own.
  src->creator = strdup(" reader\n");
  src->comment = strdup("!c1\n");
  dest->creator = strdup(" writer\n");
  std::strcpy(dest->info.halvek.mc_vers, "unchanged");
  EXPECT_EQ(vexo_mccpfp(src, dest), 0);
  EXPECT_STREQ(dest->last_line, "EE\n");
  // The source's history is appended after the target's own, not put in its place.
  EXPECT_STREQ(dest->creator, " writer\n reader\n");
  EXPECT_STREQ(dest->comment, "!c1\n");
  // Nothing of an F2000 source's own state is taken.
  EXPECT_STREQ(dest->info.halvek.mc_vers, "unchanged");
  EXPECT_EQ(dest->info.halvek.mc_id, 'U');

  // A null handle on either side gives -1.
  EXPECT_EQ(vexo_mccpfp(nullptr, dest), -1);
  EXPECT_EQ(vexo_mccpfp(src, nullptr), -1);
  vexo_free_mcfile(src);
  vexo_free_mcfile(dest);
}

TEST(Mccpfp, IntoF2000BecomesCommentLines) {
  // The source handles are created with the table and each is released in the loop, so a case can
  // be used only once.
  struct Case {
    mcfile *src;
    const char *comment;
  } cases[] = {
      {morvel_source(),
       "! MORVEL-Form header: id=M mc_vers=3.2 \n"
       "! MORVEL-Form header: igen=103, igtrack=4\n"
       "! MORVEL-Form header: rec_vers=5, min_vers=6 mc=1\n"},
      {halvek_source(),
       "! HALVEK-Form M-header: id=H mc_vers=7.1 \n"
       "! HALVEK-Form M-header: igen=2, igeo=9, igtrack=3, daswrun=1\n"},
      {new_handle(VEXO_FORMAT_QEL), "! QEL-Format header: id=U mc_vers=0. \n"},
  };
  for (const Case &c : cases) {
    mcfile *dest = new_handle(VEXO_FORMAT_F2000);
    dest->comment = strdup("!before\n");
    // Values of the source header turn into comment lines after those already present. The run
    // number and time, which the MORVEL and HALVEK sources both set, do not appear in them.
    EXPECT_EQ(vexo_mccpfp(c.src, dest), 0);
    EXPECT_EQ(std::string(dest->comment), std::string("!before\n") + c.comment);
    EXPECT_NE(dest->info.f2000.f2k_buffer, nullptr);  // its own buffer stays
    vexo_free_mcfile(dest);
    vexo_free_mcfile(c.src);
  }
}

TEST(Mccpfp, ConvertsIdentificationBetweenFormats) {
  // morvel -> halvek: run data.
  mcfile *src = morvel_source();
  // The same source feeds three targets in turn, so the copy must only read from it.
  mcfile *dest = new_handle(VEXO_FORMAT_HALVEK);
  EXPECT_EQ(vexo_mccpfp(src, dest), 0);
  EXPECT_EQ(dest->info.halvek.mc_id, 'M');
  EXPECT_STREQ(dest->info.halvek.mc_vers, "3.2");
  EXPECT_EQ(dest->info.halvek.igen, 103);
  EXPECT_EQ(dest->info.halvek.igtrack, 4);
  EXPECT_EQ(dest->info.halvek.time, 123456);
  EXPECT_EQ(dest->info.halvek.nrun, 77);
  // MORVEL to HALVEK supplies no igeo, so the default of the target stays.
  EXPECT_EQ(dest->info.halvek.igeo, 0);
  vexo_free_mcfile(dest);

  // morvel -> morvel: everything.
  dest = new_handle(VEXO_FORMAT_MORVEL);
  EXPECT_EQ(vexo_mccpfp(src, dest), 0);
  // Between equal formats the whole struct is copied, including fields such as swap and rec_vers
  // that the conversions do not carry over.
  EXPECT_EQ(std::memcmp(&dest->info.morvel, &src->info.morvel, sizeof src->info.morvel), 0);
  vexo_free_mcfile(dest);

  // morvel -> qel: the identification only.
  dest = new_handle(VEXO_FORMAT_QEL);
  EXPECT_EQ(vexo_mccpfp(src, dest), 0);
  EXPECT_EQ(dest->info.qel.mc_id, 'M');
  EXPECT_STREQ(dest->info.qel.mc_vers, "3.2");
  vexo_free_mcfile(dest);
  vexo_free_mcfile(src);

  // halvek -> morvel: run data, the morvel-only fields untouched.
  src = halvek_source();
  dest = new_handle(VEXO_FORMAT_MORVEL);
  EXPECT_EQ(vexo_mccpfp(src, dest), 0);
  EXPECT_EQ(dest->info.morvel.mc_id, 'H');
  EXPECT_STREQ(dest->info.morvel.mc_vers, "7.1");
  EXPECT_EQ(dest->info.morvel.nrun, 88);
  EXPECT_EQ(dest->info.morvel.time, 654321);
  // 9 is the value set by the target's initialiser, which shows that the conversion did not clear
  // the rest of the struct.
  EXPECT_EQ(dest->info.morvel.nw_rec_evt, 9);
  vexo_free_mcfile(dest);
  vexo_free_mcfile(src);

  // qel -> halvek: identification, the rest untouched.
  src = new_handle(VEXO_FORMAT_QEL);
  src->info.qel.mc_id = 'D';
  std::strcpy(src->info.qel.mc_vers, "x9");
  // Using a filled handle as the target makes the surviving fields visible: nrun must still be 88
  // after the copy.
  dest = halvek_source();
  EXPECT_EQ(vexo_mccpfp(src, dest), 0);
  EXPECT_EQ(dest->info.halvek.mc_id, 'D');
  EXPECT_STREQ(dest->info.halvek.mc_vers, "x9");
  EXPECT_EQ(dest->info.halvek.nrun, 88);
  vexo_free_mcfile(dest);
  vexo_free_mcfile(src);
}

TEST(Mccpfp, UnknownFormatCodes) {
  mcfile *src = new_handle(VEXO_FORMAT_QEL);
  // 3 lies between the known codes 2 and 4 and names no format.
  mcfile *dest = new_handle(3);
  src->creator = strdup(" a\n");
  EXPECT_EQ(vexo_mccpfp(src, dest), VEXO_UNKNOWN_FORMAT);
  EXPECT_STREQ(dest->creator, " a\n");  // copied before the conversion fails

  mcfile *f2k = new_handle(VEXO_FORMAT_F2000);
  // With an F2000 source there is nothing to convert, so the unknown target format does not matter
  // and the call succeeds.
  EXPECT_EQ(vexo_mccpfp(f2k, dest), 0);
  // Now the handle of unknown format is the source, and this direction fails as well.
  EXPECT_EQ(vexo_mccpfp(dest, src), VEXO_UNKNOWN_FORMAT);
  vexo_free_mcfile(f2k);
  vexo_free_mcfile(dest);
  vexo_free_mcfile(src);
}
