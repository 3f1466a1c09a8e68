// The compiled half of the Python package: files, headers and events of the
// C++ layer, and the columnar readers that fill numpy arrays without going
// through Python for each hit.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/mman.h>

#include <vexo.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

/* ---------------------------------------------------------------- errors */

// Exceptions become instances of the package's classes, chosen by code in
// the pure-Python part so that the classes carry their docstrings there.
void raise_python(const vexo::Error &e, int sys_errno, bool open_failure) {
  // The class is chosen by _make, so the type to raise is read back from the instance it returns.
  // PyErr_SetObject takes its own references, which lets make and inst go out of scope here. The
  // interpreter lock must be held.
  py::object make = py::module_::import("vexo._errors").attr("_make");
  py::object inst = make(e.code(), e.what(), e.file(), e.line(), sys_errno, open_failure);
  PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(inst.ptr())), inst.ptr());
}

/* ---------------------------------------------------------------- layouts */

// A numpy record layout built field by field; rows are filled with raw
// stores at the offsets, so one layout serves any mix of fields.
struct Layout {
  // The format is a numpy type string and the offset counts bytes from the start of the row.
  struct Field {
    std::string name;
    std::string format;
    std::size_t offset;
  };
  std::vector<Field> fields;
  // Sum of the sizes added so far, which is also the offset of the next field. Nothing is padded,
  // so a field may lie at an address its type is not aligned to.
  std::size_t itemsize = 0;

  // Appends a field at the present end and returns its offset for the later stores. With tags of
  // 64 characters, i4("def") gets offset 0, text("name") 4 and i4("nval") 4 + 256 = 260. The size
  // must agree with the format, as nothing else checks it.
  std::size_t add(const std::string &name, const std::string &format, std::size_t size) {
    fields.push_back({name, format, itemsize});
    itemsize += size;
    return fields.back().offset;
  }
  std::size_t i4(const std::string &n) { return add(n, "<i4", 4); }
  std::size_t u4(const std::string &n) { return add(n, "<u4", 4); }
  std::size_t f4(const std::string &n) { return add(n, "<f4", 4); }
  // numpy's U type stores 4 bytes per character, hence 4 * VEXO_MAXTAG bytes.
  std::size_t text(const std::string &n) { return add(n, "<U" + std::to_string(VEXO_MAXTAG), 4 * VEXO_MAXTAG); }
  std::size_t f4s(const std::string &n, std::size_t k) { return add(n, "(" + std::to_string(k) + ",)<f4", 4 * k); }
  // The slot holds a reference that the array owns: whoever fills it must hand over a reference of
  // its own.
  std::size_t obj(const std::string &n) { return add(n, "O", sizeof(PyObject *)); }

  // Offsets and item size are passed explicitly, so that numpy takes this packed layout as it is
  // instead of working out one of its own.
  py::dtype dtype() const {
    py::list names, formats, offsets;
    for (const auto &f : fields) {
      names.append(f.name);
      formats.append(f.format);
      offsets.append(f.offset);
    }
    py::dict d;
    d["names"] = names;
    d["formats"] = formats;
    d["offsets"] = offsets;
    d["itemsize"] = itemsize;
    return py::dtype::from_args(d);
  }
};

// Stores v at a byte offset through memcpy, since the address need not be aligned for T. The size
// of T decides how many bytes are written, so it must be that of the field: callers cast a size_t
// to int before they store it in an i4 field.
template <class T>
void put(char *row, std::size_t off, T v) {
  std::memcpy(row + off, &v, sizeof v);
}

// Widens each byte to one 4-byte character. The cast to unsigned char keeps bytes above 127 from
// being sign-extended into huge character codes. The buffer starts as zeros, which numpy takes as
// the end of the text; a null s gives an empty text.
void put_text(char *row, std::size_t off, const char *s) {
  std::uint32_t buf[VEXO_MAXTAG] = {};
  for (std::size_t i = 0; i < VEXO_MAXTAG && s && s[i]; ++i) buf[i] = static_cast<unsigned char>(s[i]);
  std::memcpy(row + off, buf, sizeof buf);
}

// A zero-filled array of n rows of a layout.
py::array make_rows(const py::dtype &dt, std::size_t n) {
  // numpy leaves the memory of plain types unset, so the memset gives fields that a caller skips a
  // defined value of 0.
  py::array a(dt, std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
  if (n) std::memset(a.mutable_data(), 0, n * static_cast<std::size_t>(dt.itemsize()));
  return a;
}

/* ------------------------------------------------------------------- rows */

// The columnar rows: plain structs of 4-byte fields without padding, so that
// a vector of them is the numpy buffer itself.
struct HitFields {
  // The order is bound twice: it must match the start of mhit, because fill_hit copies the bytes
  // in one go, and the names in kHitNames from the second one on.
  std::int32_t ch, str;
  float t, amp, tot;
  std::int32_t mt, ma, id;
  float weight;
  std::int32_t n_tdc_edges, tdc_flag, nuser;
};
struct HitRow {
  // The event number goes in front, so that rows of many events can share one table and h keeps
  // the layout of a single event's hits.
  std::int32_t event;
  HitFields h;
};
// Padding would shift the columns: the numpy layout puts field i at byte 4 * i and the array steps
// by sizeof(Row).
static_assert(sizeof(HitFields) == 12 * 4 && sizeof(HitRow) == 13 * 4);

struct EventRow {
  // fill_event fills these by position and kEventNames and kEventFormats name them by position, so
  // a field added or moved here has to be added or moved in all of them. The size check below
  // notices a changed count but not a changed order.
  std::int32_t event, run, mjd, secs, nsecs;
  float t_offset, weight;
  std::uint32_t trigger;
  std::int32_t nhits, nch, nstr, ntrack, nfit, nwf, ntrig, nstat, nuser, nmcinfo;
};
static_assert(sizeof(EventRow) == 18 * 4);

// Entry i of the names and entry i of the formats describe the 4 bytes at offset 4 * i of a
// HitRow. The event column has to stay first, because hits_array skips entry 0.
const char *const kHitNames[] = {"event", "ch", "str", "t", "amp", "tot", "mt", "ma", "id",
                                 "weight", "n_tdc_edges", "tdc_flag", "nuser"};
const char *const kHitFormats[] = {"<i4", "<i4", "<i4", "<f4", "<f4", "<f4", "<i4", "<i4", "<i4",
                                   "<f4", "<i4", "<i4", "<i4"};
const char *const kEventNames[] = {"event", "run", "mjd", "secs", "nsecs", "t_offset", "weight", "trigger", "nhits",
                                   "nch", "nstr", "ntrack", "nfit", "nwf", "ntrig", "nstat", "nuser", "nmcinfo"};
const char *const kEventFormats[] = {"<i4", "<i4", "<i4", "<i4", "<i4", "<f4", "<f4", "<u4", "<i4",
                                     "<i4", "<i4", "<i4", "<i4", "<i4", "<i4", "<i4", "<i4", "<i4"};

// N is deduced from both arrays, so lists of different lengths do not compile. Each field is taken
// as 4 bytes wide: the 13 hit columns give an item size of 52, the size of HitRow.
template <std::size_t N>
py::dtype packed_dtype(const char *const (&names)[N], const char *const (&formats)[N]) {
  Layout l;
  for (std::size_t i = 0; i < N; ++i) l.add(names[i], formats[i], 4);
  return l.dtype();
}

// A hit row is the leading part of the hit record, field for field: it is
// copied whole, a few vector moves instead of a dozen loads and stores.
static_assert(offsetof(mhit, ch) == offsetof(HitFields, ch) && offsetof(mhit, str) == offsetof(HitFields, str) &&
              offsetof(mhit, t) == offsetof(HitFields, t) && offsetof(mhit, amp) == offsetof(HitFields, amp) &&
              offsetof(mhit, tot) == offsetof(HitFields, tot) && offsetof(mhit, mt) == offsetof(HitFields, mt) &&
              offsetof(mhit, ma) == offsetof(HitFields, ma) && offsetof(mhit, id) == offsetof(HitFields, id) &&
              offsetof(mhit, weight) == offsetof(HitFields, weight) &&
              offsetof(mhit, hstat) + offsetof(mhit_stat_t, n_tdc_edges) == offsetof(HitFields, n_tdc_edges) &&
              offsetof(mhit, hstat) + offsetof(mhit_stat_t, tdc_flag) == offsetof(HitFields, tdc_flag) &&
              offsetof(mhit, nuser) == offsetof(HitFields, nuser) && sizeof(mhit) >= sizeof(HitFields));

// Copies the first 48 bytes of the record, which is right only as long as the offset checks above
// hold.
void fill_hit(HitFields &r, const mhit &h) { std::memcpy(&r, &h, sizeof r); }

void fill_event(EventRow &r, const mevt &e) {
  // The values are assigned by position, in the order in which EventRow declares its fields.
  r = {e.enr, e.nrun, e.mjd, e.secs, e.nsecs, e.t_offset, e.weight, e.trigger, e.nhits, e.nch, e.nstr,
       e.ntrack, e.nfit, e.nwf, e.ntrig, e.nstat, e.nuser, e.nmcinfo};
}

// Memory of its own for the rows of large columnar reads: whole huge pages
// on a huge-page boundary (a system that uses huge pages unasked can use them
// throughout), grown by moving page tables, so that no row is copied however
// often it doubles. Huge pages are not asked for: where none is free, the
// kernel compacts memory for each one, which made a read half as slow again
// as the C read.
namespace pages {

constexpr std::size_t kHuge = std::size_t{2} << 20;  // a huge page on x86-64 and arm64
constexpr std::size_t kPage = 4096;                  // the smallest page
// The memory of one array let go is kept for the next read up to this size,
// as malloc keeps what it was given back below its own threshold: a loop
// over the chunks of a file, or over many files, then writes its rows into
// pages already there instead of having every page cleared afresh.
constexpr std::size_t kKeepAtMost = std::size_t{64} << 20;

// The next multiple of `to` at or above n: 5 MiB rounded to 2 MiB gives 6 MiB, while 6 MiB stays 6
// MiB and 0 stays 0.
std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Fresh pages of `bytes` (a multiple of kHuge) starting on a huge-page
// boundary.
char *map_aligned(std::size_t bytes) {
  // One huge page more than needed is mapped, so that an aligned start lies inside wherever the
  // kernel puts it. With bytes of 4 MiB and a mapping from 3 to 9 MiB, `at` is 4 MiB; the pieces
  // from 3 to 4 and from 8 to 9 MiB are then unmapped.
  void *p = mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  char *raw = static_cast<char *>(p);
  char *at = reinterpret_cast<char *>(round_up(reinterpret_cast<std::uintptr_t>(raw), kHuge));
  // A start that is aligned already leaves no piece in front, and munmap refuses a length of 0.
  if (at > raw) munmap(raw, static_cast<std::size_t>(at - raw));
  // The piece behind the block is never empty, because `at` lies less than one huge page above
  // raw. With an aligned raw it is the whole extra huge page.
  munmap(at + bytes, static_cast<std::size_t>(raw + kHuge - at));
  return at;
}

// A plain description of a mapping, with null data for none. Copying it copies no memory and
// nothing is released when it goes out of scope, so one holder at a time has to be responsible for
// passing it on or giving it back.
struct Block {
  char *data = nullptr;
  std::size_t bytes = 0;
};

std::mutex g_kept_lock;
Block g_kept;  // taken by reads with the interpreter lock released

// The kept block when it holds at least `bytes`, else none.
Block take_kept(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(g_kept_lock);
  // The exchange empties the slot under the lock, so that two reads cannot get the same block. The
  // block may be larger than asked for, and callers must go on with its own size. A block that is
  // too small stays where it is.
  if (g_kept.data && g_kept.bytes >= bytes) return std::exchange(g_kept, Block{});
  return {};
}

// There is a single slot: a block is unmapped when the slot is taken or when it is larger than
// kKeepAtMost. The rows in a kept block are not cleared, so its next user finds old bytes in it.
void give_back(Block b) {
  if (!b.data) return;
  if (b.bytes <= kKeepAtMost) {
    std::lock_guard<std::mutex> guard(g_kept_lock);
    if (!g_kept.data) {
      g_kept = b;
      return;
    }
  }
  munmap(b.data, b.bytes);
}

// The block grown to `bytes`: in place when the addresses above it are free,
// else moved onto an aligned range (the page tables move, the rows stay).
Block grow(Block b, std::size_t bytes) {
  // Without flags the mapping may not move, so this fails when something lies directly above the
  // block.
  void *p = mremap(b.data, b.bytes, bytes, 0);
  if (p == MAP_FAILED) {
    char *to = map_aligned(bytes);
    // MREMAP_FIXED puts the pages at exactly `to`, replacing what is mapped there. Reserving that
    // range with map_aligned first makes sure that it belongs to this call and starts on a
    // huge-page boundary, which a move to a place of the kernel's choice would not.
    p = mremap(b.data, b.bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, to);
    // The caller has not replaced its pointer yet and still owns the old block, so only the
    // reserved range is released here.
    if (p == MAP_FAILED) {
      munmap(to, bytes);
      throw std::bad_alloc();
    }
  }
  return {static_cast<char *>(p), bytes};
}

// The block cut to `bytes`, giving back the whole huge pages past them: none
// of them was touched, and cutting inside one would split it.
Block trim(Block b, std::size_t bytes) {
  // At least one huge page is kept, even for no rows, so that the block remains a valid mapping
  // that can be given back later. A block of 16 MiB with 5 MiB of rows is cut to 6 MiB.
  const std::size_t keep = std::max(kHuge, round_up(bytes, kHuge));
  if (keep < b.bytes) {
    munmap(b.data + keep, b.bytes - keep);
    b.bytes = keep;
  }
  return b;
}

}  // namespace pages

// The rows of a columnar read, which for a whole file run to hundreds of
// megabytes. Small buffers live on the heap; past a few megabytes the rows
// move once into pages of their own. The numpy array takes the memory over
// as it is.
template <class Row>
class RowBuffer {
 public:
  // The buffer owns its memory through a raw pointer, so copying is ruled out: two copies would
  // release the same block.
  RowBuffer() = default;
  RowBuffer(const RowBuffer &) = delete;
  RowBuffer &operator=(const RowBuffer &) = delete;
  // Frees the rows when to_array was not reached, for instance after a failed read. Once to_array
  // has handed them over, data_ is null and this does nothing.
  ~RowBuffer() { release(data_, bytes_, mapped_); }

  // Room for n more rows at the end, counted in; the caller writes every field.
  Row *extend(std::size_t n) {
    // Compared as a difference, because size_ + n could wrap around for a huge n, while size_
    // never exceeds capacity_. The pointer returned is good until the next extend, which may move
    // the block. The rows hold whatever the memory held before.
    if (n > capacity_ - size_) grow(size_ + n);
    Row *at = data_ + size_;
    size_ += n;
    // Once make_ready has set ready_ to the largest value, this test is never true again, so a
    // kernel without the call is asked once per buffer.
    if (mapped_ && size_ * sizeof(Row) > ready_) make_ready();
    return at;
  }

  // The rows as a numpy array of the layout dt, whose base frees them.
  py::array to_array(const py::dtype &dt) {
    if (mapped_) {
      // The size is updated along with the cut, because the owner made below must later unmap
      // exactly what is left.
      bytes_ = pages::trim({reinterpret_cast<char *>(data_), bytes_}, size_ * sizeof(Row)).bytes;
    }
    // The owner carries the address, the size and the way of release to the capsule, since this
    // buffer is gone long before the array is. The capsule runs its function when the last array
    // or view that refers to it goes.
    auto *owner = new Owner{data_, bytes_, mapped_};
    py::capsule free_rows(owner, [](void *p) {
      auto *o = static_cast<Owner *>(p);
      release(o->data, o->bytes, o->mapped);
      delete o;
    });
    Row *rows = data_;
    const std::size_t n = size_;
    // The capsule owns the memory from here on. The members are cleared before the array is made,
    // so that if making it throws, the capsule alone frees the rows and the destructor does not
    // free them a second time.
    data_ = nullptr;
    size_ = capacity_ = bytes_ = ready_ = 0;
    mapped_ = false;
    // Because a base object is given, numpy uses the rows in place instead of copying them. The
    // item size of dt must equal sizeof(Row), which the size checks on HitRow and EventRow secure.
    return py::array(dt, {static_cast<py::ssize_t>(n)}, {static_cast<py::ssize_t>(sizeof(Row))}, rows, free_rows);
  }

 private:
  // From this size on the rows go into fresh pages of their own.
  static constexpr std::size_t kMapFrom = std::size_t{4} << 20;
  // From this smaller size on a kept block is taken if there is one. Buffers start at 64 KiB and
  // at least double, so the third block of a slowly growing buffer is the first that asks for it.
  static constexpr std::size_t kTakeKeptFrom = std::size_t{256} << 10;

  struct Owner {
    void *data;
    std::size_t bytes;
    bool mapped;
  };

  // Static, because the capsule calls it when there is no buffer any more. `mapped` must tell how
  // the memory was obtained: free cannot take pages from mmap, nor munmap a block from malloc.
  static void release(void *p, std::size_t bytes, bool mapped) {
    if (mapped)
      pages::give_back({static_cast<char *>(p), bytes});
    else
      std::free(p);
  }

  // The pages under the rows about to be written, made ready a huge page's
  // worth at a time: one call in place of a page fault for every 4 kB page,
  // each of which costs a trap into the kernel.
  void make_ready() {
    // Prepares up to the end of the huge page in use and one more, within the block. Rows ending
    // at 5 MiB give 6 + 2 = 8 MiB, so the following calls of extend find their pages ready and
    // skip the kernel call.
    const std::size_t to = std::min(bytes_, pages::round_up(size_ * sizeof(Row), pages::kHuge) + pages::kHuge);
#ifdef MADV_POPULATE_WRITE
    // madvise needs a start on a page boundary: data_ lies on a huge-page boundary, and ready_ is
    // set in grow to a multiple of kPage. A failure does no harm to the rows, as the pages can be
    // written in either case.
    if (madvise(reinterpret_cast<char *>(data_) + ready_, to - ready_, MADV_POPULATE_WRITE) != 0) {
      ready_ = std::numeric_limits<std::size_t>::max();  // an older kernel: the pages fault in one by one
      return;
    }
#endif
    ready_ = to;
  }

  void grow(std::size_t rows) {
    // The limit of half the address range leaves room for the rounding up to huge pages that
    // follows, so the sizes below cannot wrap around to small ones.
    if (rows > std::numeric_limits<std::size_t>::max() / 2 / sizeof(Row)) throw std::bad_alloc();
    // At least doubling keeps the total copying proportional to the final size. The lower bound of
    // 64 KiB holds 1260 hit rows of 52 bytes.
    std::size_t bytes = std::max({rows * sizeof(Row), 2 * bytes_, std::size_t{64} << 10});
    if (mapped_) {
      // The ready_ mark is left alone: the rows keep their pages, and those added above them are
      // prepared as extend reaches them. If this throws, the members still describe the old block.
      const pages::Block b = pages::grow({reinterpret_cast<char *>(data_), bytes_}, pages::round_up(bytes, pages::kHuge));
      data_ = reinterpret_cast<Row *>(b.data);
      bytes = b.bytes;
    } else {
      // Kept pages are taken early, while the rows to move are few.
      pages::Block b;
      // Blocks are whole huge pages, so the request is rounded up as well. A request of 256 KiB
      // therefore asks for a kept block of at least 2 MiB.
      if (bytes >= kTakeKeptFrom) b = pages::take_kept(pages::round_up(bytes, pages::kHuge));
      if (!b.data && bytes >= kMapFrom) {
        const std::size_t n = pages::round_up(bytes, pages::kHuge);
        b = {pages::map_aligned(n), n};
      }
      if (b.data) {
        // size_ still counts the old rows, because extend adds the new ones after this returns. A
        // buffer without rows may have a null data_, which memcpy must not be given.
        if (size_) std::memcpy(b.data, data_, size_ * sizeof(Row));
        std::free(data_);
        data_ = reinterpret_cast<Row *>(b.data);
        bytes = b.bytes;
        mapped_ = true;
        // The copy has just touched these pages. Rounding down gives madvise the page boundary it
        // needs: 300000 bytes of rows count as 73 pages, or 299008 bytes. The page cut in two is
        // prepared again, which leaves its contents as they are.
        ready_ = size_ * sizeof(Row) / pages::kPage * pages::kPage;
      } else {
        // On failure realloc leaves the old block alone, so the result is checked before it
        // replaces data_ and the destructor can still free the rows.
        void *p = std::realloc(data_, bytes);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<Row *>(p);
      }
    }
    bytes_ = bytes;
    // Rounds down: a rest at the end of the block that is too small for a row stays unused.
    capacity_ = bytes / sizeof(Row);
  }

  Row *data_ = nullptr;
  // Rows handed out by extend, whether or not the caller has filled them yet.
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // rows
  std::size_t bytes_ = 0;     // of the block, a whole number of huge pages once mapped
  std::size_t ready_ = 0;     // bytes of the block whose pages are there
  // Tells which of the two kinds of memory data_ points to. It changes once, from heap to pages,
  // and is reset when the rows are handed over.
  bool mapped_ = false;
};

/* ------------------------------------------------------------- the header */

using HeaderPtr = std::shared_ptr<vexo::Header>;

// Walks the table up to its closing entry with a null name and returns the first match. For an id
// not in the table the result is null, which the detector property turns into None.
const char *detector_name(int id) {
  for (const vexo_idtable_t *t = vexo_detector_idtable; t->name; ++t)
    if (t->id == id) return t->name;
  return nullptr;
}

// The span points into the header's own list. It must not be used after the header is gone, nor
// after add_definition, which passes the address of the list pointer on and so may have the list
// replaced.
std::span<const array_hdef_t> defs_of(const vexo::Header &h, const std::string &kind) {
  if (kind == "trigger") return h.trigger_defs();
  if (kind == "fit") return h.fit_defs();
  if (kind == "user") return h.user_defs();
  if (kind == "status") return h.status_defs();
  if (kind == "mcinfo") return h.mcinfo_defs();
  throw py::value_error("unknown kind of definition '" + kind + "' (trigger, fit, user, status, mcinfo)");
}

// The dict is keyed by tag, so of two definitions with the same tag the later one remains.
py::dict definitions(const vexo::Header &h, const std::string &kind) {
  py::dict out;
  for (const array_hdef_t &d : defs_of(h, kind)) {
    py::list words, pars;
    // The count comes from the record, so it is also held against the size of the table before it
    // serves as an index.
    for (int i = 0; i < d.nwords && i < VEXO_MAXDEF; ++i) words.append(py::str(d.words[i]));
    for (int i = 0; i < d.npars && i < VEXO_MAXDEF; ++i) pars.append(py::str(d.pars[i]));
    py::dict one;
    one["id"] = d.id;
    one["words"] = words;
    one["pars"] = pars;
    out[py::str(d.tag)] = one;
  }
  return out;
}

// A copy, so that the array stays valid when the header changes or goes and writing to it does not
// change the header. Counts outside 0 to VEXO_MAXCHANNEL are brought into that range before
// anything is read.
template <class T>
py::array_t<T> channel_table(const T *table, int nch) {
  const int n = nch < 0 ? 0 : (nch > VEXO_MAXCHANNEL ? VEXO_MAXCHANNEL : nch);
  py::array_t<T> a(n);
  if (n) std::memcpy(a.mutable_data(), table, static_cast<std::size_t>(n) * sizeof(T));
  return a;
}

void add_definition(vexo::Header &h, const std::string &kind, const std::string &tag,
                    const std::vector<std::string> &words, const std::vector<std::string> &pars, int id) {
  // The size must stay below VEXO_MAXTAG to leave a byte for the closing zero.
  if (tag.empty() || tag.size() >= VEXO_MAXTAG) throw py::value_error("a definition's tag has 1 to 63 characters");
  if (words.size() > VEXO_MAXDEF || pars.size() > VEXO_MAXDEF)
    throw py::value_error("a definition has at most 1000 words and 1000 parameters");
  for (const auto *list : {&words, &pars})
    for (const auto &w : *list)
      if (w.empty() || w.size() >= VEXO_MAXTAG || w.find_first_of(" \t\n") != std::string::npos)
        throw py::value_error("words and parameters are single words of 1 to 63 characters: '" + w + "'");
  // Besides finding duplicates, this call rejects an unknown kind before anything changes. The
  // choice of the slot below relies on it: what is none of the four kinds tested there must be
  // mcinfo.
  for (const array_hdef_t &d : defs_of(h, kind))
    if (tag == d.tag) throw py::value_error("the header already defines " + kind + " '" + tag + "'");
  // On the heap because the record is large: 1000 words and 1000 parameters of 64 bytes take
  // 128000 bytes. It also starts as zeros, which matters for the longest texts: strncpy of 63
  // characters into 64 bytes writes no closing zero itself.
  auto def = std::make_unique<array_hdef_t>();
  vexo_init_array_hdef(def.get());
  std::strncpy(def->tag, tag.c_str(), VEXO_MAXTAG - 1);
  def->nwords = static_cast<int>(words.size());
  def->npars = static_cast<int>(pars.size());
  for (std::size_t i = 0; i < words.size(); ++i) std::strncpy(def->words[i], words[i].c_str(), VEXO_MAXTAG - 1);
  for (std::size_t i = 0; i < pars.size(); ++i) std::strncpy(def->pars[i], pars[i].c_str(), VEXO_MAXTAG - 1);
  array *ar = h.get();
  // Adding a definition changes both the list pointer and its count, so the addresses of the two
  // are carried together.
  struct Slot {
    array_hdef_t **list;
    int *count;
  };
  Slot s = kind == "trigger" ? Slot{&ar->def_trig, &ar->n_trigger}
           : kind == "fit"   ? Slot{&ar->def_fit, &ar->n_fit}
           : kind == "user"  ? Slot{&ar->def_user, &ar->n_user}
           : kind == "status" ? Slot{&ar->def_stat, &ar->n_stat}
                              : Slot{&ar->def_mcinfo, &ar->n_mcinfo};
  // A negative id asks the library for one not used in this list; an id of 0 or more is taken as
  // given.
  def->id = id >= 0 ? id : vexo_unique_hdef_id(*s.list, *s.count);
  if (vexo_add_array_hdef(s.list, s.count, def.get(), *s.count) != 0)
    throw std::bad_alloc();
}

// Converts any sequence of numbers to a contiguous array of T, so the loops that follow need not
// care about the input's type or strides. Values are forced to T: 2.7 becomes 2 in an integer
// column. A negative n accepts any length.
template <class T>
py::array_t<T, py::array::c_style | py::array::forcecast> column(const py::object &o, const char *name, py::ssize_t n) {
  // ensure returns an empty object instead of throwing when the conversion fails, which allows an
  // error message that names the column.
  auto a = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(o);
  if (!a) throw py::type_error(std::string("'") + name + "' must be an array of numbers");
  if (a.ndim() != 1) throw py::value_error(std::string("'") + name + "' must be one-dimensional");
  if (n >= 0 && a.shape(0) != n)
    throw py::value_error(std::string("'") + name + "' has " + std::to_string(a.shape(0)) + " values, not " +
                          std::to_string(n));
  return a;
}

void set_geometry(vexo::Header &h, const py::object &positions, const py::object &orientations,
                  const py::object &strings, const py::object &types) {
  auto pos = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(positions);
  if (!pos) throw py::type_error("positions must be an array of numbers");
  if (pos.ndim() != 2 || pos.shape(1) != 3) throw py::value_error("positions must have the shape (channels, 3)");
  const py::ssize_t n = pos.shape(0);
  // The tables of the header have a fixed size, so this check has to come before the first store.
  if (n > VEXO_MAXCHANNEL) throw py::value_error("a header holds at most 16384 channels");
  array *ar = h.get();
  // Access without bounds checks. The shape was verified above, and i stays below n.
  auto p = pos.unchecked<2>();
  ar->nch = static_cast<int>(n);
  int nstr = 0;
  for (py::ssize_t i = 0; i < n; ++i) {
    ar->x[i] = p(i, 0);
    ar->y[i] = p(i, 1);
    ar->z[i] = p(i, 2);
  }
  // None leaves the values already in the header untouched, here and for the strings and types.
  if (!orientations.is_none()) {
    auto c = column<float>(orientations, "orientations", n);
    for (py::ssize_t i = 0; i < n; ++i) ar->costh[i] = c.at(i);
  }
  if (!strings.is_none()) {
    auto s = column<int>(strings, "strings", n);
    for (py::ssize_t i = 0; i < n; ++i) {
      if (s.at(i) < 0) throw py::value_error("string numbers are 1 or more (0: not known)");
      ar->str[i] = s.at(i);
      // Keeps the highest string number, not the number of different ones: strings 1, 1, 3 give an
      // nstr of 3. Channels with string 0 do not raise it.
      nstr = std::max(nstr, s.at(i));
    }
    ar->nstr = nstr;
  }
  if (!types.is_none()) {
    auto t = column<int>(types, "types", n);
    for (py::ssize_t i = 0; i < n; ++i) ar->type[i] = t.at(i);
  }
  // Read back by the has_geometry property.
  ar->is_calib.geo = 1;
}

/* -------------------------------------------------------------- the event */

// The record of an event read last but one, kept for the next read of the
// same file: the reader refills its lists in the blocks they already have,
// where a fresh record takes every list from malloc again. In a loop over a
// file the previous event is let go just after the next one is read, so one
// kept record serves the whole loop.
class SpareEvent {
 public:
  // Moves from ev only when the place is free. Otherwise ev keeps its record, and its own
  // destructor releases it.
  void give(vexo::Event &&ev) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!held_) {
      spare_ = std::move(ev);
      held_ = true;
    }
  }
  // With nothing kept, ev stays the fresh event it was. A kept record still holds the contents of
  // the event that gave it up until the next read fills it.
  void take(vexo::Event &ev) {
    std::lock_guard<std::mutex> guard(lock_);
    if (held_) {
      ev = std::move(spare_);
      held_ = false;
    }
  }

 private:
  std::mutex lock_;
  vexo::Event spare_;
  // A separate flag, because a moved-from event does not tell whether it was kept.
  bool held_ = false;
};

struct PyEvent {
  vexo::Event ev;
  HeaderPtr header;                   // names of the blocks' definitions; may be null
  std::shared_ptr<SpareEvent> spare;  // of the file it was read from; null for events built here

  PyEvent() = default;
  PyEvent(const PyEvent &) = delete;
  PyEvent &operator=(const PyEvent &) = delete;
  // Runs before the members are destroyed, so ev is still whole. The shared pointer keeps the
  // place for spare records alive even when the file object went first.
  ~PyEvent() {
    if (spare) spare->give(std::move(ev));
  }
};

// The order of the fields is fixed by the code that fills them by index: id is 0, the eleven
// floats are 1 to 11, then nmuon, parent and tag 12 to 14, weight 15 and nuser 16; fits add def
// 17, name 18, nval 19 and values 20. A field inserted here shifts the indices in put_track and
// fits_array.
Layout track_layout(bool fit, std::size_t nvalues) {
  Layout l;
  for (const char *n : {"id"}) l.i4(n);
  for (const char *n : {"e", "x", "y", "z", "t", "costh", "phi", "px", "py", "pz", "length"}) l.f4(n);
  for (const char *n : {"nmuon", "parent", "tag"}) l.i4(n);
  l.f4("weight");
  l.i4("nuser");
  if (fit) {
    l.i4("def");
    l.text("name");
    l.i4("nval");
    l.f4s("values", nvalues);
  }
  return l;
}

// Uses the id as a position in the list of definitions. Without a header, for a negative id and
// for one past the end the name is empty. The text belongs to the header and must be copied before
// the header goes.
const char *def_tag(const HeaderPtr &h, const std::string &kind, int id) {
  if (!h || id < 0) return "";
  auto defs = defs_of(*h, kind);
  return static_cast<std::size_t>(id) < defs.size() ? defs[id].tag : "";
}

// The width of the values column, common to all rows of the table. Starting at 1 keeps the column
// from having no width when there are no blocks or no values.
std::size_t max_values(std::span<const mevt_special_t> blocks) {
  std::size_t k = 1;
  for (const auto &b : blocks) k = std::max(k, vexo::Event::values(b).size());
  return k;
}

// Fills the row's k values and pads with NaN: a block of 3 values in a table of width 5 gets 2
// NaN. The nval column tells how many are real, since a stored value could itself be NaN.
void put_values(char *row, std::size_t off, std::size_t k, const mevt_special_t &b) {
  auto v = vexo::Event::values(b);
  for (std::size_t i = 0; i < k; ++i)
    put(row, off + 4 * i, i < v.size() ? v[i] : std::numeric_limits<float>::quiet_NaN());
}

// The types of the members must be 4 bytes wide, because put writes as many bytes as its argument
// has. The floats are gathered in the order in which track_layout names them.
void put_track(const Layout &l, char *row, const mtrack &t) {
  const float fs[] = {t.e, t.x, t.y, t.z, t.t, t.costh, t.phi, t.px, t.py, t.pz, t.length};
  put(row, l.fields[0].offset, t.id);
  for (std::size_t i = 0; i < 11; ++i) put(row, l.fields[1 + i].offset, fs[i]);
  put(row, l.fields[12].offset, t.nmuon);
  put(row, l.fields[13].offset, t.parent);
  put(row, l.fields[14].offset, t.tag);
  put(row, l.fields[15].offset, t.weight);
  put(row, l.fields[16].offset, t.nuser);
}

// The array holds copies, so it remains usable after the event is changed or its record is reused
// for the next read.
py::array tracks_array(std::span<const mtrack> tracks) {
  const Layout l = track_layout(false, 0);
  py::array a = make_rows(l.dtype(), tracks.size());
  char *base = static_cast<char *>(a.mutable_data());
  for (std::size_t i = 0; i < tracks.size(); ++i) put_track(l, base + i * l.itemsize, tracks[i]);
  return a;
}

py::array fits_array(const PyEvent &pe) {
  auto fits = pe.ev.fits();
  auto res = pe.ev.fit_results();
  const std::size_t k = max_values(res);
  const Layout l = track_layout(true, k);
  py::array a = make_rows(l.dtype(), fits.size());
  char *base = static_cast<char *>(a.mutable_data());
  for (std::size_t i = 0; i < fits.size(); ++i) {
    char *row = base + i * l.itemsize;
    put_track(l, row, fits[i]);
    // The results run parallel to the fits by position and may be fewer. A fit without a result
    // gets def -1, an empty name and nval 0, and its values stay at the zeros of make_rows.
    const int def = i < res.size() ? res[i].id : -1;
    put(row, l.fields[17].offset, def);
    put_text(row, l.fields[18].offset, def_tag(pe.header, "fit", def));
    put(row, l.fields[19].offset, i < res.size() ? static_cast<int>(vexo::Event::values(res[i]).size()) : 0);
    if (i < res.size()) put_values(row, l.fields[20].offset, k, res[i]);
  }
  return a;
}

py::array blocks_array(const PyEvent &pe, std::span<const mevt_special_t> blocks, const std::string &kind) {
  // The width depends on the longest block of this event, so tables of different events may have
  // different layouts.
  const std::size_t k = max_values(blocks);
  Layout l;
  const auto o_def = l.i4("def");
  const auto o_name = l.text("name");
  const auto o_nval = l.i4("nval");
  const auto o_val = l.f4s("values", k);
  py::array a = make_rows(l.dtype(), blocks.size());
  char *base = static_cast<char *>(a.mutable_data());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    char *row = base + i * l.itemsize;
    put(row, o_def, blocks[i].id);
    put_text(row, o_name, def_tag(pe.header, kind, blocks[i].id));
    put(row, o_nval, static_cast<int>(vexo::Event::values(blocks[i]).size()));
    put_values(row, o_val, k, blocks[i]);
  }
  return a;
}

// Each block as {word: value}, named by its definition.
py::list named_blocks(const PyEvent &pe, std::span<const mevt_special_t> blocks, const std::string &kind) {
  py::list out;
  // Stays empty without a header; the blocks are then still listed, with an empty name and with
  // positions as keys.
  std::span<const array_hdef_t> defs;
  if (pe.header) defs = defs_of(*pe.header, kind);
  for (const auto &b : blocks) {
    const array_hdef_t *d = b.id >= 0 && static_cast<std::size_t>(b.id) < defs.size() ? &defs[b.id] : nullptr;
    py::dict values;
    auto v = vexo::Event::values(b);
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Values beyond the words of the definition are keyed by their position. With the words a
      // and b, a block of three values gives the keys 'a', 'b' and 2.
      if (d && static_cast<int>(i) < d->nwords)
        values[py::str(d->words[i])] = v[i];
      else
        values[py::int_(i)] = v[i];
    }
    // A list of pairs rather than a dict, so that several blocks of one definition are all kept.
    out.append(py::make_tuple(d ? py::str(d->tag) : py::str(""), values));
  }
  return out;
}

py::array hits_array(const mevt &e) {
  // Built on the first call and reused, since this runs once per event. It is held by a pointer
  // because the destructor of a static object would run at process exit, when the interpreter may
  // already be gone.
  static const py::dtype *dt = nullptr;
  if (!dt) {
    // Without the event column: an event's own hits.
    Layout l;
    // Starts at 1 to leave out the event column, so the offsets begin at 0 and the item size is
    // 48, the size of HitFields.
    for (std::size_t i = 1; i < std::size(kHitNames); ++i) l.add(kHitNames[i], kHitFormats[i], 4);
    dt = new py::dtype(l.dtype());  // kept for the life of the process
  }
  const std::size_t n = e.nhits > 0 ? static_cast<std::size_t>(e.nhits) : 0;
  // Made by numpy itself: one of these per event, and the binding's general
  // constructor (shape and strides as vectors) costs as much as the rows.
  auto &api = py::detail::npy_api::get();
  const Py_intptr_t dims[1] = {static_cast<Py_intptr_t>(n)};
  // numpy takes over one reference to the layout with each call, so one is added first; otherwise
  // the shared layout would be freed after some calls. The memory is not cleared, which is fine as
  // fill_hit writes every byte of each row.
  auto a = py::reinterpret_steal<py::array>(
      api.PyArray_NewFromDescr_(api.PyArray_Type_, dt->inc_ref().ptr(), 1, dims, nullptr, nullptr, 0, nullptr));
  if (!a) throw py::error_already_set();
  auto *rows = static_cast<HitFields *>(a.mutable_data());
  for (std::size_t i = 0; i < n; ++i) fill_hit(rows[i], e.h[i]);
  return a;
}

py::array waveforms_array(const mevt &e) {
  Layout l;
  const auto o_id = l.i4("id"), o_om = l.i4("om"), o_ch = l.i4("ch"), o_pa = l.i4("pa"), o_n = l.i4("ndigi");
  const auto o_ts = l.f4("t_start"), o_tb = l.f4("t_bin"), o_bl = l.f4("baseline");
  // Eight fields of 4 bytes come before, so the reference lies at offset 32, and a row takes 40
  // bytes where pointers have 8.
  const auto o_s = l.obj("samples");
  const std::size_t n = e.nwf > 0 ? static_cast<std::size_t>(e.nwf) : 0;
  py::array a = make_rows(l.dtype(), n);  // object slots start as NULL
  char *base = static_cast<char *>(a.mutable_data());
  for (std::size_t i = 0; i < n; ++i) {
    const waveform &w = e.wf[i];
    char *row = base + i * l.itemsize;
    put(row, o_id, w.id);
    put(row, o_om, w.om);
    put(row, o_ch, w.ch);
    put(row, o_pa, w.pa);
    put(row, o_n, w.ndigi);
    put(row, o_ts, w.t_start);
    put(row, o_tb, w.t_bin);
    put(row, o_bl, w.baseline);
    auto s = vexo::Event::samples(w);
    // The samples are copied into an array of their own, so they do not depend on the event's
    // memory.
    py::array_t<float> samples(static_cast<py::ssize_t>(s.size()));
    if (!s.empty()) std::memcpy(samples.mutable_data(), s.data(), s.size() * sizeof(float));
    // release gives up the reference without dropping it, so the slot owns it and numpy drops it
    // together with the array. If a later row throws, the slots not reached are still NULL, which
    // numpy accepts when it frees the array.
    PyObject *obj = samples.release().ptr();
    std::memcpy(row + o_s, &obj, sizeof obj);
  }
  return a;
}

py::array uses_array(const mevt &e) {
  Layout l;
  // Four characters of 4 bytes each. "trig" fills the field completely and needs no closing zero,
  // because numpy knows the width; "fit" leaves the last character zero.
  const auto o_kind = l.add("kind", "<U4", 16);
  const auto o_hit = l.i4("hitid");
  const auto o_use = l.i4("useid");
  // A negative count is taken as 0, so that it cannot turn into a huge unsigned size.
  const std::size_t nf = e.nfit_uses > 0 ? e.nfit_uses : 0, nt = e.ntrig_uses > 0 ? e.ntrig_uses : 0;
  py::array a = make_rows(l.dtype(), nf + nt);
  char *base = static_cast<char *>(a.mutable_data());
  auto fill = [&](char *row, const char *kind, const mevt_uses_t &u) {
    std::uint32_t k[4] = {};
    for (int i = 0; i < 4 && kind[i]; ++i) k[i] = static_cast<unsigned char>(kind[i]);
    std::memcpy(row + o_kind, k, sizeof k);
    put(row, o_hit, u.hitid);
    put(row, o_use, u.useid);
  };
  for (std::size_t i = 0; i < nf; ++i) fill(base + i * l.itemsize, "fit", e.fit_uses[i]);
  // The trigger pairs follow all the fit pairs, hence the shift by nf rows.
  for (std::size_t i = 0; i < nt; ++i) fill(base + (nf + i) * l.itemsize, "trig", e.trig_uses[i]);
  return a;
}

/* --------------------------------------------------- events built in Python */

template <class T, class Item>
void fill_column(const py::dict &cols, const char *name, std::vector<Item> &items, T Item::*field,
                 py::ssize_t n) {
  // A column that was not given leaves the members at the values the library's init function set.
  // The type of the member chooses the conversion, so a float member reads its column as floats.
  if (!cols.contains(name)) return;
  auto a = column<T>(cols[name], name, n);
  for (py::ssize_t i = 0; i < n; ++i) items[i].*field = a.at(i);
}

// Finds the common length of the columns, with -1 standing for none seen yet. An empty dict gives
// 0 rows, which empties the list of the event.
py::ssize_t rows_of(const py::dict &cols, const char *what) {
  py::ssize_t n = -1;
  for (auto item : cols) {
    auto a = py::array::ensure(item.second);
    if (!a || a.ndim() < 1) throw py::type_error(std::string(what) + ": every column must be an array");
    if (n >= 0 && a.shape(0) != n) throw py::value_error(std::string(what) + ": columns of different lengths");
    n = a.shape(0);
  }
  return n < 0 ? 0 : n;
}

// Uses malloc because the lists of a record are released with free. Zero elements give a null
// pointer, matching a count of 0; the memory is not set.
template <class T>
T *c_block(std::size_t n) {
  if (n == 0) return nullptr;
  T *p = static_cast<T *>(std::malloc(n * sizeof(T)));
  if (!p) throw std::bad_alloc();
  return p;
}

// Rejects names outside the list, so that a misspelt column raises an error instead of being
// passed over in silence.
void check_known(const py::dict &cols, std::initializer_list<const char *> known, const char *what) {
  for (auto item : cols) {
    const std::string k = py::str(item.first);
    bool ok = false;
    for (const char *n : known) ok = ok || k == n;
    if (!ok) throw py::value_error(std::string(what) + ": unknown column '" + k + "'");
  }
}

void set_hits(PyEvent &pe, const py::dict &cols) {
  // The names event and nuser are accepted but not stored, so the columns of a table that was read
  // can be handed back as they are.
  check_known(cols, {"event", "ch", "str", "t", "amp", "tot", "mt", "ma", "id", "weight", "n_tdc_edges", "tdc_flag",
                     "nuser"},
              "hits");
  const py::ssize_t n = rows_of(cols, "hits");
  if (n > std::numeric_limits<int>::max()) throw py::value_error("hits: too many");
  // The hits are built aside and put into the event at the very end: an error in a column or a
  // channel leaves the event's old hits in place.
  std::vector<mhit> hs(static_cast<std::size_t>(n));
  for (auto &h : hs) vexo_init_mhit(&h);
  fill_column(cols, "ch", hs, &mhit::ch, n);
  fill_column(cols, "str", hs, &mhit::str, n);
  fill_column(cols, "t", hs, &mhit::t, n);
  fill_column(cols, "amp", hs, &mhit::amp, n);
  fill_column(cols, "tot", hs, &mhit::tot, n);
  fill_column(cols, "mt", hs, &mhit::mt, n);
  fill_column(cols, "ma", hs, &mhit::ma, n);
  fill_column(cols, "id", hs, &mhit::id, n);
  fill_column(cols, "weight", hs, &mhit::weight, n);
  for (const char *f : {"n_tdc_edges", "tdc_flag"}) {
    if (!cols.contains(f)) continue;
    auto a = column<int>(cols[f], f, n);
    // These two lie in a nested record that fill_column cannot address with a member pointer. The
    // first letter of the name tells them apart.
    for (py::ssize_t i = 0; i < n; ++i) (f[0] == 'n' ? hs[i].hstat.n_tdc_edges : hs[i].hstat.tdc_flag) = a.at(i);
  }
  for (py::ssize_t i = 0; i < n; ++i) {
    if (hs[i].ch < 0 || hs[i].ch >= VEXO_MAXCHANNEL)
      throw py::value_error("hits: channel " + std::to_string(hs[i].ch) + " outside 0 to 16383");
    // Without an id column the hits are numbered 0 to n - 1 in the order given.
    if (!cols.contains("id")) hs[i].id = static_cast<int>(i);
  }
  mevt *e = pe.ev.get();
  // Allocated before the old hits are freed, as this is the last step that can fail with the event
  // still unchanged.
  mhit *block = c_block<mhit>(hs.size());
  if (!hs.empty()) std::memcpy(block, hs.data(), hs.size() * sizeof(mhit));
  // Each hit's own memory has to go first, because the list itself holds the pointers to it.
  for (int i = 0; i < e->nhits; ++i) vexo_free_mhit(&e->h[i]);
  std::free(e->h);
  e->h = block;
  e->nhits = static_cast<int>(n);
  // Both counts are taken from the hits, so they must be renewed after the new list is in place.
  e->nch = vexo_count_nch(e);
  e->nstr = vexo_count_nstr(e);
  // The new hits come in the caller's order. Functions such as vexo_is_coinc skip their sorting
  // when sort_status says that the hits are in channel order, so an old status would make them
  // work on unsorted hits.
  e->sort_status = VEXO_NO_SORT;
}

void set_tracks(PyEvent &pe, const py::dict &cols) {
  check_known(cols, {"id", "e", "x", "y", "z", "t", "costh", "phi", "px", "py", "pz", "length", "nmuon", "parent",
                     "tag", "weight", "nuser"},
              "tracks");
  const py::ssize_t n = rows_of(cols, "tracks");
  if (n > std::numeric_limits<int>::max()) throw py::value_error("tracks: too many");
  // Built aside as in set_hits, so that a bad column leaves the event's tracks untouched.
  std::vector<mtrack> ts(static_cast<std::size_t>(n));
  for (auto &t : ts) vexo_init_mtrack(&t);
  fill_column(cols, "id", ts, &mtrack::id, n);
  fill_column(cols, "e", ts, &mtrack::e, n);
  fill_column(cols, "x", ts, &mtrack::x, n);
  fill_column(cols, "y", ts, &mtrack::y, n);
  fill_column(cols, "z", ts, &mtrack::z, n);
  fill_column(cols, "t", ts, &mtrack::t, n);
  fill_column(cols, "costh", ts, &mtrack::costh, n);
  fill_column(cols, "phi", ts, &mtrack::phi, n);
  fill_column(cols, "length", ts, &mtrack::length, n);
  fill_column(cols, "nmuon", ts, &mtrack::nmuon, n);
  fill_column(cols, "parent", ts, &mtrack::parent, n);
  fill_column(cols, "tag", ts, &mtrack::tag, n);
  fill_column(cols, "weight", ts, &mtrack::weight, n);
  // One of px, py and pz is enough to take the direction from the cosines, even when costh and phi
  // are given as well.
  const bool cosines = cols.contains("px") || cols.contains("py") || cols.contains("pz");
  if (cosines) {
    fill_column(cols, "px", ts, &mtrack::px, n);
    fill_column(cols, "py", ts, &mtrack::py, n);
    fill_column(cols, "pz", ts, &mtrack::pz, n);
  }
  for (py::ssize_t i = 0; i < n; ++i) {
    // One direction in two spellings: keep them in step from the one given.
    if (cosines)
      vexo_tauinv_tr(&ts[i]);
    else
      vexo_tau_tr(&ts[i]);
    // Tags start at 1, not 0, because hits name their track by its tag and vexo_remove_groups
    // takes an mt of 0 or below as noise.
    if (!cols.contains("tag")) ts[i].tag = static_cast<int>(i) + 1;
  }
  mevt *e = pe.ev.get();
  mtrack *block = c_block<mtrack>(ts.size());
  if (!ts.empty()) std::memcpy(block, ts.data(), ts.size() * sizeof(mtrack));
  for (int i = 0; i < e->ntrack; ++i) vexo_free_mtrack(&e->gen[i]);
  std::free(e->gen);
  e->gen = block;
  e->ntrack = static_cast<int>(n);
}

/* ----------------------------------------------------------------- files */

int format_code(const py::object &format, bool reading, bool *guess) {
  *guess = false;
  // For reading, None stands for a first try with F2000; `guess` tells the PyFile constructor that
  // it may try morvel after that. Writing has nothing to guess from, so None is an error there.
  if (format.is_none()) {
    if (!reading) throw py::value_error("writing needs a format: 'f2000', 'halvek', 'qel' or 'morvel'");
    *guess = true;
    return VEXO_FORMAT_F2000;
  }
  if (!py::isinstance<py::str>(format)) throw py::type_error("format must be a text such as 'f2000', or None");
  const std::string f = py::str(format);
  if (f == "f2000") return VEXO_FORMAT_F2000;
  if (f == "halvek") return VEXO_FORMAT_HALVEK;
  if (f == "qel") return VEXO_FORMAT_QEL;
  if (f == "morvel") return VEXO_FORMAT_MORVEL;
  throw py::value_error("unknown format '" + f + "': 'f2000', 'halvek', 'qel' or 'morvel'");
}

// Gives the same names that format_code accepts, so the format of one file can be passed on when
// another is opened.
const char *short_format(int code) {
  switch (code) {
    case VEXO_FORMAT_F2000: return "f2000";
    case VEXO_FORMAT_HALVEK: return "halvek";
    case VEXO_FORMAT_QEL: return "qel";
    case VEXO_FORMAT_MORVEL: return "morvel";
    default: return "unknown";
  }
}

// Handles of F2000 and morvel files share nothing and are read in parallel
// threads; the halvek and qel readers (and opening, which reads the header
// of any format) keep process-wide state and take this lock.
std::mutex g_shared_readers;

bool reads_in_parallel(const vexo::File &f) {
  const auto fmt = f.format();
  return fmt == vexo::Format::f2000 || fmt == vexo::Format::morvel;
}

// Holds the shared lock for the reads of a handle that needs it.
struct ReadGuard {
  std::unique_lock<std::mutex> lock;
  // A lock made without a mutex holds nothing, so handles that read in parallel pass through. Code
  // that needs both locks takes the file's own lock first and this one second; keeping that order
  // prevents two threads from waiting for each other.
  explicit ReadGuard(const vexo::File &f) {
    if (!reads_in_parallel(f)) lock = std::unique_lock<std::mutex>(g_shared_readers);
  }
};

struct PyFile {
  std::unique_ptr<vexo::File> file;
  HeaderPtr header;  // shared with the events read
  std::mutex lock;   // one handle is never used by two threads at once
  bool writing = false;
  // Shared with each event read from the file, because events can outlive it.
  std::shared_ptr<SpareEvent> spare = std::make_shared<SpareEvent>();

  PyFile(const std::string &path, const std::string &mode, const py::object &format) {
    if (mode != "r" && mode != "w") throw py::value_error("mode must be 'r' or 'w', not '" + mode + "'");
    writing = mode == "w";
    bool guess = false;
    // Looks at Python objects and therefore has to come before the interpreter lock is released.
    const int code = format_code(format, !writing, &guess);
    const auto m = writing ? vexo::File::Mode::write : vexo::File::Mode::read;
    // Released before waiting for the shared lock, so that other Python threads can run meanwhile.
    // Being declared first it is destroyed last: the mutex is free again before this thread waits
    // for the interpreter.
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> shared(g_shared_readers);
    try {
      file = std::make_unique<vexo::File>(path, m, static_cast<vexo::Format>(code));
    } catch (const vexo::OpenError &e) {
      // An unrecognised local file may still be binary.
      if (!(guess && e.code() == VEXO_UNKNOWN_FORMAT)) throw;
      // Reached only when no format was given and the first try did not recognise the file. Other
      // failures, such as a file that cannot be opened, have already been passed on.
      try {
        file = std::make_unique<vexo::File>(path, m, vexo::Format::morvel);
      } catch (const vexo::Error &) {
        // Throws the first error, which is the outer e: the inner handler names none of its own.
        throw e;  // not binary either: the text was unknown
      }
    }
    // A header object of the package's own, shared by reference count with the events, so it stays
    // available after the file is closed.
    header = std::make_shared<vexo::Header>(file->header());
  }

  // Also called with the interpreter lock released. That works because value_error is a plain C++
  // exception and becomes a Python error only later, when the lock is held again.
  vexo::File &open_file() {
    if (!file || !file->is_open()) throw py::value_error("I/O operation on a closed file");
    return *file;
  }
};

std::vector<std::string> trigger_names(const PyEvent &pe) {
  std::vector<std::string> names;
  if (!pe.header) return names;
  auto defs = pe.header->trigger_defs();
  const unsigned mask = pe.ev->trigger;
  // Bit i of the mask belongs to the definition at position i: a mask of 5 gives the names at
  // positions 0 and 2. The bound of 32 keeps the shift within the width of the mask.
  for (std::size_t i = 0; i < defs.size() && i < 32; ++i)
    if (mask & (1u << i)) names.emplace_back(defs[i].tag);
  return names;
}

// The columnar read of up to max_events events (all when negative).
py::tuple read_chunk(PyFile &pf, long max_events, bool want_hits, bool want_events) {
  // Made once and never freed, while the interpreter lock is still held.
  static const py::dtype *hit_dt = new py::dtype(packed_dtype(kHitNames, kHitFormats));
  static const py::dtype *event_dt = new py::dtype(packed_dtype(kEventNames, kEventFormats));
  // Declared outside the block below, since the arrays can be made only after the interpreter lock
  // is back. If a read throws, these two free the rows gathered so far.
  RowBuffer<HitRow> hits;
  RowBuffer<EventRow> events;
  {
    py::gil_scoped_release nogil;
    // The file's lock is held for the whole chunk, so reads from two threads do not mix their
    // events. Whether the file is open is tested after this, which also catches a close that came
    // in while waiting.
    std::lock_guard<std::mutex> guard(pf.lock);
    vexo::File &f = pf.open_file();
    ReadGuard shared(f);
    // One event serves all reads of the chunk, so its lists can be refilled instead of being
    // allocated for each event.
    vexo::Event ev;
    // A negative limit never ends the loop, which then runs to the end of the file; a limit of 0
    // reads nothing.
    for (long n = 0; max_events < 0 || n < max_events; ++n) {
      if (!f.read(ev)) break;
      const mevt &e = *ev.get();
      if (want_events) fill_event(*events.extend(1), e);
      if (want_hits && e.nhits > 0) {
        HitRow *r = hits.extend(static_cast<std::size_t>(e.nhits));
        for (int i = 0; i < e.nhits; ++i) {
          // The one field that is not part of the hit record. Together with fill_hit it sets all
          // 52 bytes of the row, as extend requires.
          r[i].event = e.enr;
          fill_hit(r[i].h, e.h[i]);
        }
      }
    }
  }
  return py::make_tuple(want_events ? py::object(events.to_array(*event_dt)) : py::none(),
                        want_hits ? py::object(hits.to_array(*hit_dt)) : py::none());
}

// The interpreter's lock let go for a read, as the binding's own guard does
// without looking up the binding's state on each of the many calls.
struct NoGil {
  // Releases the lock as part of construction and keeps the thread state for the destructor, which
  // takes the lock back also when an exception passes through. Both have to happen on the same
  // thread.
  PyThreadState *state = PyEval_SaveThread();
  NoGil() = default;
  NoGil(const NoGil &) = delete;
  NoGil &operator=(const NoGil &) = delete;
  ~NoGil() { PyEval_RestoreThread(state); }
};

// The next event of a file, or None at its end.
py::object read_event(PyFile &f) {
  auto pe = std::make_unique<PyEvent>();
  pe->header = f.header;
  pe->spare = f.spare;
  // Takes the kept record before the read. If the read throws or finds the end of the file, the
  // destructor of pe puts the record back.
  f.spare->take(pe->ev);
  bool got;
  {
    // The locks below are declared later and so are released earlier than this one ends. The
    // thread therefore never waits for the interpreter while it holds the file, which would block
    // a thread that holds the interpreter and waits for the file.
    NoGil nogil;
    std::lock_guard<std::mutex> guard(f.lock);
    vexo::File &file = f.open_file();
    ReadGuard shared(file);
    got = file.read(pe->ev);
  }
  if (!got) return py::none();
  // Hands the event over to Python, which destroys it with its last reference; at that point its
  // record returns to the file.
  return py::cast(std::move(pe));
}

/* ------------------------------------------------- the calls of a loop */

// A loop over a file makes two calls per event, File.read and Event._hits.
// They are plain methods of the interpreter: the binding's general calls
// (argument conversion, overloads) cost as much as making the hits array.

// The object behind self, or null with TypeError set.
template <class T>
T *object_of(PyObject *self) {
  // Reads the binding's own instance record. The cast holds because the interpreter checks, before
  // it calls such a method, that self is of the class or of a subclass.
  auto *inst = reinterpret_cast<py::detail::instance *>(self);
  auto vh = inst->get_value_and_holder(nullptr, false);
  // A Python subclass whose __init__ does not call the base's gives an instance without a C++
  // object behind it. Using its pointer would crash, so it becomes a TypeError.
  if (!vh.inst || !vh.holder_constructed() || !vh.value_ptr()) {
    PyErr_SetString(PyExc_TypeError, "the object was not initialised (its __init__ was not called)");
    return nullptr;
  }
  return vh.template value_ptr<T>();
}

// The exception in flight as a Python error, as the binding translates it.
PyObject *raise_current() {
  // Must be called inside a catch block, since the bare throw repeats the exception being handled.
  // The order of the handlers matters: OpenError comes before Error and std::exception comes last,
  // because a handler for a base class would take the derived ones too and lose their details.
  try {
    throw;
  } catch (py::error_already_set &e) {
    e.restore();
  } catch (const py::builtin_exception &e) {
    e.set_error();
  } catch (const vexo::OpenError &e) {
    raise_python(e, e.sys_errno(), true);
  } catch (const vexo::Error &e) {
    raise_python(e, 0, false);
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
  } catch (const std::exception &e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  // A null result with the error set is how a method tells the interpreter that it failed.
  return nullptr;
}

// Called directly by the interpreter, which is C and cannot let a C++ exception through, so
// everything is caught here. release hands the new reference to the caller.
PyObject *file_read(PyObject *self, PyObject *) {
  try {
    PyFile *f = object_of<PyFile>(self);
    return f ? read_event(*f).release().ptr() : nullptr;
  } catch (...) {
    return raise_current();
  }
}

PyObject *event_hits(PyObject *self, PyObject *) {
  try {
    const PyEvent *pe = object_of<PyEvent>(self);
    return pe ? hits_array(*pe->ev.get()).release().ptr() : nullptr;
  } catch (...) {
    return raise_current();
  }
}

// Static, because the method objects keep a pointer to these entries for as long as the classes
// exist.
PyMethodDef g_file_read = {"read", file_read, METH_NOARGS, "The next event, or None at the end of the file."};
PyMethodDef g_event_hits = {"_hits", event_hits, METH_NOARGS, "The hits as a structured array."};

void add_method(py::handle cls, PyMethodDef *def) {
  // Makes the same kind of object as a method of a built-in type, with the check of self included.
  // The steal takes over the new reference, or null on failure.
  py::object m = py::reinterpret_steal<py::object>(PyDescr_NewMethod(reinterpret_cast<PyTypeObject *>(cls.ptr()), def));
  if (!m) throw py::error_already_set();
  py::setattr(cls, def->ml_name, m);
}

}  // namespace

PYBIND11_MODULE(_vexo, m) {
  m.doc() = "Compiled core of the vexo package; use the names of the vexo package instead.";

  // Serves the calls that go through the binding; File.read and Event._hits use raise_current
  // instead. Exceptions not named here leave the function again and are left to the binding's
  // other translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const vexo::OpenError &e) {
      raise_python(e, e.sys_errno(), true);
    } catch (const vexo::Error &e) {
      raise_python(e, 0, false);
    }
  });

  m.def("library_version", &vexo_library_version, "Version text of the C library.");
  m.def("explain", &vexo::explain, py::arg("code"), "The library's explanation of a result code.");

  py::class_<vexo::Header, HeaderPtr>(m, "Header", "A detector header.")
      .def(py::init<>())
      .def("copy", [](const vexo::Header &h) { return std::make_shared<vexo::Header>(h); }, "A deep copy.")
      .def_property(
          "detector_id", [](const vexo::Header &h) { return h->id; },
          [](vexo::Header &h, int id) { h->id = id; })
      .def_property_readonly("detector",
                             [](const vexo::Header &h) -> py::object {
                               const char *n = detector_name(h->id);
                               return n ? py::object(py::str(n)) : py::object(py::none());
                             })
      .def_property(
          "run", [](const vexo::Header &h) { return h->nrun; }, [](vexo::Header &h, int r) { h->nrun = r; })
      .def_property_readonly("nch", [](const vexo::Header &h) { return h->nch; })
      .def_property_readonly("nstr", [](const vexo::Header &h) { return h->nstr; })
      .def_property_readonly("has_geometry", [](const vexo::Header &h) { return h->is_calib.geo != 0; })
      .def_property_readonly("longitude", [](const vexo::Header &h) { return h->longitude; })
      .def_property_readonly("latitude", [](const vexo::Header &h) { return h->lattitude; })
      .def_property_readonly("depth", [](const vexo::Header &h) { return h->depth; })
      .def_property_readonly("positions",
                             [](const vexo::Header &h) {
                               // Limited to the size of the header's tables, as in channel_table,
                               // before it is used as an index.
                               const int n = std::clamp(h->nch, 0, VEXO_MAXCHANNEL);
                               py::array_t<float> a({n, 3});
                               auto r = a.mutable_unchecked<2>();
                               for (int i = 0; i < n; ++i) {
                                 r(i, 0) = h->x[i];
                                 r(i, 1) = h->y[i];
                                 r(i, 2) = h->z[i];
                               }
                               return a;
                             })
      .def_property_readonly("orientations", [](const vexo::Header &h) { return channel_table(h->costh, h->nch); })
      .def_property_readonly("strings", [](const vexo::Header &h) { return channel_table(h->str, h->nch); })
      .def_property_readonly("types", [](const vexo::Header &h) { return channel_table(h->type, h->nch); })
      .def_property_readonly("serials", [](const vexo::Header &h) { return channel_table(h->serial, h->nch); })
      .def_property_readonly("thresholds", [](const vexo::Header &h) { return channel_table(h->thresh, h->nch); })
      .def_property_readonly("sensitivities", [](const vexo::Header &h) { return channel_table(h->sensit, h->nch); })
      .def("definitions", &definitions, py::arg("kind"),
           "The definitions of one kind ('trigger', 'fit', 'user', 'status', 'mcinfo') by tag:\n"
           "{tag: {'id': int, 'words': [...], 'pars': [...]}}.")
      .def("add_definition", &add_definition, py::arg("kind"), py::arg("tag"), py::arg("words"),
           py::arg("pars") = std::vector<std::string>{}, py::arg("id") = -1,
           "Add a definition of a trigger, fit, user, status or mcinfo block: its tag, the names of\n"
           "its values (words) and its parameters; id -1 takes the first free one.\n"
           "Raises ValueError for a tag defined already or bad words.")
      .def("set_geometry", &set_geometry, py::arg("positions"), py::arg("orientations") = py::none(),
           py::arg("strings") = py::none(), py::arg("types") = py::none(),
           "Set the modules: positions of shape (n, 3); optional orientation cosines, 1-based string\n"
           "numbers and type codes of n entries. Marks the header as holding geometry.\n"
           "Raises ValueError for bad shapes or more than 16384 channels.");

  py::class_<PyEvent>(m, "Event", "One event.")
      .def(py::init([](HeaderPtr h) {
             // The event has no spare place, so its record is simply freed when the event goes.
             auto pe = std::make_unique<PyEvent>();
             pe->header = std::move(h);
             return pe;
           }),
           py::arg("header") = py::none())
      .def("copy",
           [](const PyEvent &pe) {
             auto c = std::make_unique<PyEvent>();
             // The header is shared with the original, and spare stays null: the record of a copy
             // does not go back to the file.
             c->ev = pe.ev;
             c->header = pe.header;
             return c;
           })
      .def_property_readonly("header", [](const PyEvent &pe) { return pe.header; })
      .def_property(
          "number", [](const PyEvent &pe) { return pe.ev->enr; }, [](PyEvent &pe, int v) { pe.ev->enr = v; })
      .def_property(
          "run", [](const PyEvent &pe) { return pe.ev->nrun; }, [](PyEvent &pe, int v) { pe.ev->nrun = v; })
      .def_property(
          "mjd", [](const PyEvent &pe) { return pe.ev->mjd; }, [](PyEvent &pe, int v) { pe.ev->mjd = v; })
      .def_property(
          "secs", [](const PyEvent &pe) { return pe.ev->secs; },
          [](PyEvent &pe, int v) {
            if (v < 0 || v >= 86400) throw py::value_error("secs is the second of the day, 0 to 86399");
            pe.ev->secs = v;
          })
      .def_property(
          "nsecs", [](const PyEvent &pe) { return pe.ev->nsecs; },
          [](PyEvent &pe, int v) {
            if (v < 0 || v >= 1000000000) throw py::value_error("nsecs is 0 to 999999999");
            pe.ev->nsecs = v;
          })
      .def_property(
          "weight", [](const PyEvent &pe) { return pe.ev->weight; }, [](PyEvent &pe, float v) { pe.ev->weight = v; })
      .def_property_readonly("t_offset", [](const PyEvent &pe) { return pe.ev->t_offset; })
      .def_property_readonly("trigger", [](const PyEvent &pe) { return pe.ev->trigger; })
      .def_property_readonly("trigger_names", &trigger_names)
      .def_property_readonly("nhits", [](const PyEvent &pe) { return pe.ev->nhits; })
      .def_property_readonly("nch", [](const PyEvent &pe) { return pe.ev->nch; })
      .def_property_readonly("nstr", [](const PyEvent &pe) { return pe.ev->nstr; })
      .def_property_readonly("comment",
                             [](const PyEvent &pe) -> py::object {
                               // None tells an event without a comment from one whose comment is
                               // empty.
                               return pe.ev->comment ? py::object(py::str(pe.ev->comment)) : py::object(py::none());
                             })
      .def("_tracks", [](const PyEvent &pe) { return tracks_array(pe.ev.tracks()); })
      .def("_fits", &fits_array)
      .def("_waveforms", [](const PyEvent &pe) { return waveforms_array(*pe.ev.get()); })
      .def("_uses", [](const PyEvent &pe) { return uses_array(*pe.ev.get()); })
      .def("_blocks",
           [](const PyEvent &pe, const std::string &kind) {
             // Here 'fit' is not a kind, because the fit results are returned together with their
             // tracks by _fits; _named below does accept it.
             if (kind == "trigger") return blocks_array(pe, pe.ev.triggers(), kind);
             if (kind == "status") return blocks_array(pe, pe.ev.status(), kind);
             if (kind == "user") return blocks_array(pe, pe.ev.user(), kind);
             if (kind == "mcinfo") return blocks_array(pe, pe.ev.mcinfo(), kind);
             throw py::value_error("unknown kind of block '" + kind + "'");
           })
      .def("_named",
           [](const PyEvent &pe, const std::string &kind) {
             if (kind == "fit") return named_blocks(pe, pe.ev.fit_results(), kind);
             if (kind == "trigger") return named_blocks(pe, pe.ev.triggers(), kind);
             if (kind == "status") return named_blocks(pe, pe.ev.status(), kind);
             if (kind == "user") return named_blocks(pe, pe.ev.user(), kind);
             if (kind == "mcinfo") return named_blocks(pe, pe.ev.mcinfo(), kind);
             throw py::value_error("unknown kind of block '" + kind + "'");
           })
      .def("_set_hits", &set_hits)
      .def("_set_tracks", &set_tracks);

  py::class_<PyFile>(m, "File", "An open event file.")
      .def(py::init<const std::string &, const std::string &, const py::object &>(), py::arg("path"),
           py::arg("mode") = "r", py::arg("format") = py::none())
      .def_property_readonly("format", [](PyFile &f) { return short_format(static_cast<int>(f.open_file().format())); })
      .def_property_readonly("format_name", [](PyFile &f) { return f.open_file().format_name(); })
      .def_property_readonly("version", [](PyFile &f) { return f.open_file().version(); })
      .def_property_readonly("name", [](PyFile &f) { return f.file ? f.file->name() : std::string(); })
      .def_property_readonly("closed", [](PyFile &f) { return !f.file || !f.file->is_open(); })
      .def_property_readonly("header", [](PyFile &f) { return f.header; })
      .def("read_chunk", &read_chunk, py::arg("max_events"), py::arg("hits") = true, py::arg("events") = true)
      .def("write_header",
           [](PyFile &f, const HeaderPtr &h) {
             if (!f.writing) throw py::value_error("file not open for writing");
             if (!h) throw py::type_error("a Header is needed");
             // Taken with the interpreter lock held. This cannot block for good, because the
             // reading functions let go of the file before they ask for the interpreter again, and
             // that order has to be kept.
             std::lock_guard<std::mutex> guard(f.lock);
             f.open_file().write(*h);
             // A copy, so that later changes to the caller's header do not show in the header the
             // file reports as written.
             f.header = std::make_shared<vexo::Header>(*h);
           })
      .def("write",
           [](PyFile &f, const PyEvent &pe) {
             if (!f.writing) throw py::value_error("file not open for writing");
             std::lock_guard<std::mutex> guard(f.lock);
             f.open_file().write(pe.ev);
           })
      .def("close", [](PyFile &f) {
        // Does not go through open_file, which would raise an error for a file that is already
        // closed.
        if (!f.file) return;
        py::gil_scoped_release nogil;  // waits for a compressor
        std::lock_guard<std::mutex> guard(f.lock);
        f.file->close();
      });

  // The classes must be registered before this, since the methods are set as attributes on the
  // finished types.
  add_method(m.attr("Event"), &g_event_hits);
  add_method(m.attr("File"), &g_file_read);
}
