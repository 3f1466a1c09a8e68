// F2000 reader: the line and block descriptor tables, line reading with one
// line of push-back, block reading, the block readers and the entry points
// that the dispatcher calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "f2000/block_buffer_internal.h"
#include "f2000/lexer_internal.h"
#include "f2000/parse_internal.h"
#include "f2000/reader_internal.h"
#include "io/handle_internal.h"
#include "model/model_internal.h"
#include "vexo/f2000.h"
#include "vexo/f2000_fields.h"
#include "vexo/messages.h"
#include "vexo/model.h"

namespace vexo::detail {

// ------------------------------------------------------------ descriptors

// The 25 characters that open a comment line.
#define VEXO_F2K_COMMENT_CHARS "*!/$%&(][?~+-_:,;@|<>^#\"\\"

const f2000_line_t V_line_1x1 = {"V ", V_LINE, COMP_STRINGWISE, vexo_f2k_dummy_parser};
const f2000_line_t COMMENT_line_1x1 = {VEXO_F2K_COMMENT_CHARS, COMMENT_LINE, COMP_CHARPUNCT,
                                       vexo_f2k_dummy_parser};
const f2000_line_t HI_line_1x1 = {"HI ", HI_LINE, COMP_STRINGWISE, vexo_ovanta_HI_1x1};
const f2000_line_t ARRAY_line_1x1 = {"ARRAY ", ARRAY_LINE, COMP_STRINGWISE, vexo_ovanta_ARRAY_1x1};
const f2000_line_t TRIG_DEF_line_1x1 = {"TRIG_DEF ", TRIG_DEF_LINE, COMP_STRINGWISE,
                                        vexo_ovanta_TRIG_DEF_1x1};
const f2000_line_t TRIG_PAR_line_1x1 = {"TRIG_PAR ", TRIG_PAR_LINE, COMP_STRINGWISE,
                                        vexo_ovanta_TRIG_PAR_1x1};
const f2000_line_t FIT_DEF_line_1x1 = {"FIT_DEF ", FIT_DEF_LINE, COMP_STRINGWISE,
                                       vexo_ovanta_FIT_DEF_1x1};
const f2000_line_t STAT_DEF_line_1x1 = {"STAT_DEF ", STAT_DEF_LINE, COMP_STRINGWISE,
                                        vexo_ovanta_STAT_DEF_1x1};
const f2000_line_t USER_DEF_line_1x1 = {"USER_DEF ", USER_DEF_LINE, COMP_STRINGWISE,
                                        vexo_ovanta_USER_DEF_1x1};
const f2000_line_t KH_line_1x1 = {"KH ", KH_LINE, COMP_STRINGWISE, vexo_ovanta_KH_1x1};
const f2000_line_t OM_line_1x1 = {"OM ", OM_LINE, COMP_STRINGWISE, vexo_ovanta_OM_1x1};
const f2000_line_t KADC_line_1x1 = {"KADC ", KADC_LINE, COMP_STRINGWISE, vexo_ovanta_KADC_1x1};
const f2000_line_t KTDC_line_1x1 = {"KTDC ", KTDC_LINE, COMP_STRINGWISE, vexo_ovanta_KTDC_1x1};
const f2000_line_t KTOT_line_1x1 = {"KTOT ", KTOT_LINE, COMP_STRINGWISE, vexo_ovanta_KTOT_1x1};
const f2000_line_t KUTC_line_1x1 = {"KUTC ", KUTC_LINE, COMP_STRINGWISE, vexo_ovanta_KUTC_1x1};
const f2000_line_t TBEGIN_line_1x1 = {"TBEGIN ", TBEGIN_LINE, COMP_STRINGWISE,
                                      vexo_ovanta_TBEGIN_1x1};
const f2000_line_t EM_line_1x1 = {"EM ", EM_LINE, COMP_STRINGWISE, vexo_ovanta_EM_1x1};
const f2000_line_t TR_line_1x1 = {"TR ", TR_LINE, COMP_STRINGWISE, vexo_ovanta_TR_1x1};
const f2000_line_t CH_line_1x1 = {"CH ", CH_LINE, COMP_STRINGWISE, vexo_ovanta_CH_1x1};
const f2000_line_t HT_line_1x1 = {"HT ", HT_LINE, COMP_STRINGWISE, vexo_ovanta_HT_1x1};
const f2000_line_t US_line_1x1 = {"US ", US_LINE, COMP_STRINGWISE, vexo_ovanta_US_1x1};
const f2000_line_t STATUS_line_1x1 = {"STATUS ", STATUS_LINE, COMP_STRINGWISE,
                                      vexo_ovanta_STATUS_1x1};
const f2000_line_t FIT_block_1x1 = {"FIT ", FIT_LINE, COMP_STRINGWISE, vexo_ovanta_fitblock_1x1};
const f2000_line_t TRIG_block_1x1 = {"TRIG ", TRIG_LINE, COMP_STRINGWISE,
                                     vexo_ovanta_trigblock_1x1};
const f2000_line_t TRIG_line_1x1 = {"TRIG ", TRIG_LINE, COMP_STRINGWISE, vexo_ovanta_TRIG_1x1};
const f2000_line_t FIT_line_1x1 = {"FIT ", FIT_LINE, COMP_STRINGWISE, vexo_ovanta_FIT_1x1};
const f2000_line_t FRESULT_line_1x1 = {"FRESULT ", FRESULT_LINE, COMP_STRINGWISE,
                                       vexo_ovanta_FRESULT_1x1};
const f2000_line_t USES_line_1x1 = {"USES ", USES_LINE, COMP_STRINGWISE, vexo_ovanta_USES_1x1};
const f2000_line_t EE_line_1x1 = {"EE", EE_LINE, COMP_STRINGWISE_NOTRAIL, vexo_f2k_dummy_parser};
const f2000_line_t TEND_line_1x1 = {"TEND ", TEND_LINE, COMP_STRINGWISE, vexo_f2k_dummy_parser};
const f2000_line_t END_line_1x1 = {"END", END_LINE, COMP_STRINGWISE_NOTRAIL, vexo_f2k_dummy_parser};
const f2000_line_t HT_line_1x2 = {"HT ", HT_LINE, COMP_STRINGWISE, vexo_ovanta_HT_1x2};
const f2000_line_t WF_line_1x2 = {"WF ", WF_LINE, COMP_STRINGWISE, vexo_ovanta_WF_1x2};
const f2000_line_t WF_line_2004x1 = {"WF ", WF_LINE, COMP_STRINGWISE, vexo_ovanta_WF_2004x1};

const f2000_event_t f2000_preamble_1x1 = {
    VEXO_EVENT_HEADER_PREF,
    {&V_line_1x1},
    {&HI_line_1x1, &COMMENT_line_1x1},
    {},
    vexo_rhd_f2k_1x1,
    vexo_f2k_dummy_event_writer};

const f2000_event_t f2000_mhead_1x1 = {
    VEXO_EVENT_HEADER,
    {},
    {&ARRAY_line_1x1, &KH_line_1x1, &FIT_DEF_line_1x1, &TRIG_DEF_line_1x1, &TRIG_PAR_line_1x1,
     &STAT_DEF_line_1x1, &USER_DEF_line_1x1, &KADC_line_1x1, &KTDC_line_1x1, &KTOT_line_1x1,
     &KUTC_line_1x1, &OM_line_1x1, &COMMENT_line_1x1, &TBEGIN_line_1x1},
    {},
    vexo_mhead_f2k_1x1,
    vexo_whead_f2k_1x1_2};

const f2000_event_t f2000_mevt_1x1 = {
    VEXO_EVENT_MUON,
    {&EM_line_1x1},
    {&TR_line_1x1, &HT_line_1x1, &CH_line_1x1, &STATUS_line_1x1, &US_line_1x1, &FIT_block_1x1,
     &FRESULT_line_1x1, &TRIG_block_1x1, &USES_line_1x1, &COMMENT_line_1x1},
    {&EE_line_1x1},
    vexo_mevt_f2k_1x1,
    vexo_wevt_f2k_1x1_2};

const f2000_event_t f2000_mevt_1x2 = {
    VEXO_EVENT_MUON,
    {&EM_line_1x1},
    {&TR_line_1x1, &HT_line_1x2, &CH_line_1x1, &WF_line_1x2, &STATUS_line_1x1, &US_line_1x1,
     &FIT_block_1x1, &FRESULT_line_1x1, &TRIG_block_1x1, &USES_line_1x1, &COMMENT_line_1x1},
    {&EE_line_1x1},
    vexo_mevt_f2k_1x1,
    vexo_wevt_f2k_1x1_2};

const f2000_event_t f2000_mevt_2004x1 = {
    VEXO_EVENT_MUON,
    {&EM_line_1x1},
    {&TR_line_1x1, &HT_line_1x2, &CH_line_1x1, &WF_line_2004x1, &STATUS_line_1x1, &US_line_1x1,
     &FIT_block_1x1, &FRESULT_line_1x1, &TRIG_block_1x1, &USES_line_1x1, &COMMENT_line_1x1},
    {&EE_line_1x1},
    vexo_mevt_f2k_1x1,
    vexo_wevt_f2k_1x1_2};

const f2000_event_t f2000_mfoot_1x1 = {
    VEXO_EVENT_FOOT,        {&TEND_line_1x1},     {&COMMENT_line_1x1},
    {&END_line_1x1},        vexo_mfoot_f2k_1x1,   vexo_wfoot_f2k_1x1_2};

namespace {

const f2000_event_t *const f2000_events_1x1[] = {&f2000_mevt_1x1, nullptr};
const f2000_event_t *const f2000_events_1x2[] = {&f2000_mevt_1x2, nullptr};
const f2000_event_t *const f2000_events_2004x1[] = {&f2000_mevt_2004x1, nullptr};

struct SupportedVersion {
  int major, minor;
  const f2000_event_t *const *events;
};
const SupportedVersion kVersions[] = {
    {1, 1, f2000_events_1x1}, {1, 2, f2000_events_1x2}, {2004, 1, f2000_events_2004x1}};

constexpr std::size_t kLastLineKeep = sizeof(static_cast<mcfile *>(nullptr)->last_line) - 1;

// Whether the buffer's whole-line store holds the line in last_line. Opening
// pushes its first line back through last_line alone, so the store is not
// always the line to return.
bool line_store_holds_last_line(const mcfile *fp, const vexo_f2k_buffer_t *b) {
  if (b->line == nullptr || b->line_len == 0) return false;
  std::size_t n = b->line_len < kLastLineKeep ? b->line_len : kLastLineKeep;
  return std::memcmp(b->line, fp->last_line, n) == 0 && fp->last_line[n] == '\0';
}

bool ensure_line_room(vexo_f2k_buffer_t *b, std::size_t need) {
  if (b->line_cap >= need) return true;
  void *nl = std::realloc(b->line, need);
  if (nl == nullptr) return false;
  b->line = static_cast<char *>(nl);
  b->line_cap = need;
  return true;
}

// The whole current line in the buffer's line store, where it stays for a
// push-back: last_line holds only its beginning.
bool store_line(vexo_f2k_buffer_t *b, const Line &l) {
  if (!ensure_line_room(b, l.n + 1)) return false;
  std::memcpy(b->line, l.text, l.n);
  b->line[l.n] = '\0';
  b->line_len = l.n;
  return true;
}

// The entry points have made sure that the handle is one of vexo_mcopen's.
LineReader &lines_of(mcfile *fp) { return reinterpret_cast<PrivateHandle *>(fp)->lines; }

}  // namespace

const f2000_event_t *const *f2k_event_list(long long version_code) {
  for (const auto &v : kVersions)
    if (100LL * v.major + v.minor == version_code) return v.events;
  return nullptr;
}

long long f2k_version_code(const mcfile *fp) {
  return 100LL * fp->fmajor + static_cast<long long>(fp->fminor);
}

// ------------------------------------------------------------ line reading

int ovanta_readline(mcfile *fp) {
  f2000_fp_t &f = fp->info.f2000;
  vexo_f2k_buffer_t *b = f.f2k_buffer;
  for (;;) {
    if (f.unread) {
      f.unread = 0;
      if (!line_store_holds_last_line(fp, b)) {
        std::size_t n = std::strlen(fp->last_line);
        if (!ensure_line_room(b, n + 1)) return VEXO_EOF;
        std::memcpy(b->line, fp->last_line, n + 1);
        b->line_len = n;
      }
    } else {
      // Whole lines, whatever their length: a waveform line is far longer
      // than last_line, and cutting it would misread its tail as new lines.
      Line l;
      if (!lines_of(fp).next(&l)) return VEXO_EOF;
      if (!store_line(b, l)) return VEXO_EOF;
      keep_last_line(fp, l.text, l.n);
    }
    if (b->line[0] == '\0') continue;  // a line starting with NUL is no line
    fp->fpos += 1;
    return 0;
  }
}

int ovanta_unreadline(mcfile *fp) {
  f2000_fp_t &f = fp->info.f2000;
  if (f.unread) return -1;
  f.unread = 1;
  fp->fpos -= 1;
  return 0;
}

namespace {

// The stringwise comparison on a line whose leading white space is already
// skipped: the tag is a prefix of it. Inline, as it runs for every line
// against every descriptor before the matching one.
inline bool tag_is_prefix(const char *tag, const char *p) {
  if (*tag == '\0') return false;
  for (; *tag != '\0'; ++tag, ++p)
    if (*tag != *p) return false;
  return true;
}

// Classify a line of @p n bytes (it need not be NUL-terminated, but a NUL
// ends its text) and buffer it when it matches. Tags hold neither NUL nor
// line feed, so comparing one stops within the line. With kNoNul the caller
// knows the line holds no NUL.
template <bool kNoNul = false>
int lex_text(vexo_f2k_buffer_t *b, const f2000_line_t *const *list, const char *line,
             std::size_t n, const unsigned char *first = nullptr, bool padded = false) {
  if (list == nullptr || list[0] == nullptr) return VEXO_EVENT_NOT_RECOGNIZED;
  // All four modes look at the line from its first non-white character on,
  // and a line of white space only is empty whatever the tag.
  const char *end = line + n;
  const char *p = line;
  while (p < end && f2k_is_space(*p)) ++p;
  if (p == end || *p == '\0') return VEXO_LINE_EMPTY;
  const char c0 = *p;
  // The descriptors before first[c0] cannot match a line opening with c0.
  const int from = first != nullptr ? first[static_cast<unsigned char>(c0)] : 0;
  for (int i = from; i < 100 && list[i] != nullptr; ++i) {
    const f2000_line_t *d = list[i];
    // Most descriptors differ from the line in the first character already.
    if ((d->searchtype == COMP_STRINGWISE || d->searchtype == COMP_STRINGWISE_NOTRAIL) &&
        d->tag[0] != c0)
      continue;
    bool match;
    switch (d->searchtype) {
      case COMP_STRINGWISE:
      case COMP_STRINGWISE_NOTRAIL: match = tag_is_prefix(d->tag, p); break;
      case COMP_CHARWISE: match = tokenchr(d->tag, p) > 0; break;
      case COMP_CHARPUNCT: match = tokenchrpunct(d->tag, p) > 0; break;
      default: return VEXO_LIBRARY_ERROR;
    }
    if (match) {
      const char *text_end = end;
      if (!kNoNul) {
        if (const void *nul = std::memchr(p, '\0', static_cast<std::size_t>(end - p)))
          text_end = static_cast<const char *>(nul);
      }
      return f2k_push_line(b, p, static_cast<std::size_t>(text_end - p), d, padded) == 0
                 ? 0
                 : VEXO_LIBRARY_ERROR;
    }
  }
  return VEXO_EVENT_NOT_RECOGNIZED;
}

// For each first character of a line, the first descriptor of a list that
// may match it: a stringwise tag opening with that character, or one of
// the character modes. A line of an event is compared with a descriptor or
// two instead of every one before its own.
struct FirstMatch {
  const f2000_line_t *const *list;
  unsigned char start[256];
};

void add_first_match(std::vector<FirstMatch> &out, const f2000_line_t *const *list) {
  FirstMatch m{list, {}};
  int n = 0;
  while (n < 100 && list[n] != nullptr) ++n;
  for (int c = 0; c < 256; ++c) {
    int i = 0;
    for (; i < n; ++i) {
      const f2000_line_t *d = list[i];
      bool stringwise =
          d->searchtype == COMP_STRINGWISE || d->searchtype == COMP_STRINGWISE_NOTRAIL;
      if (!stringwise || static_cast<unsigned char>(d->tag[0]) == c) break;
    }
    m.start[c] = static_cast<unsigned char>(i);
  }
  out.push_back(m);
}

// The table of one of the block descriptors' lists; nullptr for another list.
const unsigned char *first_match(const f2000_line_t *const *list) {
  static const std::vector<FirstMatch> tables = [] {
    std::vector<FirstMatch> t;
    for (const f2000_event_t *b : {&f2000_mevt_2004x1, &f2000_mevt_1x2, &f2000_mevt_1x1,
                                   &f2000_mfoot_1x1, &f2000_mhead_1x1, &f2000_preamble_1x1}) {
      add_first_match(t, b->inner);
      add_first_match(t, b->opener);
      add_first_match(t, b->closer);
    }
    return t;
  }();
  for (const FirstMatch &m : tables)
    if (m.list == list) return m.start;
  return nullptr;
}

}  // namespace

int ovanta_lex_line(mcfile *fp, const f2000_line_t *const *list) {
  vexo_f2k_buffer_t *b = fp->info.f2000.f2k_buffer;
  return lex_text(b, list, b->line, b->line_len);
}

int ovanta_next_line(mcfile *fp, const f2000_line_t *const *list,
                     const unsigned char *first) {
  f2000_fp_t &f = fp->info.f2000;
  if (!f.unread) {
    // A line is classified and buffered where the line reader holds it: no
    // copy into the line store first. Lines holding a NUL take the general
    // way.
    Line l;
    vexo_f2k_buffer_t *b = f.f2k_buffer;
    for (;;) {
      if (!lines_of(fp).next(&l)) return VEXO_EOF;
      // The tags are compared in place up to the line feed; a last line
      // without one may end the caller's memory, and is taken from the
      // store, where it ends with a NUL.
      if (!l.has_nul && l.text[l.n - 1] == '\n') break;
      if (!store_line(b, l)) return VEXO_LIBRARY_ERROR;
      keep_last_line(fp, l.text, l.n);
      if (b->line[0] == '\0') continue;  // a line starting with NUL is no line
      fp->fpos += 1;
      return ovanta_lex_line(fp, list);
    }
    keep_last_line(fp, l.text, l.n, l.padded);
    fp->fpos += 1;
    b->line_len = 0;  // the store no longer holds the current line
    int r = lex_text<true>(b, list, l.text, l.n, first, l.padded);
    if (r != 0 && r != VEXO_LINE_EMPTY) {
      // The line may be pushed back: keep it whole in the store, since
      // last_line holds only its beginning.
      if (!store_line(b, l)) return VEXO_LIBRARY_ERROR;
    }
    return r;
  }
  int r = ovanta_readline(fp);
  if (r == 0) r = ovanta_lex_line(fp, list);
  return r;
}

int ovanta_read_block(mcfile *fp, const f2000_event_t *block, bool *input_ended) {
  vexo_clear_f2k_buffer(fp->info.f2000.f2k_buffer);
  fp->errline = 0;
  if (input_ended != nullptr) *input_ended = false;
  int r;
  if (block->opener[0] != nullptr) {
    do {
      r = ovanta_next_line(fp, block->opener);
    } while (r == VEXO_LINE_EMPTY);
    if (r == VEXO_EVENT_NOT_RECOGNIZED) ovanta_unreadline(fp);
    if (r != 0) return r;
  }
  if (block->inner[0] != nullptr) {
    const unsigned char *first = first_match(block->inner);
    do {
      r = ovanta_next_line(fp, block->inner, first);
    } while (r == 0 || r == VEXO_LINE_EMPTY);
    if (r == VEXO_LIBRARY_ERROR) return r;
    if (r == VEXO_EOF) {
      // The input ended inside the block. The last line is already in the
      // block: pushing it back would only make every later read meet it
      // again instead of the end of the input.
      if (input_ended != nullptr) *input_ended = true;
      return block->closer[0] != nullptr ? VEXO_EVENT_NOT_RECOGNIZED : 0;
    }
    ovanta_unreadline(fp);
  }
  if (block->closer[0] != nullptr) {
    do {
      r = ovanta_next_line(fp, block->closer);
    } while (r == VEXO_LINE_EMPTY);
    if (r == VEXO_EOF) {
      if (input_ended != nullptr) *input_ended = true;
      return VEXO_EVENT_NOT_RECOGNIZED;
    }
    if (r != 0) ovanta_unreadline(fp);
    return r;
  }
  return 0;
}

namespace {

// Walk the buffered block from iline on: comment lines go to @p comment,
// "EE" marks the event, every other line goes to its parser. The first
// failing parser stops the walk and its line is logged.
int walk_block(mcfile *fp, array *a, mevt *e, char **comment) {
  vexo_f2k_buffer_t *b = fp->info.f2000.f2k_buffer;
  for (; b->iline < b->lines; ++b->iline) {
    const f2000_line_t *d = b->type_def[b->iline];
    if (d->line_id == COMMENT_LINE) {
      vexo_append_comment(comment, b->line_pt[b->iline]);
      continue;
    }
    if (d->line_id == EE_LINE) {
      if (e != nullptr) e->ee = 1;
      continue;
    }
    int r;
    if (e != nullptr && (d->parser == vexo_ovanta_HT_1x2 || d->parser == vexo_ovanta_HT_1x1)) {
      // Hits come in runs, most lines of an event: one step for the run.
      unsigned long end = b->iline + 1;
      while (end < b->lines && b->type_def[end] == d) ++end;
      r = f2k_parse_hit_run(fp, e, end);
    } else {
      r = d->parser(fp, a, e, nullptr);
    }
    if (r != 0) {
      vexo_f2k_errorlog(fp);
      return r;
    }
  }
  return 0;
}

// The hits' strings come from the header; a header that claims more
// channels than its tables hold is treated as one without geometry.
void complete_event(mcfile *fp, const array *a, mevt *e) {
  complete_hit_strings(e, a);
  if (fp->sloppy) vexo_repair_mhit_id(e);
}

// The buffered block tells how long the event's lists will be, but for the
// hits of "CH" lines and the blocks a parser drops: give each empty list
// one allocation of that size instead of growing it element by element.
void reserve_event_lists(const vexo_f2k_buffer_t *b, mevt *e) {
  std::size_t hits = 0, tracks = 0, wfs = 0, fits = 0, trigs = 0, users = 0, stats = 0;
  for (unsigned long i = 0; i < b->lines; ++i) {
    switch (b->type_def[i]->line_id) {
      case HT_LINE: ++hits; break;
      case TR_LINE: ++tracks; break;
      case WF_LINE: ++wfs; break;
      case FIT_LINE: ++fits; break;
      case TRIG_LINE: ++trigs; break;
      case US_LINE: ++users; break;
      case STATUS_LINE: ++stats; break;
      default: break;
    }
  }
  auto reserve = [](auto **list, int count, std::size_t n) {
    void *l = *list;
    f2k_reserve(&l, count, n, sizeof **list);
    *list = static_cast<std::remove_reference_t<decltype(**list)> *>(l);
  };
  reserve(&e->h, e->nhits, hits);
  reserve(&e->gen, e->ntrack, tracks);
  reserve(&e->wf, e->nwf, wfs);
  // A fit is a track and its result: the two lists are sized together.
  if ((e->rec == nullptr) == (e->fresult == nullptr)) {
    reserve(&e->rec, e->nfit, fits);
    reserve(&e->fresult, e->nfit, fits);
  }
  reserve(&e->ptrig, e->ntrig, trigs);
  reserve(&e->user, e->nuser, users);
  reserve(&e->status, e->nstat, stats);
}

// The lists handed to the caller: none where there are no elements.
void fit_event_lists(mevt *e) {
  auto fit = [](auto **list, int count) {
    void *l = *list;
    f2k_fit_trim(&l, count, sizeof **list);
    *list = static_cast<std::remove_reference_t<decltype(**list)> *>(l);
  };
  fit(&e->h, e->nhits);
  fit(&e->gen, e->ntrack);
  fit(&e->wf, e->nwf);
  fit(&e->rec, e->nfit);
  fit(&e->fresult, e->nfit);
  fit(&e->ptrig, e->ntrig);
  fit(&e->user, e->nuser);
  fit(&e->status, e->nstat);
}

// Release what the elements own and detach the list, keeping its block.
template <typename T, typename Release>
T *detach_list(T **list, int *count, Release release) {
  T *l = *list;
  if (l == nullptr || *count < 0) return nullptr;  // left to vexo_clear_mevt
  for (int i = 0; i < *count; ++i) release(l[i]);
  *list = nullptr;
  *count = 0;
  return l;
}

// Empty the event for the next one as vexo_clear_mevt does, but keep the
// blocks of its lists: the events of a file have much the same lists, and
// taking them from malloc afresh for every event is a fair share of the
// reading (a block of values alone is 4 kB).
void recycle_event(mevt *e) {
  auto hit = [](mhit &h) {
    if (owns_something(h)) vexo_free_mhit(&h);
  };
  auto track = [](mtrack &t) {
    if (owns_something(t)) vexo_free_mtrack(&t);
  };
  auto wave = [](waveform &w) { vexo_free_WF(&w); };
  auto nothing = [](auto &) {};
  mhit *h = detach_list(&e->h, &e->nhits, hit);
  mtrack *gen = detach_list(&e->gen, &e->ntrack, track);
  waveform *wf = detach_list(&e->wf, &e->nwf, wave);
  // A fit is a track and its result: both lists are kept or neither.
  mtrack *rec = nullptr;
  mevt_special_t *fresult = nullptr;
  if (e->rec != nullptr && e->fresult != nullptr && e->nfit >= 0) {
    int nfit = e->nfit;
    rec = detach_list(&e->rec, &nfit, track);
    fresult = e->fresult;
    e->fresult = nullptr;
    e->nfit = 0;
  }
  mevt_special_t *user = detach_list(&e->user, &e->nuser, nothing);
  mevt_special_t *status = detach_list(&e->status, &e->nstat, nothing);
  mevt_special_t *ptrig = detach_list(&e->ptrig, &e->ntrig, nothing);
  vexo_clear_mevt(e);
  e->h = h;
  e->gen = gen;
  e->wf = wf;
  e->rec = rec;
  e->fresult = fresult;
  e->user = user;
  e->status = status;
  e->ptrig = ptrig;
}

bool handle_usable(const mcfile *fp) {
  return fp != nullptr && fp->fp != nullptr && fp->info.f2000.f2k_buffer != nullptr;
}

}  // namespace
}  // namespace vexo::detail

using namespace vexo::detail;

// ------------------------------------------------------------ block readers

extern "C" int vexo_rhd_f2k_1x1(mcfile *fp, array *, mevt *) {
  return walk_block(fp, nullptr, nullptr, &fp->comment);
}

extern "C" int vexo_mhead_f2k_1x1(mcfile *fp, array *a, mevt *) {
  if (a == nullptr) return VEXO_LIBRARY_ERROR;
  // A header record is reused from file to file: release what the previous
  // header left in it before starting afresh.
  vexo_free_array(a);
  vexo_init_array(a);
  return walk_block(fp, a, nullptr, &a->comment);
}

extern "C" int vexo_mevt_f2k_1x1(mcfile *fp, array *a, mevt *e) {
  if (e == nullptr) return VEXO_LIBRARY_ERROR;
  reserve_event_lists(fp->info.f2000.f2k_buffer, e);
  int r = walk_block(fp, a, e, &e->comment);
  fit_event_lists(e);
  if (r != 0) return r;
  complete_event(fp, a, e);
  return 0;
}

extern "C" int vexo_mfoot_f2k_1x1(mcfile *fp, array *, mevt *e) {
  return walk_block(fp, nullptr, e, e != nullptr ? &e->comment : nullptr);
}

// ------------------------------------------------------------ entry points

extern "C" int vexo_is_f2000_supported(int major, int minor) {
  for (const auto &v : kVersions)
    if (v.major == major && v.minor == minor) return 1;
  return 0;
}

extern "C" int vexo_ovanta_V(const char *s, mcfile *fp) {
  if (s == nullptr) return VEXO_LINE_NOT_PARSED;
  int major = 0, minor = 0;
  if (std::sscanf(s, "V 2000.%i.%i", &major, &minor) < 2) return VEXO_LINE_NOT_PARSED;
  if (!vexo_is_f2000_supported(major, minor)) return VEXO_UNKNOWN_FORMAT_VERSION;
  if (fp != nullptr) {
    fp->fmajor = major;
    fp->fminor = minor;
  }
  return 0;
}

extern "C" int vexo_rhd_ovanta(mcfile *fp) {
  if (!handle_usable(fp)) return VEXO_LIBRARY_ERROR;
  if (f2k_event_list(f2k_version_code(fp)) == nullptr) return VEXO_UNKNOWN_FORMAT_VERSION;
  if (handle_of(fp) == nullptr) return VEXO_LIBRARY_ERROR;
  int r = ovanta_read_block(fp, &f2000_preamble_1x1);
  if (r != 0) return r;
  return f2000_preamble_1x1.reader(fp, nullptr, nullptr);
}

extern "C" int vexo_rarr_ovanta(mcfile *fp, array *ar) {
  if (!handle_usable(fp) || ar == nullptr) return VEXO_LIBRARY_ERROR;
  if (f2k_event_list(f2k_version_code(fp)) == nullptr) return VEXO_UNKNOWN_FORMAT_VERSION;
  if (handle_of(fp) == nullptr) return VEXO_LIBRARY_ERROR;
  int r = ovanta_read_block(fp, &f2000_mhead_1x1);
  if (r != 0) return r;
  return f2000_mhead_1x1.reader(fp, ar, nullptr);
}

namespace {

// A line that fits no block where an event should go on is pushed back and
// would be met again by every later read. In sloppy reading the next read
// drops it and the lines after it up to the next event or the footer, so
// that one damaged event costs one event (the error report of the failed
// read still names the damaged line).
void drop_to_next_block(mcfile *fp, const f2000_event_t *const *list) {
  while (ovanta_readline(fp) == 0) {
    bool opens = ovanta_lex_line(fp, f2000_mfoot_1x1.opener) == 0;
    for (int i = 0; !opens && list[i] != nullptr; ++i)
      opens = list[i]->opener[0] != nullptr && ovanta_lex_line(fp, list[i]->opener) == 0;
    if (opens) {
      ovanta_unreadline(fp);
      return;
    }
  }
}

}  // namespace

extern "C" int vexo_revt_ovanta(mcfile *fp, mevt *ev, array *ar) {
  if (!handle_usable(fp) || ev == nullptr) return VEXO_LIBRARY_ERROR;
  const f2000_event_t *const *list = f2k_event_list(f2k_version_code(fp));
  if (list == nullptr) return VEXO_UNKNOWN_FORMAT_VERSION;
  if (list[0] == nullptr) return VEXO_ILF;
  if (handle_of(fp) == nullptr) return VEXO_LIBRARY_ERROR;
  if (fp->sloppy && fp->info.f2000.unread) drop_to_next_block(fp, list);
  int r = VEXO_EVENT_NOT_RECOGNIZED;
  const f2000_event_t *taken = nullptr;
  bool ended = false;
  for (int i = 0; list[i] != nullptr; ++i) {
    r = ovanta_read_block(fp, list[i], &ended);
    if (r == 0) {
      taken = list[i];
      break;
    }
  }
  if (taken == nullptr) {
    // An event cut off by the end of the input is no footer either.
    if (r != VEXO_EVENT_NOT_RECOGNIZED || ended) return r;
    int rf = ovanta_read_block(fp, &f2000_mfoot_1x1, &ended);
    if (rf == 0) return VEXO_EOF;
    // A footer cut off before its "END" line still ends the data.
    if (rf == VEXO_EVENT_NOT_RECOGNIZED && ended && fp->info.f2000.f2k_buffer->lines > 0)
      return VEXO_EOF;
    return rf;
  }
  if (fp->info.f2000.nolex) {
    vexo_clear_mevt(ev);
    return 0;
  }
  recycle_event(ev);
  return taken->reader(fp, ar, ev);
}

extern "C" int vexo_skipevt_ovanta(mcfile *fp) {
  if (!handle_usable(fp)) return VEXO_LIBRARY_ERROR;
  mevt scratch;
  vexo_init_mevt(&scratch);
  fp->info.f2000.nolex = 1;
  int r = vexo_revt_ovanta(fp, &scratch, nullptr);
  fp->info.f2000.nolex = 0;
  vexo_free_mevt(&scratch);
  return r;
}

extern "C" int vexo_warr_ovanta(const mcfile *fp, const array *geo) {
  return f2000_mhead_1x1.writer(fp, geo, nullptr);
}

extern "C" int vexo_wevt_ovanta(const mcfile *fp, const mevt *event, const array *ar) {
  if (fp == nullptr) return VEXO_LIBRARY_ERROR;
  const f2000_event_t *const *list = f2k_event_list(f2k_version_code(fp));
  if (list == nullptr || list[0] == nullptr) return VEXO_UNKNOWN_FORMAT_VERSION;
  return list[0]->writer(fp, ar, event);
}

extern "C" int vexo_wrend_ovanta(const mcfile *fp) {
  if (fp == nullptr) return VEXO_LIBRARY_ERROR;
  if (f2k_event_list(f2k_version_code(fp)) == nullptr) return VEXO_UNKNOWN_FORMAT_VERSION;
  return f2000_mfoot_1x1.writer(fp, nullptr, nullptr);
}
