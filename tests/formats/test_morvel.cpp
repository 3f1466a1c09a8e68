// morvel binary format: recognition, header and event records in every
// dialect, both byte orders, with and without Fortran framing.

#include "common/records.h"
#include "formats/morvel_internal.h"

#include "vexo/io.h"
#include "vexo/model.h"
#include "vexo/morvel.h"
#include "vexo/sky.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using vexo::detail::morvel::bswap32;

constexpr double kDeg = std::numbers::pi / 180.0;

// One record under construction: words in host order.
struct Rec {
  // The payload alone: the leading count word and the framing words are added by write_file, so
  // w.size() is the count a correct file carries.
  std::vector<std::uint32_t> w;
  // Integers and floats share one vector of 32-bit words. Which of the two a word holds is known
  // from its position in the record, so a call to i() where the format wants f() gives a wrong
  // number and no error.
  Rec &i(std::int32_t v) {
    w.push_back(static_cast<std::uint32_t>(v));
    return *this;
  }
  Rec &f(float v) {
    w.push_back(std::bit_cast<std::uint32_t>(v));
    return *this;
  }
  Rec &fs(std::initializer_list<float> vs) {
    for (float v : vs) f(v);
    return *this;
  }
};

// framed puts a length word before and after each record, as Fortran unformatted files do. swapped
// stores the words in the byte order opposite to the host's, so the tests cover both orders on any
// machine.
struct Layout {
  bool framed;
  bool swapped;
};

// Googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Layout. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Layout &l, std::ostream *os) {
  *os << (l.framed ? "framed" : "bare") << (l.swapped ? ", swapped" : ", native");
}

// Files made by the tests, removed when the program ends.
struct TempFiles {
  std::vector<std::string> names;
  ~TempFiles() {
    for (const auto &n : names) unlink(n.c_str());
  }
};

std::string temp_name(const char *tag) {
  // A function-local static lives until the program exits, and its destructor then unlinks the
  // files. The process id keeps parallel runs apart, and the running index keeps two names with
  // the same tag apart within one run.
  static TempFiles files;
  files.names.push_back(::testing::TempDir() + "morvel_" + std::to_string(getpid()) + "_" +
                        std::to_string(files.names.size()) + "_" + tag);
  return files.names.back();
}

// Write records as a file would hold them; `count` overrides the count word
// of the last record (for counts that lie).
std::string write_file(const std::vector<Rec> &recs, Layout lay, long count = -9999) {
  // The whole file is built in host order and swapped in one pass at the end, which turns the
  // length and count words around together with the payload.
  std::vector<std::uint32_t> out;
  for (std::size_t k = 0; k < recs.size(); ++k) {
    const auto n = static_cast<std::int32_t>(recs[k].w.size());
    // -9999 stands for "keep the true count", so that value itself cannot be requested. Records
    // before the last one keep their true counts, which lets a test read a good header ahead of a
    // bad event.
    const std::int32_t c = (k + 1 == recs.size() && count != -9999) ? static_cast<std::int32_t>(count) : n;
    // The frame length is in bytes and includes the count word: a record of 2 words is stored as
    // 12, 2, w0, w1, 12. It is computed from the real size even when the count is overridden, so
    // in a framed file a false count disagrees with its frame.
    if (lay.framed) out.push_back(static_cast<std::uint32_t>(4 * n + 4));
    out.push_back(static_cast<std::uint32_t>(c));
    out.insert(out.end(), recs[k].w.begin(), recs[k].w.end());
    if (lay.framed) out.push_back(static_cast<std::uint32_t>(4 * n + 4));
  }
  if (lay.swapped)
    for (auto &x : out) x = bswap32(x);
  std::string name = temp_name("f.mvl");
  std::ofstream os(name, std::ios::binary);
  os.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  return name;
}

// Positions are given as the reader is expected to return them; mc_header multiplies them by 100
// for the file.
struct Channel {
  float x, y, z, costh;
  int str;
  float thresh, sensit;
};

// A Monte Carlo header record.
Rec mc_header(float p1, float version, const std::vector<Channel> &ch, int nstr, float date,
              float nrun, std::vector<float> trailer = {}) {
  Rec r;
  // The record has 4 leading words, 5 words of geometry per channel, 4 words of calibration per
  // channel and 6 closing words, so 9 n + 10 in all, with an optional trailer after them. Four
  // channels and a trailer of four make 50 words.
  r.fs({p1, version, static_cast<float>(ch.size()), static_cast<float>(nstr)});
  for (const auto &c : ch) r.fs({c.x * 100, c.y * 100, c.z * 100, c.costh, static_cast<float>(c.str)});
  // The threshold and sensitivity pair is written twice with the same values, so these tests do
  // not tell which of the two pairs the reader takes.
  for (const auto &c : ch) r.fs({c.thresh, c.sensit, c.thresh, c.sensit});
  r.fs({date, 1, 0, nrun, 0, 0});
  for (float t : trailer) r.f(t);
  return r;
}

// The channels hang 10 apart below each other, at z = 0, -10, -20 and so on, all with string
// number 1, so a header built from them needs nstr of at least 1.
std::vector<Channel> channels_on_string_one(int n) {
  std::vector<Channel> ch;
  for (int i = 0; i < n; ++i) ch.push_back({0, 0, -10.0f * i, -1, 1, 0.25f, 1});
  return ch;
}

// unique_ptr does not call its deleter for a null pointer, so a failed open can be held in a
// Handle and tested like a bool.
struct McfileCloser {
  void operator()(mcfile *h) const { vexo_mcclose(h); }
};
using Handle = std::unique_ptr<mcfile, McfileCloser>;

Handle open_read(const std::string &name) { return Handle(vexo_mcopen(name.c_str(), "r", 0)); }
Handle open_write(const std::string &name) { return Handle(vexo_mcopen(name.c_str(), "w", 0)); }


// Opening at the end makes the read position the size in bytes. A file that cannot be opened gives
// -1, so a comparison with 0 also proves that the file exists.
long file_size(const std::string &name) {
  std::ifstream is(name, std::ios::binary | std::ios::ate);
  return static_cast<long>(is.tellg());
}

const Layout kLayouts[] = {{true, false}, {true, true}, {false, false}, {false, true}};

// Googletest accepts only letters, digits and underscores in test names, so the ", " of PrintTo
// cannot be used here. Other tests call this with an index of 0 to label their traces; the index
// is not looked at.
std::string layout_name(const ::testing::TestParamInfo<Layout> &info) {
  return std::string(info.param.framed ? "framed" : "bare") + (info.param.swapped ? "_swapped" : "_native");
}

// ------------------------------------------------------------------ words

TEST(MorvelWords, SwapAndPutReturnTheStoredValue) {
  EXPECT_EQ(vexo_swap(0x01020304L), 0x04030201L);
  // The swapped word is sign-extended from 32 bits: 0xff000000 comes back as -16777216 in a long,
  // not as 4278190080.
  EXPECT_EQ(vexo_swap(0x000000ffL), static_cast<long>(static_cast<std::int32_t>(0xff000000u)));

  const std::string name = temp_name("words");
  Handle h = open_write(name);
  ASSERT_TRUE(h);
  h->info.morvel.swap = 1;
  // The integer call returns the word as it was stored, after the swap, while the float call below
  // returns the value it was given.
  EXPECT_EQ(vexo_mcputi(0x01020304L, h.get()), 0x04030201L);
  EXPECT_DOUBLE_EQ(vexo_mcputf(2.5, h.get()), 2.5);
  // Closing the handle flushes the words, which has to happen before the file is opened again for
  // reading.
  h.reset();

  std::FILE *f = std::fopen(name.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // This handle is set up by hand around an open stream, because the file has no header record for
  // vexo_mcopen to recognise. The test therefore closes the stream itself.
  mcfile raw{};
  vexo_init_mcfile(&raw, VEXO_FORMAT_MORVEL, 0, f);
  EXPECT_EQ(vexo_mcgeti(&raw), 0x04030201L);  // read back without swapping
  raw.info.morvel.swap = 1;
  EXPECT_DOUBLE_EQ(vexo_mcgetf(&raw), 2.5);
  // Reading past the end gives 0, which looks the same as a stored zero; a caller has to detect
  // the end of the file by other means.
  EXPECT_EQ(vexo_mcgeti(&raw), 0);  // nothing left
  std::fclose(f);
}

// ------------------------------------------------------------ recognition

class MorvelLayout : public ::testing::TestWithParam<Layout> {};

// One header and one New Kravin event, in every byte order and framing.
TEST_P(MorvelLayout, RecognisesAndReadsHeaderAndEvent) {
  const Layout lay = GetParam();
  // Three modules share string 3 with one of string 1 in between, and string 2 stays empty. This
  // shows that modules are numbered within their own string and that nstr comes from the header
  // word, not from a count of the strings in use.
  std::vector<Channel> ch = {{1, 2, 3, -1, 3, 0.5f, 1.5f},
                             {4, 5, 6, 1, 1, 0.6f, 1.6f},
                             {7, 8, 9, -1, 3, 0.7f, 1.7f},
                             {10, 11, 12, -1, 3, 0.8f, 1.8f}};
  // The last four values are the trailer, expected below as nw_rec_arr 3, nw_rec_evt 9, rec_vers
  // 12 and min_vers 2.
  Rec hdr = mc_header(0, 10007, ch, 3, 980315, 4711, {3, 9, 12, 2});
  Rec evt;
  // The first word is run * 1000 + hits. In -10.5 the tens count the hits and the rest is the
  // cosine, with one sign for both: 1 hit, cosine -0.5. Then come the azimuth in degrees, the
  // position times 100 and the energy divided by 1000, so 5 reads back as 5000.
  evt.i(4711 * 1000 + 1).i(42).fs({-10.5f, 90, 100, 200, 300, 5});
  // The hit code is ma * 10000 + mt * 100 + ch + 1, so 20317 = 2 * 10000 + 3 * 100 + 17. The
  // amplitude and the time follow.
  evt.fs({20317, 2.5f, 100.5f});  // hit: ma 2, mt 3, ch 16
  evt.fs({1, 77});
  // -99 as the first of the nine fit words means that there is no fit, hence nfit 0 below.
  evt.fs({-99, 0, 0, 0, 0, 0, 0, 0, 0}).i(0);
  const std::string name = write_file({hdr, evt}, lay);

  Handle h = open_read(name);
  ASSERT_TRUE(h);
  const morvel_fp_t &m = h->info.morvel;
  EXPECT_EQ(m.fortran_recs, lay.framed ? 1 : 0);
  EXPECT_EQ(m.swap, lay.swapped ? 1 : 0);
  EXPECT_EQ(m.mc, 1);
  EXPECT_EQ(h->fmajor, 1);
  // A version word from 10000 up marks dialect 1, and the remainder is the version text: 10007
  // gives "7".
  EXPECT_STREQ(m.mc_vers, "7");
  EXPECT_EQ(m.time, vexo_o_dateconv(980315));
  EXPECT_EQ(m.nrun, 4711);
  EXPECT_EQ(m.igen, 103);
  EXPECT_EQ(m.nw_rec_arr, 3);
  EXPECT_EQ(m.nw_rec_evt, 9);
  EXPECT_EQ(m.rec_vers, 12);
  EXPECT_EQ(m.min_vers, 2);
  EXPECT_EQ(m.mc_id, 'U');

  Header ar;
  ASSERT_EQ(vexo_rarr(h.get(), ar.get()), VEXO_IO_OK);
  EXPECT_EQ(ar->nch, 4);
  EXPECT_EQ(ar->nstr, 3);
  EXPECT_EQ(ar->id, 1003);
  EXPECT_EQ(ar->nrun, 4711);
  EXPECT_EQ(ar->is_calib.geo, 1);
  // clust is the index of a module within its string, in channel order: string 3 gives 0, string 1
  // gives 0, then string 3 goes on with 1 and 2.
  const int clust[] = {0, 0, 1, 2};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(ar->x[i], ch[i].x);
    EXPECT_FLOAT_EQ(ar->y[i], ch[i].y);
    EXPECT_FLOAT_EQ(ar->z[i], ch[i].z);
    EXPECT_FLOAT_EQ(ar->costh[i], ch[i].costh);
    EXPECT_EQ(ar->str[i], ch[i].str);
    EXPECT_EQ(ar->clust[i], clust[i]);
    EXPECT_EQ(ar->type[i], 1000000);
    EXPECT_FLOAT_EQ(ar->thresh[i], ch[i].thresh);
    EXPECT_FLOAT_EQ(ar->sensit[i], ch[i].sensit);
  }
  ASSERT_EQ(ar->n_fit, 1);
  EXPECT_STREQ(ar->def_fit[0].tag, "vexo-jk");
  EXPECT_EQ(ar->def_fit[0].id, 1);

  Event ev;
  ASSERT_EQ(vexo_revt(h.get(), ar.get(), ev.get()), VEXO_IO_OK);
  EXPECT_EQ(ev->nrun, 4711);
  EXPECT_EQ(ev->enr, 42);
  ASSERT_EQ(ev->nhits, 1);
  EXPECT_EQ(ev->h[0].ma, 2);
  EXPECT_EQ(ev->h[0].mt, 3);
  EXPECT_EQ(ev->h[0].ch, 16);
  EXPECT_FLOAT_EQ(ev->h[0].amp, 2.5f);
  EXPECT_FLOAT_EQ(ev->h[0].t, 100.5f);
  ASSERT_EQ(ev->ntrack, 1);
  EXPECT_NEAR(ev->gen[0].costh, -0.5, 1e-6);
  EXPECT_NEAR(ev->gen[0].phi, 90 * kDeg, 1e-6);
  EXPECT_FLOAT_EQ(ev->gen[0].z, 3);
  EXPECT_FLOAT_EQ(ev->gen[0].e, 5000);
  EXPECT_FLOAT_EQ(ev->gen[0].t, 77);
  EXPECT_EQ(ev->nfit, 0);
  EXPECT_EQ(ev->nch, 1);
  EXPECT_EQ(vexo_revt(h.get(), ar.get(), ev.get()), VEXO_EOF);
}

// A header written and read back, in every byte order and framing.
TEST_P(MorvelLayout, HeaderWrittenReadsBack) {
  const Layout lay = GetParam();
  Header out;
  out->nch = 3;
  out->nstr = 2;
  out->nrun = 815;
  // 0.01 has no exact float form and is scaled by 100 on the way out and back, so the comparison
  // below allows the few last-place units of EXPECT_FLOAT_EQ.
  const float xs[] = {1.25f, -3.5f, 0.01f};
  const int strs[] = {2, 1, 2};
  for (int i = 0; i < 3; ++i) {
    out->x[i] = xs[i];
    out->y[i] = 2.0f * xs[i];
    out->z[i] = -100.0f - i;
    out->costh[i] = i == 1 ? 1.0f : -1.0f;
    out->str[i] = strs[i];
    out->thresh[i] = 0.3f + i;
    out->sensit[i] = 0.9f + i;
  }
  const std::string name = temp_name("hdr.mvl");
  {
    Handle w = open_write(name);
    ASSERT_TRUE(w);
    // The byte order, framing, version and date are taken from the handle when the header is
    // written, so they have to be set between opening and vexo_warr.
    w->info.morvel.swap = lay.swapped;
    w->info.morvel.fortran_recs = lay.framed;
    std::snprintf(w->info.morvel.mc_vers, sizeof w->info.morvel.mc_vers, "%s", "42");
    w->info.morvel.time = vexo_o_dateconv(1040315);
    ASSERT_EQ(vexo_warr(w.get(), out.get()), VEXO_IO_OK);
  }
  // Four leading words, nine per channel, six closing words and a trailer of four make 41 words
  // for three channels. With the count word that is 168 bytes bare, and 176 with the two framing
  // words.
  const long n = 9 * 3 + 14;
  EXPECT_EQ(file_size(name), 4 * (n + 1 + (lay.framed ? 2 : 0)));

  Handle h = open_read(name);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->info.morvel.swap, lay.swapped ? 1 : 0);
  // No dialect was set on the writing handle, so this also pins the default: a fresh handle writes
  // dialect 1.
  EXPECT_EQ(h->fmajor, 1);
  EXPECT_STREQ(h->info.morvel.mc_vers, "42");
  EXPECT_EQ(vexo_o_rdateconv(h->info.morvel.time), 1040315);
  Header in;
  ASSERT_EQ(vexo_rarr(h.get(), in.get()), VEXO_IO_OK);
  EXPECT_EQ(in->nch, 3);
  EXPECT_EQ(in->nstr, 2);
  EXPECT_EQ(in->nrun, 815);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(in->x[i], out->x[i]);
    EXPECT_FLOAT_EQ(in->y[i], out->y[i]);
    EXPECT_FLOAT_EQ(in->z[i], out->z[i]);
    EXPECT_FLOAT_EQ(in->costh[i], out->costh[i]);
    EXPECT_EQ(in->str[i], out->str[i]);
    EXPECT_FLOAT_EQ(in->thresh[i], out->thresh[i]);
    EXPECT_FLOAT_EQ(in->sensit[i], out->sensit[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MorvelLayout, ::testing::ValuesIn(kLayouts), layout_name);

TEST(MorvelRecognition, DialectFromVersionWordAndFirstWord) {
  // The version word decides first: 10003 is dialect 1 even with a first word of 1.5. Below 10000
  // the first word decides, where 1.5 gives -1 while 0 and 11 give 0.
  struct Case {
    float p1, version;
    int fmajor;
    const char *mc_vers;
  } cases[] = {
      {0, 10007, 1, "7"}, {1.5f, 5, -1, "5"}, {0, 3, 0, "3"}, {1.5f, 10003, 1, "3"}, {11, 4, 0, "4"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "p1 " << c.p1 << " version " << c.version);
    Handle h = open_read(write_file({mc_header(c.p1, c.version, channels_on_string_one(2), 1, 0, 1)},
                                    {true, false}));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->fmajor, c.fmajor);
    EXPECT_STREQ(h->info.morvel.mc_vers, c.mc_vers);
  }
}

// The framing words tell the byte order, so a detector of more than twenty
// strings (which the string-count guess would take as swapped) reads right.
TEST(MorvelRecognition, FramedFileWithManyStringsKeepsItsByteOrder) {
  std::vector<Channel> ch = channels_on_string_one(25);
  for (int i = 0; i < 25; ++i) ch[i].str = i + 1;
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    Handle h = open_read(write_file({mc_header(0, 10000, ch, 25, 0, 3)}, {true, swapped}));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->info.morvel.swap, swapped ? 1 : 0);
    Header ar;
    ASSERT_EQ(vexo_rarr(h.get(), ar.get()), VEXO_IO_OK);
    EXPECT_EQ(ar->nstr, 25);
    EXPECT_EQ(ar->str[24], 25);
  }
}

TEST(MorvelRecognition, DataFileAndEmptyFile) {
  for (Layout lay : kLayouts) {
    SCOPED_TRACE(layout_name({lay, 0}));
    Rec hdr;
    // Two float words, the run number and a zero, make up the header of a data file. With no
    // geometry in it, the reader is expected to return 0 channels, and an id that equals the one
    // for a small detector.
    hdr.fs({1234, 0});
    Handle h = open_read(write_file({hdr}, lay));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->info.morvel.mc, 0);
    EXPECT_EQ(h->info.morvel.nrun, 1234);
    EXPECT_EQ(h->info.morvel.swap, lay.swapped ? 1 : 0);
    Header ar;
    ASSERT_EQ(vexo_rarr(h.get(), ar.get()), VEXO_IO_OK);
    EXPECT_EQ(ar->id, 1003);
    EXPECT_EQ(ar->nch, 0);
    EXPECT_EQ(ar->nrun, 1234);
    // Data events carry jk fits, so their definition is there too.
    ASSERT_EQ(ar->n_fit, 1);
    EXPECT_STREQ(ar->def_fit[0].tag, "vexo-jk");
  }
  const std::string empty = temp_name("empty.mvl");
  // This creates a file of zero length. Opening it for reading has to give a null handle, since
  // there is no header to recognise.
  std::ofstream(empty).close();
  EXPECT_FALSE(open_read(empty));
  EXPECT_FALSE(Handle(vexo_mcopen("", "r", 0)));
}

// A compressed or remote file arrives through a pipe; recognition rewinds,
// so the pipe is replaced by a seekable copy.
TEST(MorvelRecognition, CompressedFileIsRead) {
  if (vexo_is_in_path("gzip") == nullptr) GTEST_SKIP() << "no gzip";
  Rec evt;
  // One hit in run 7. -12 is -(10 * 1 + 2), where the 2 lies outside the range of a cosine and
  // means no muon. The hit code 102 is mt 1 and channel 1, stored as 2.
  evt.i(7 * 1000 + 1).i(3).fs({-12, 0, 0, 0, 0, 0, 102, 1, 2, 1, 0, -99, 0, 0, 0, 0, 0, 0, 0, 0}).i(0);
  const std::string plain = write_file({mc_header(0, 10000, channels_on_string_one(2), 1, 0, 7), evt},
                                       {true, true});
  const std::string gz = temp_name("c.mvl.gz");
  {
    std::ifstream is(plain, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    FILE *out = vexo_gzipopen(gz.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    // vexo_pclose waits for gzip to finish, so the compressed file is complete before it is
    // opened, and 0 means that gzip succeeded.
    ASSERT_EQ(vexo_pclose(out), 0);
  }
  Handle h = open_read(gz);
  ASSERT_TRUE(h);
  // The handle now owns a plain seekable file, so it must not be marked as a pipe any more.
  EXPECT_EQ(h->zipped, 0);
  EXPECT_EQ(h->info.morvel.swap, 1);
  Header ar;
  ASSERT_EQ(vexo_rarr(h.get(), ar.get()), VEXO_IO_OK);
  EXPECT_EQ(ar->nch, 2);
  Event ev;
  ASSERT_EQ(vexo_revt(h.get(), ar.get(), ev.get()), VEXO_IO_OK);
  ASSERT_EQ(ev->nhits, 1);
  EXPECT_EQ(ev->h[0].ch, 1);
  // An event record holds no string numbers; the reader fills them in from the header, which is
  // why vexo_revt needs the array that vexo_rarr has filled.
  EXPECT_EQ(ev->h[0].str, 1);
  EXPECT_EQ(vexo_revt(h.get(), ar.get(), ev.get()), VEXO_EOF);
}

// ------------------------------------------------------------------ header

TEST(MorvelHeader, DetectorStageByChannelCount) {
  // 18 and 19, and 96 and 97, stand on the two sides of a limit. Above 96 channels the id falls
  // back to 1099.
  const struct {
    int nch, id;
  } cases[] = {{18, 1003}, {19, 1005}, {36, 1005}, {40, 1006}, {72, 1007}, {96, 1008}, {97, 1099}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.nch);
    Handle h = open_read(write_file({mc_header(0, 10000, channels_on_string_one(c.nch), 1, 0, 1)},
                                    {true, false}));
    ASSERT_TRUE(h);
    Header ar;
    ASSERT_EQ(vexo_rarr(h.get(), ar.get()), VEXO_IO_OK);
    EXPECT_EQ(ar->id, c.id);
  }
}

TEST(MorvelHeader, BadRecordsGiveTheirCodes) {
  // Builds a header of exactly `words` words, padded with 0.5, so that one property at a time can
  // be wrong. The length does not follow from nch, which makes records that are too short
  // possible.
  auto header_with = [](float nch, float nstr, int words, std::vector<float> strs = {}) {
    Rec r;
    r.fs({0, 10000, nch, nstr});
    while (static_cast<int>(r.w.size()) < words) r.f(0.5f);
    // Word 8 + 5 i is the string number of channel i: four leading words, then the fifth word of
    // its group. Strings not listed become 1, and the bound on `words` keeps short records from
    // being written past their end.
    for (int i = 0; i < nch && 8 + 5 * i < words; ++i)
      r.w[8 + 5 * i] = std::bit_cast<std::uint32_t>(i < static_cast<int>(strs.size()) ? strs[i] : 1.0f);
    return r;
  };
  // The short cases miss by one word: four channels need 4 + 20 = 24 words of geometry and get 23,
  // and two channels need 4 + 18 = 22 up to the end of the calibration and get 21. The oversized
  // header carries its full geometry, so nothing but the channel count is wrong with it.
  struct Case {
    const char *what;
    Rec rec;
    long count;
    int code;
    // Rows that leave this out are framed. The two rows with a false count are bare, so no frame
    // word gives the true length away.
    bool framed = true;
  } cases[] = {
      {"shorter than its geometry", header_with(4, 1, 5 * 4 + 3), -9999, VEXO_MORVEL_HDR_SHORT_GEO},
      {"too many channels", header_with(20000, 1, 5 * 20000 + 4), -9999, VEXO_MORVEL_HDR_TOO_MANY_CH},
      {"no channels", header_with(0, 1, 14), -9999, VEXO_MORVEL_HDR_NO_CH},
      {"negative channels", header_with(-3, 1, 14), -9999, VEXO_MORVEL_HDR_NO_CH},
      {"no strings", header_with(2, 0, 2 * 9 + 14), -9999, VEXO_MORVEL_HDR_NO_STR},
      {"shorter than its calibration", header_with(2, 1, 9 * 2 + 3), -9999, VEXO_MORVEL_HDR_SHORT_CAL},
      {"string above nstr", header_with(2, 2, 2 * 9 + 14, {1, 3}), -9999, VEXO_INCONSISTENT_GEOMETRY},
      {"string 0", header_with(2, 2, 2 * 9 + 14, {0, 1}), -9999, VEXO_INCONSISTENT_GEOMETRY},
      {"negative count", header_with(2, 1, 32), -5, VEXO_MORVEL_NEGATIVE_COUNT, false},
      {"count beyond the file", header_with(2, 1, 32), 1000000, VEXO_ILF, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Handle h = open_read(write_file({c.rec}, {c.framed, false}, c.count));
    // Opening succeeds for all these headers; the fault is reported by vexo_rarr, not by
    // recognition.
    ASSERT_TRUE(h);
    Header ar;
    EXPECT_EQ(vexo_rarr(h.get(), ar.get()), c.code);
    // Even after a refusal the channel count stays within the limit, so that a later loop over the
    // channels of this array stays in range.
    EXPECT_LE(ar->nch, VEXO_MAXCHANNEL);
  }
}

TEST(MorvelHeader, ShortCalibrationKeepsGeometry) {
  Rec r = mc_header(0, 10000, channels_on_string_one(2), 1, 0, 1);
  // Keeps 15 words: the complete geometry of two channels and one word of calibration. The code
  // reports the loss, but what was read before it stays usable.
  r.w.resize(4 + 5 * 2 + 1);
  Handle h = open_read(write_file({r}, {true, false}));
  ASSERT_TRUE(h);
  Header ar;
  ASSERT_EQ(vexo_rarr(h.get(), ar.get()), VEXO_MORVEL_HDR_SHORT_CAL);
  EXPECT_EQ(ar->nch, 2);
  EXPECT_FLOAT_EQ(ar->z[1], -10);
  EXPECT_EQ(ar->is_calib.geo, 1);
}

TEST(MorvelHeader, WriterReportsFailures) {
  // Headers the reader would refuse are not written at all.
  Header ar;
  // A valid header to start from. The loop sets all three varied fields again on each pass, so one
  // case does not leak into the next.
  ar->nch = 2;
  ar->nstr = 2;
  ar->str[0] = 1;
  ar->str[1] = 2;
  const struct {
    const char *what;
    int nch, nstr, str1, code;
  } cases[] = {{"too many channels", VEXO_MAXCHANNEL + 1, 2, 2, VEXO_MORVEL_HDR_TOO_MANY_CH},
               {"no channels", 0, 2, 2, VEXO_MORVEL_HDR_NO_CH},
               {"no strings", 2, 0, 2, VEXO_MORVEL_HDR_NO_STR},
               {"string above nstr", 2, 2, 3, VEXO_INCONSISTENT_GEOMETRY},
               {"string 0", 2, 2, 0, VEXO_INCONSISTENT_GEOMETRY}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ar->nch = c.nch;
    ar->nstr = c.nstr;
    ar->str[1] = c.str1;
    const std::string name = temp_name("refused.mvl");
    {
      Handle w = open_write(name);
      ASSERT_TRUE(w);
      EXPECT_EQ(vexo_warr(w.get(), ar.get()), c.code);
    }
    // The checks have to come before the first word is put out. The size is taken after the scope
    // has closed the handle, so buffered output would show up here.
    EXPECT_EQ(file_size(name), 0);
  }
  // Makes the header valid again, so that the failure below can come from the device alone.
  ar->nch = 2;
  ar->nstr = 2;
  ar->str[1] = 2;

  // /dev/full opens normally but refuses what is written to it. So small a header normally stays
  // in the buffer of stdio, so the writer has to flush before it can report the failure.
  std::FILE *full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  mcfile h{};
  vexo_init_mcfile(&h, VEXO_FORMAT_MORVEL, 1, full);
  EXPECT_EQ(vexo_warr_morvel_mc(&h, ar.get()), VEXO_MORVEL_WRITE_FAILED);
  std::fclose(full);
}

// ------------------------------------------------------------------ events

std::string mc_file_with(int fmajor, const std::vector<Rec> &events, Layout lay = {true, false}) {
  // The first word and the version are chosen so that recognition arrives at the wanted dialect:
  // 1.5 with version 1 gives -1, version 10001 gives 1, and 0 with version 1 gives 0. The run
  // number 99 lets a test see when an event took its run from the header.
  std::vector<Rec> recs = {mc_header(fmajor == -1 ? 1.5f : 0, fmajor == 1 ? 10001 : 1,
                                     channels_on_string_one(30), 1, 0, 99)};
  recs.insert(recs.end(), events.begin(), events.end());
  return write_file(recs, lay);
}

// Opens a file and reads its header, so the next read starts at the first event. A failed open
// leaves h null and the header untouched, so a test has to check h before using it.
struct Read {
  Handle h;
  Header ar;
  explicit Read(const std::string &name) : h(open_read(name)) {
    if (h) {
      // ASSERT macros return from the enclosing function with a value and do not compile in a
      // constructor, hence EXPECT.
      EXPECT_EQ(vexo_rarr(h.get(), ar.get()), VEXO_IO_OK);
    }
  }
};

TEST(MorvelKravin, PackedWordGivesHitCountAndMuon) {
  struct Case {
    const char *what;
    int fmajor;
    // The size is ten times the hit count plus the size of the cosine, and the sign is that of the
    // cosine: -40.5 is 4 hits and cosine -0.5, 40.3 is 4 hits and 0.3. A remainder of 2, as in
    // -42, means no muon.
    float packed;
    int nhits_word;  // New Kravin position 1 (run 5)
    int code;
    int ntrack;
    float costh;
  } cases[] = {
      {"new, downgoing", 1, -40.5f, 4, VEXO_IO_OK, 1, -0.5f},
      {"new, upgoing", 1, 40.3f, 4, VEXO_IO_OK, 1, 0.3f},
      {"new, no muon", 1, -42, 4, VEXO_IO_OK, 0, 0},
      {"new, counts differ", 1, -40.5f, 5, VEXO_MORVEL_KRAVIN_HIT_COUNT, 1, -0.5f},
      {"old, downgoing", 0, -40.5f, 0, VEXO_IO_OK, 1, -0.5f},
      {"old, no hits", 0, -2, 0, VEXO_MORVEL_KRAVIN_NO_HITS, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Rec r;
    // New Kravin records begin with two integers that Old Kravin records lack: run * 1000 + hits
    // and the event number. The hit count is thus stored twice, and a mismatch such as 5 against 4
    // is an error.
    if (c.fmajor == 1) r.i(5000 + c.nhits_word).i(8);
    r.fs({c.packed, 0, 0, 0, 0, 1});
    for (int k = 0; k < 4; ++k) r.fs({static_cast<float>(k + 1), 1, 10.0f * k});
    // The muon time 3 and an unset fit follow the hits. The record ends there, without the closing
    // word of the other New Kravin records, and is still accepted.
    r.fs({1, 3, -99, 0, 0, 0, 0, 0, 0, 0, 0});
    Read rd(mc_file_with(c.fmajor, {r}));
    ASSERT_TRUE(rd.h);
    Event ev;
    // The Kravin reader is called directly. vexo_revt would offer a refused record to the data
    // reader and could hide the code expected here.
    ASSERT_EQ(vexo_revt_morvel_kravin(rd.h.get(), ev.get(), rd.ar.get()), c.code);
    if (c.code != VEXO_IO_OK) continue;
    EXPECT_EQ(ev->nhits, 4);
    EXPECT_EQ(ev->ntrack, c.ntrack);
    if (c.ntrack == 1) {
      EXPECT_NEAR(ev->gen[0].costh, c.costh, 1e-5);
    }
    // 5004 / 1000 gives run 5. Old Kravin has neither number in the record, so the run comes from
    // the header and the event number is a running count from 1.
    EXPECT_EQ(ev->nrun, c.fmajor == 1 ? 5 : 99);
    EXPECT_EQ(ev->enr, c.fmajor == 1 ? 8 : 1);
    EXPECT_EQ(ev->nfit, 0);
  }
}

TEST(MorvelKravin, ShortRecordsFail) {
  Rec tiny;
  tiny.i(1001).i(1).fs({-12, 0, 0, 0, 0, 0});
  Rec few;  // claims 4 hits, holds words for 1
  // Both hit counts say 4, so the mismatch check passes and the length of the record has to catch
  // the fault.
  few.i(4).i(1).fs({-42, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0});
  Rec badfit;  // 4 words after the muon time
  badfit.i(1).i(1).fs({-12, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0.5f, 0, 0, 0});
  const struct {
    const char *what;
    Rec r;
    int code;
  } cases[] = {{"8 words", tiny, VEXO_MORVEL_KRAVIN_SHORT},
               {"hits beyond", few, VEXO_MORVEL_KRAVIN_SHORT_HITS},
               {"fit part of 4", badfit, VEXO_MORVEL_KRAVIN_BAD_FIT}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Read rd(mc_file_with(1, {c.r}));
    Event ev;
    EXPECT_EQ(vexo_revt_morvel_kravin(rd.h.get(), ev.get(), rd.ar.get()), c.code);
  }
}

TEST(MorvelKravin, DispatchRefusesUnknownDialect) {
  Read rd(mc_file_with(1, {}));
  ASSERT_TRUE(rd.h);
  // The dialect is overridden after a normal open. The file holds no event, so an answer other
  // than the end of file shows that the dialect is checked before anything is read.
  rd.h->fmajor = 5;
  Event ev;
  EXPECT_EQ(vexo_revt_morvel_mc(rd.h.get(), ev.get(), rd.ar.get()), VEXO_MORVEL_BAD_DIALECT);
}

// An event through the writer and back, in both Kravin dialects, both byte
// orders and both framings.
struct RoundTrip {
  int fmajor;
  Layout lay;
};

void PrintTo(const RoundTrip &r, std::ostream *os) {
  *os << "dialect " << r.fmajor << ", ";
  PrintTo(r.lay, os);
}

class MorvelRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

void fill_event(mevt *ev, array *ar) {
  ev->nrun = 12;
  ev->enr = 345;
  // Includes the first and the last of the 30 channels. The codes run up to 10230, which is ma 1,
  // mt 2 and channel 29.
  const int chs[] = {0, 7, 29};
  for (int k = 0; k < 3; ++k) {
    mhit h;
    vexo_init_mhit(&h);
    h.ch = chs[k];
    h.ma = 1;
    h.mt = k;
    h.amp = 1.5f + k;
    // The times fall from 1000.25 to 986.25, so a reader or writer that sorted hits by time would
    // fail the comparison by index.
    h.t = 1000.25f - 7 * k;
    ASSERT_EQ(vexo_add_mhit(ev, &h, ev->nhits), 0);
  }
  mtrack g;
  vexo_init_mtrack(&g);
  g.costh = -0.625f;
  g.phi = static_cast<float>(200 * kDeg);
  g.x = 1.5f;
  g.y = -2.25f;
  g.z = 30;
  g.e = 2500;
  g.t = 12.5f;
  vexo_tau_tr(&g);
  ASSERT_EQ(vexo_add_gen(ev, &g, 0), 0);
  // The fit keeps the position and energy of the muon and changes its angles and time, which is
  // why the fit is expected at z = 30 as well.
  mtrack f = g;
  f.costh = 0.25f;
  f.phi = static_cast<float>(10 * kDeg);
  f.t = -4;
  mevt_special_t blk;
  vexo_init_fit_jk(&blk, 0);
  blk.val[3] = 1.75f;   // sigth
  blk.val[4] = 0.25f;   // covmin
  blk.val[5] = 0.5f;    // covmax
  blk.val[6] = 3;       // cutflag
  ASSERT_EQ(vexo_add_fit(ev, &f, &blk, 0), 0);
  // The values of the fit block have their jk meaning only together with a matching definition in
  // the header, so this must be in place before the event is written.
  ASSERT_EQ(vexo_add_fitdef_morvel(ar), 0);
}

TEST_P(MorvelRoundTrip, EventReadsBack) {
  const RoundTrip p = GetParam();
  Header out_ar;
  out_ar->nch = 30;
  out_ar->nstr = 1;
  out_ar->nrun = 12;
  for (int i = 0; i < 30; ++i) out_ar->str[i] = 1;
  Event out;
  fill_event(out.get(), out_ar.get());
  Event empty;
  const std::string name = temp_name("rt.mvl");
  {
    Handle w = open_write(name);
    ASSERT_TRUE(w);
    // These settings shape the header words as well as the events, so they have to be made before
    // vexo_warr.
    w->fmajor = p.fmajor;
    w->info.morvel.swap = p.lay.swapped;
    w->info.morvel.fortran_recs = p.lay.framed;
    w->info.morvel.rec_vers = 3;
    w->info.morvel.min_vers = 1;
    ASSERT_EQ(vexo_warr(w.get(), out_ar.get()), VEXO_IO_OK);
    ASSERT_EQ(vexo_wevt(w.get(), out.get(), out_ar.get()), VEXO_IO_OK);
    // Old Kravin cannot hold an event without hits (its reader refuses a
    // hit count of 0): the writer says so.
    ASSERT_EQ(vexo_wevt(w.get(), empty.get(), out_ar.get()),
              p.fmajor == 1 ? VEXO_IO_OK : VEXO_MORVEL_NOT_REPRESENTABLE);
  }
  Read rd(name);
  ASSERT_TRUE(rd.h);
  // Events are written in New Kravin layout for dialect 1 and in Old Kravin
  // layout otherwise, and the header says so.
  EXPECT_EQ(rd.h->fmajor, p.fmajor == 1 ? 1 : 0);
  Event in;
  ASSERT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), in.get()), VEXO_IO_OK);
  EXPECT_EQ(in->nrun, 12);
  // The number 345 is lost in Old Kravin, which has no word for it; the reader counts events
  // instead.
  EXPECT_EQ(in->enr, p.fmajor == 1 ? 345 : 1);
  ASSERT_EQ(in->nhits, 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(in->h[k].ch, out->h[k].ch);
    EXPECT_EQ(in->h[k].ma, out->h[k].ma);
    EXPECT_EQ(in->h[k].mt, out->h[k].mt);
    EXPECT_FLOAT_EQ(in->h[k].amp, out->h[k].amp);
    EXPECT_FLOAT_EQ(in->h[k].t, out->h[k].t);
    EXPECT_EQ(in->h[k].str, 1);
  }
  ASSERT_EQ(in->ntrack, 1);
  const mtrack &g = in->gen[0];
  // The cosine shares its float with ten times the hit count, -30.625 here, and so has fewer
  // digits left than a float of its own. The cosine of the fit has its own word and is compared
  // more strictly.
  EXPECT_NEAR(g.costh, -0.625, 1e-4);
  EXPECT_NEAR(g.phi, 200 * kDeg, 1e-5);
  EXPECT_FLOAT_EQ(g.x, 1.5f);
  EXPECT_FLOAT_EQ(g.y, -2.25f);
  EXPECT_FLOAT_EQ(g.z, 30);
  EXPECT_FLOAT_EQ(g.e, 2500);
  EXPECT_FLOAT_EQ(g.t, 12.5f);
  ASSERT_EQ(in->nfit, 1);
  EXPECT_FLOAT_EQ(in->rec[0].costh, 0.25f);
  EXPECT_NEAR(in->rec[0].phi, 10 * kDeg, 1e-6);
  EXPECT_FLOAT_EQ(in->rec[0].t, -4);
  EXPECT_FLOAT_EQ(in->rec[0].z, 30);
  const mevt_special_t &b = in->fresult[0];
  EXPECT_EQ(vexo_is_fresult_jk(rd.ar.get(), in.get(), 0), 1);
  EXPECT_FLOAT_EQ(b.val[3], 1.75f);
  EXPECT_FLOAT_EQ(b.val[4], 0.25f);
  EXPECT_FLOAT_EQ(b.val[5], 0.5f);
  EXPECT_FLOAT_EQ(b.val[6], 3);
  // The version numbers come from the trailer of the header, not from the event, so this also
  // checks that the header carried them.
  EXPECT_FLOAT_EQ(b.val[0], 10003);  // min_vers * 10000 + rec_vers
  EXPECT_FLOAT_EQ(b.val[7], -1);

  // An event without tracks reads back without them.
  if (p.fmajor == 1) {
    ASSERT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), in.get()), VEXO_IO_OK);
    EXPECT_EQ(in->nhits, 0);
    EXPECT_EQ(in->ntrack, 0);
    EXPECT_EQ(in->nfit, 0);
  }
  // For Old Kravin this comes right after the first event, which shows that the refused empty
  // event left no partial record behind.
  EXPECT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), in.get()), VEXO_EOF);
}

// Not the full product of dialects and layouts: New and Old Kravin appear in both byte orders and
// both framings, and -1 once, to show that it is written in the Old Kravin layout.
const RoundTrip kRoundTrips[] = {{1, {true, false}},  {1, {false, true}}, {0, {true, true}},
                                 {0, {false, false}}, {-1, {true, false}}};

INSTANTIATE_TEST_SUITE_P(Dialects, MorvelRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip> &info) {
                           const char *d = info.param.fmajor == 1 ? "new" : info.param.fmajor == 0 ? "old" : "lurvik";
                           return std::string(d) + "_" + layout_name({info.param.lay, 0});
                         });

TEST(MorvelWriter, RecordWordsAndLimits) {
  using vexo::detail::morvel::encode_event;
  Event ev;
  mhit h;
  vexo_init_mhit(&h);
  h.ch = 16;
  h.ma = 2;
  h.mt = 3;
  ASSERT_EQ(vexo_add_mhit(ev.get(), &h, 0), 0);
  std::vector<std::uint32_t> w;
  ASSERT_EQ(encode_event(1, ev.get(), nullptr, w), VEXO_IO_OK);
  // Three words per hit and 20 others: two integers, the packed word, five muon words, two words
  // after the hits, nine for the fit and a closing zero. The count word and the framing are not
  // part of this vector, which is in host order.
  ASSERT_EQ(w.size(), 3u * 1 + 20);
  // Takes positions counted from 1, so f(9) is w[8], the first word after the eight leading ones.
  auto f = [&](std::size_t pos) { return std::bit_cast<float>(w[pos - 1]); };
  EXPECT_FLOAT_EQ(f(3), -12);    // no muon: -10 n - 2
  EXPECT_FLOAT_EQ(f(9), 20317);  // the hit code
  EXPECT_FLOAT_EQ(f(14), -99);   // no fit
  EXPECT_EQ(w.back(), 0u);

  // "No track" tags are written as 0 so that the channel digits survive.
  ev->h[0].ma = -1;
  ev->h[0].mt = -2;
  ASSERT_EQ(encode_event(0, ev.get(), nullptr, w), VEXO_IO_OK);
  // Without the two leading integers the first hit code moves from index 8 to 6. Written as they
  // are, the tags -1 and -2 would give -10000 - 200 + 17 = -10183, from which channel 16 could not
  // be recovered.
  EXPECT_FLOAT_EQ(std::bit_cast<float>(w[6]), 17);

  // Hits whose fields do not fit the packed word are refused, not garbled.
  const struct {
    // Channel 99 would be stored as 100 and spill into the digits of mt, and mt 100 would spill
    // into ma. ma is limited by the float: 2000 * 10000 is above 2^24 = 16777216, where
    // neighbouring integers can no longer be told apart.
    int ch, ma, mt;
  } bad[] = {{99, 0, 0}, {-2, 0, 0}, {5, 0, 100}, {5, 2000, 0}};
  for (const auto &b : bad) {
    SCOPED_TRACE(::testing::Message() << "ch " << b.ch << " ma " << b.ma << " mt " << b.mt);
    ev->h[0].ch = b.ch;
    ev->h[0].ma = b.ma;
    ev->h[0].mt = b.mt;
    EXPECT_EQ(encode_event(1, ev.get(), nullptr, w), VEXO_MORVEL_NOT_REPRESENTABLE);
  }
  // The largest channel and mt together with a large ma: 1600 * 10000 + 99 * 100 + 99 = 16009999,
  // still below 2^24 and therefore exact.
  ev->h[0].ch = 98;
  ev->h[0].mt = 99;
  ev->h[0].ma = 1600;
  EXPECT_EQ(encode_event(1, ev.get(), nullptr, w), VEXO_IO_OK);

  // Brings the event to 1000 hits. New Kravin keeps the count in the last three digits of run *
  // 1000 + hits, where 1000 would turn into one more run; Old Kravin has no such word and takes
  // the event.
  for (int k = 1; k < 1000; ++k) ASSERT_EQ(vexo_add_mhit(ev.get(), &h, ev->nhits), 0);
  EXPECT_EQ(encode_event(1, ev.get(), nullptr, w), VEXO_MORVEL_NOT_REPRESENTABLE);
  EXPECT_EQ(encode_event(0, ev.get(), nullptr, w), VEXO_IO_OK);
  // The exact size also shows that the encoder replaces the contents of the vector and does not
  // append to them.
  EXPECT_EQ(w.size(), 3u * 1000 + 17);

  Event empty;  // Old Kravin reads no record without hits
  EXPECT_EQ(encode_event(0, empty.get(), nullptr, w), VEXO_MORVEL_NOT_REPRESENTABLE);
  EXPECT_EQ(encode_event(1, empty.get(), nullptr, w), VEXO_IO_OK);
}

// ---------------------------------------------------------------- fallback

Rec data_record(int run, int enr, std::vector<std::array<float, 3>> hits, std::vector<float> fit = {}) {
  Rec r;
  // The same first word as in New Kravin, so a record built here may hold at most 999 hits. A hit
  // is the channel counted from 1, the amplitude and the time, without track tags.
  r.i(run * 1000 + static_cast<int>(hits.size())).i(enr);
  for (const auto &h : hits) r.fs({h[0], h[1], h[2]});
  for (float v : fit) r.f(v);
  return r;
}

TEST(MorvelFallback, DataRecordInMonteCarloFileSwitchesKind) {
  Rec mc;  // Old Kravin, one hit
  mc.fs({-12, 0, 0, 0, 0, 0, 2, 1, 5, 1, 0, -99, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string name =
      mc_file_with(0, {data_record(6, 10, {{3, 2.5f, 50}, {4, 1, 60}}), data_record(6, 11, {{5, 1, 1}}), mc});
  Read rd(name);
  ASSERT_TRUE(rd.h);
  ASSERT_EQ(rd.h->fmajor, 0);
  Event ev;
  // 8 words: too short for Kravin, a data record of two hits.
  ASSERT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), ev.get()), VEXO_IO_OK);
  // The kind that succeeded is remembered in the handle, and the next record is tried as that kind
  // first.
  EXPECT_EQ(rd.h->info.morvel.mc, 0);
  EXPECT_EQ(ev->nrun, 6);
  EXPECT_EQ(ev->enr, 10);
  ASSERT_EQ(ev->nhits, 2);
  EXPECT_EQ(ev->h[1].ch, 3);
  EXPECT_FLOAT_EQ(ev->h[0].amp, 2.5f);
  EXPECT_FLOAT_EQ(ev->h[1].t, 60);
  EXPECT_EQ(ev->h[0].mt, -1);
  EXPECT_EQ(ev->nch, 2);
  ASSERT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), ev.get()), VEXO_IO_OK);
  EXPECT_EQ(rd.h->info.morvel.mc, 0);
  EXPECT_EQ(ev->enr, 11);
  // The Old Kravin record's first word is no valid data word (a negative
  // hit count): the data reader refuses it and the Kravin reader takes it.
  ASSERT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), ev.get()), VEXO_IO_OK);
  EXPECT_EQ(rd.h->info.morvel.mc, 1);
  // The run is again the one of the header, not the 6 left by the data events before it.
  EXPECT_EQ(ev->nrun, 99);
  ASSERT_EQ(ev->nhits, 1);
  EXPECT_EQ(ev->h[0].ch, 1);
  EXPECT_EQ(ev->ntrack, 0);
}

TEST(MorvelFallback, RecordNoReaderTakesStaysForTheSkip) {
  Rec bad;
  // One word is too short for either kind of event, so both readers refuse the record.
  bad.i(1);
  const std::string name = mc_file_with(1, {bad, data_record(2, 3, {{1, 1, 1}})});
  Read rd(name);
  ASSERT_TRUE(rd.h);
  const long start = std::ftell(rd.h->fp);
  Event ev;
  EXPECT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), ev.get()), VEXO_MORVEL_DATA_SHORT);
  // A failed read has to put the file back to the start of the record. Otherwise vexo_skipevt
  // would begin in the middle of it and lose its place. The code returned is that of the data
  // reader, the last one tried, and the kind stays as it was.
  EXPECT_EQ(std::ftell(rd.h->fp), start);
  EXPECT_EQ(rd.h->info.morvel.mc, 1);
  EXPECT_EQ(vexo_skipevt(rd.h.get()), 0);
  ASSERT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), ev.get()), VEXO_IO_OK);
  EXPECT_EQ(ev->enr, 3);
}

// ------------------------------------------------------------------- data

TEST(MorvelData, FitPartAndCounts) {
  struct Case {
    const char *what;
    Rec r;
    int code;
    int nfit;
  } cases[] = {
      {"no fit", data_record(1, 1, {{1, 1, 1}}), VEXO_IO_OK, 0},
      {"two spare words", data_record(1, 1, {{1, 1, 1}}, {0, 0}), VEXO_IO_OK, 0},
      {"fit", data_record(1, 1, {{1, 1, 1}}, {-0.5f, 45, 100, 200, 300, 7, 2, 3000500, 1}), VEXO_IO_OK, 1},
      {"fit not set", data_record(1, 1, {{1, 1, 1}}, {-99, 0, 0, 0, 0, 0, 0, 0, 0}), VEXO_IO_OK, 0},
      {"fit part of 8", data_record(1, 1, {{1, 1, 1}}, {0, 0, 0, 0, 0, 0, 0, 0}), VEXO_MORVEL_DATA_BAD_FIT, 0},
      {"hits beyond", data_record(1, 1, {{1, 1, 1}}, {}), VEXO_MORVEL_DATA_SHORT_HITS, 0},
      {"negative hit count", data_record(-1, 1, {}, {}), VEXO_MORVEL_DATA_SHORT_HITS, 0},
      {"one word", Rec().i(1), VEXO_MORVEL_DATA_SHORT, 0},
  };
  // The rows are addressed by number, so a row added or moved above them needs new indices here.
  // 1002 claims two hits for run 1.
  cases[5].r.w[0] = 1002;  // two hits claimed, one present
  // A plain -5 leaves a negative remainder as the hit count, which must be refused before it is
  // used as a loop bound or a length.
  cases[6].r.w[0] = static_cast<std::uint32_t>(-5);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Rec hdr;
    hdr.fs({77, 0});
    Handle h = open_read(write_file({hdr, c.r}, {false, true}));
    ASSERT_TRUE(h);
    Header ar;
    ASSERT_EQ(vexo_rarr(h.get(), ar.get()), VEXO_IO_OK);
    Event ev;
    ASSERT_EQ(vexo_revt_morvel_data(h.get(), ev.get(), ar.get()), c.code);
    if (c.code != VEXO_IO_OK) continue;
    ASSERT_EQ(ev->nfit, c.nfit);
    if (c.nfit == 1) {
      EXPECT_FLOAT_EQ(ev->rec[0].costh, -0.5f);
      EXPECT_FLOAT_EQ(ev->rec[0].x, 1);
      EXPECT_FLOAT_EQ(ev->rec[0].t, 7);
      EXPECT_FLOAT_EQ(ev->fresult[0].val[0], -1);  // jk "id" not known
      EXPECT_FLOAT_EQ(ev->fresult[0].val[3], 2);
      EXPECT_FLOAT_EQ(ev->fresult[0].val[4], 0.5f);
      // The eighth fit word packs two values in thousandths: 3000500 = 3000 * 1000 + 500, which
      // gives 3 for val[5] and 0.5 for val[4].
      EXPECT_FLOAT_EQ(ev->fresult[0].val[5], 3);
      EXPECT_FLOAT_EQ(ev->fresult[0].val[6], 1);
      EXPECT_EQ(vexo_is_fresult_jk(ar.get(), ev.get(), 0), 1);
    }
  }
}

// ----------------------------------------------------------------- Lurvik

Rec lurvik_record(float theta, float phi, float tcount, std::vector<std::vector<float>> muons,
                  std::vector<std::array<float, 5>> hits) {
  Rec r;
  // Ten leading words, which the patched records below rely on: word 0 is the hit count, and word
  // 10 is the first word after them, the number of energies of the first muon.
  r.fs({static_cast<float>(hits.size()), theta, phi, 0, 0, 0, 25, 3, tcount, 0});
  for (const auto &m : muons) {
    r.fs({static_cast<float>(m.size()), 1, 2, 3});
    // Four words per energy; the three nines are fillers that must not find their way into the
    // sum.
    for (float e : m) r.fs({e, 9, 9, 9});
  }
  for (const auto &h : hits) r.fs({h[0], h[1], h[2], h[3], h[4]});
  return r;
}

TEST(MorvelLurvik, MuonsAndHits) {
  // Zenith 60 and azimuth 270 say where the muon comes from, and the event stores where it goes:
  // cosine -0.5 and azimuth 90. Of the 105 only the 5 counts muons. The hit codes 1002 and -1 are
  // expected as ma 2 and mt 999.
  Rec r = lurvik_record(60, 270, 105, {{1, 2}, {0.5f}, {}, {4}, {1, 1, 1}}, {{5, 1002, -1, 2.5f, 99}});
  Read rd(mc_file_with(-1, {r}));
  ASSERT_TRUE(rd.h);
  ASSERT_EQ(rd.h->fmajor, -1);
  Event ev;
  ASSERT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), ev.get()), VEXO_IO_OK);
  // Lurvik events get run 0, not the 99 of the header.
  EXPECT_EQ(ev->nrun, 0);
  EXPECT_EQ(ev->enr, 1);
  ASSERT_EQ(ev->ntrack, 5);
  // The sum of the energies of each muon times 1000: 1 + 2 gives 3000, and a muon without energies
  // gives 0 but is still kept as a track.
  const float es[] = {3000, 500, 0, 4000, 3000};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ev->gen[i].tag, i + 1);
    EXPECT_NEAR(ev->gen[i].costh, -0.5, 1e-6);
    EXPECT_NEAR(ev->gen[i].phi, 90 * kDeg, 1e-6);
    EXPECT_FLOAT_EQ(ev->gen[i].t, 25);
    EXPECT_FLOAT_EQ(ev->gen[i].z, 3);
    EXPECT_FLOAT_EQ(ev->gen[i].e, es[i]);
  }
  ASSERT_EQ(ev->nhits, 1);
  EXPECT_EQ(ev->h[0].ch, 4);
  EXPECT_EQ(ev->h[0].ma, 2);
  EXPECT_EQ(ev->h[0].mt, 999);
  EXPECT_FLOAT_EQ(ev->h[0].amp, 2.5f);
  EXPECT_FLOAT_EQ(ev->h[0].t, 99);
}

TEST(MorvelLurvik, BadRecords) {
  Rec tiny;
  tiny.fs({0, 0, 0, 0, 0, 0, 0, 0, 0});
  Rec many_energies = lurvik_record(0, 0, 1, {{1}}, {});
  // A billion energies of four words are 4e9 words, more than a 32-bit int can hold, so the length
  // check must not compute this product in an int.
  many_energies.w[10] = std::bit_cast<std::uint32_t>(1e9f);
  Rec negative = lurvik_record(0, 0, 1, {{1}}, {});
  negative.w[10] = std::bit_cast<std::uint32_t>(-1.0f);
  Rec hits_beyond = lurvik_record(0, 0, 0, {}, {{1, 1, 1, 1, 1}});
  // Claims three hits where five words for one are present.
  hits_beyond.w[0] = std::bit_cast<std::uint32_t>(3.0f);
  const struct {
    const char *what;
    Rec r;
    int code;
  } cases[] = {{"9 words", tiny, VEXO_MORVEL_LURVIK_SHORT},
               {"energies beyond", many_energies, VEXO_MORVEL_LURVIK_SHORT_HITS},
               {"negative energies", negative, VEXO_MORVEL_LURVIK_SHORT_HITS},
               {"hits beyond", hits_beyond, VEXO_MORVEL_LURVIK_SHORT_HITS}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Read rd(mc_file_with(-1, {c.r}));
    Event ev;
    EXPECT_EQ(vexo_revt_morvel_lurvik(rd.h.get(), ev.get(), rd.ar.get()), c.code);
  }
}

// ------------------------------------------------------------------- skip

TEST(MorvelSkip, CountsRecordsAndStopsAtTheEnd) {
  for (Layout lay : kLayouts) {
    SCOPED_TRACE(layout_name({lay, 0}));
    Rec a = data_record(1, 1, {{1, 1, 1}});
    Read rd(mc_file_with(1, {a, a}, lay));
    ASSERT_TRUE(rd.h);
    EXPECT_EQ(vexo_skipevt_morvel_mc(rd.h.get()), 0);
    EXPECT_EQ(vexo_skipevt_morvel_mc(rd.h.get()), 0);
    // Skipped records count as events, so that the numbering stays right for dialects that have no
    // number of their own. Reaching the end does not add to the count.
    EXPECT_EQ(rd.h->info.morvel.enr, 2);
    EXPECT_EQ(vexo_skipevt_morvel_mc(rd.h.get()), VEXO_EOF);
    EXPECT_EQ(rd.h->info.morvel.enr, 2);
  }
  // A negative count gives no distance to the next record, so the skip reports an error and does
  // not seek backwards.
  Read rn(write_file({mc_header(0, 10000, channels_on_string_one(1), 1, 0, 1), data_record(1, 1, {})},
                     {false, false}, -3));
  ASSERT_TRUE(rn.h);
  EXPECT_EQ(vexo_skipevt_morvel_mc(rn.h.get()), VEXO_MORVEL_NEGATIVE_COUNT);
}

TEST(MorvelTruncation, CountsBeyondTheFileAreErrors) {
  for (Layout lay : kLayouts) {
    SCOPED_TRACE(layout_name({lay, 0}));
    Rec r = data_record(1, 1, {{1, 1, 1}, {2, 2, 2}});
    // Two thousand million words are 8e9 bytes, beyond 32 bits, so a byte length computed in an
    // int would wrap and might look plausible. The header is intact, and the event has to stay
    // without hits.
    Read rd(write_file({mc_header(0, 10000, channels_on_string_one(3), 1, 0, 1), r}, lay, 2000000000));
    ASSERT_TRUE(rd.h);
    Event ev;
    EXPECT_EQ(vexo_revt(rd.h.get(), rd.ar.get(), ev.get()), VEXO_ILF);
    EXPECT_EQ(ev->nhits, 0);
  }
}

}  // namespace
