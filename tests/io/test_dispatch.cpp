// Dispatch of header and event I/O by the handle's format.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "io/handle_internal.h"
#include "vexo/io.h"
#include "vexo/model.h"

namespace {

struct HandleDeleter {
  void operator()(mcfile *h) const {
    if (h->fp) std::fclose(h->fp);
    h->fp = nullptr;
    vexo_free_mcfile(h);
  }
};
using Handle = std::unique_ptr<mcfile, HandleDeleter>;

// A handle on an empty scratch stream with any format code, even one that
// vexo_mcopen would refuse; a line format reads it through the handle's
// line reader, as after vexo_mcopen.
Handle scratch_handle(int format) {
  mcfile *h = vexo::detail::new_handle();
  vexo_init_mcfile(h, format, 0, std::tmpfile());
  if (format == VEXO_FORMAT_F2000) vexo::detail::handle_of(h)->lines.read_stream(h->fp);
  return Handle(h);
}

struct Records {
  Records() : ar(static_cast<array *>(std::calloc(1, sizeof(array)))) {
    vexo_init_mevt(&ev);
  }
  ~Records() {
    vexo_free_mevt(&ev);
    std::free(ar);
  }
  array *ar;
  mevt ev;
};

}  // namespace

TEST(Dispatch, UnknownFormatCodeIsRefusedByEveryOperation) {
  Records r;
  for (int format : {3, 5, -1}) {
    Handle h = scratch_handle(format);
    EXPECT_EQ(vexo_rarr(h.get(), r.ar), VEXO_UNKNOWN_FORMAT);
    EXPECT_EQ(h->errline, VEXO_UNKNOWN_FORMAT);
    h->errline = 0;
    EXPECT_EQ(vexo_revt(h.get(), r.ar, &r.ev), VEXO_UNKNOWN_FORMAT);
    EXPECT_EQ(h->errline, VEXO_UNKNOWN_FORMAT);
    EXPECT_EQ(vexo_skipevt(h.get()), VEXO_UNKNOWN_FORMAT);
    EXPECT_EQ(vexo_warr(h.get(), r.ar), VEXO_UNKNOWN_FORMAT);
    EXPECT_EQ(vexo_wevt(h.get(), &r.ev, r.ar), VEXO_UNKNOWN_FORMAT);
  }
}

TEST(Dispatch, EventReadAtEndOfStreamIsEofWithoutAReader) {
  Records r;
  // Format 3 has no reader: an answer other than VEXO_EOF would show that
  // one was called.
  Handle h = scratch_handle(3);
  std::fgetc(h->fp);  // the stream notices its end
  h->errline = VEXO_ILF;
  EXPECT_EQ(vexo_revt(h.get(), r.ar, &r.ev), VEXO_EOF);
  EXPECT_EQ(h->errline, VEXO_ILF);
}

TEST(Dispatch, PushedBackF2000LineIsReadEvenAtEndOfStream) {
  Records r;
  Handle h = scratch_handle(VEXO_FORMAT_F2000);
  vexo::detail::Line none;
  ASSERT_FALSE(vexo::detail::handle_of(h.get())->lines.next(&none));  // the end is seen
  h->info.f2000.unread = 1;
  // A stray last line must still be reported, not hidden behind the end.
  std::snprintf(h->last_line, sizeof h->last_line, "%s", "= stray\n");
  EXPECT_EQ(vexo_revt(h.get(), r.ar, &r.ev), VEXO_EVENT_NOT_RECOGNIZED);
}

TEST(Dispatch, NullArgumentsAreRefused) {
  Records r;
  Handle h = scratch_handle(VEXO_FORMAT_F2000);
  EXPECT_EQ(vexo_rarr(nullptr, r.ar), VEXO_LIBRARY_ERROR);
  EXPECT_EQ(vexo_rarr(h.get(), nullptr), VEXO_LIBRARY_ERROR);
  EXPECT_EQ(vexo_revt(h.get(), nullptr, &r.ev), VEXO_LIBRARY_ERROR);
  EXPECT_EQ(vexo_revt(h.get(), r.ar, nullptr), VEXO_LIBRARY_ERROR);
  EXPECT_EQ(vexo_skipevt(nullptr), VEXO_LIBRARY_ERROR);
  EXPECT_EQ(vexo_warr(h.get(), nullptr), VEXO_LIBRARY_ERROR);
  EXPECT_EQ(vexo_wevt(h.get(), nullptr, r.ar), VEXO_LIBRARY_ERROR);
  mcfile closed{};
  closed.format = VEXO_FORMAT_F2000;
  EXPECT_EQ(vexo_revt(&closed, r.ar, &r.ev), VEXO_LIBRARY_ERROR);
}
