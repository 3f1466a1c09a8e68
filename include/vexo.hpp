/**
 * @file vexo.hpp
 * @brief A thin C++20 layer over the C interface of vexo: owners of
 *        handles, headers and events that free themselves, an input
 *        iterator of events, exceptions that carry the library's result
 *        code and explanation, and std::span views of the event lists.
 *
 * Everything here is inline and calls only the exported C functions, so a
 * program needs nothing but the shared library:
 *
 * @code
 *   #include <vexo.hpp>
 *   for (const vexo::Event &ev : vexo::File("run7.f2k.gz"))
 *     for (const mhit &h : ev.hits()) use(h.ch, h.t);
 * @endcode
 *
 * The records stay the C records (mevt, array, mhit, ...); the owners
 * only manage their life cycle. Like the C library, nothing here is safe
 * to use on one object from several threads at once.
 */
#ifndef VEXO_HPP
#define VEXO_HPP

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "vexo.h"

namespace vexo {

/** Format codes of vexo_mcopen as an enumeration. */
enum class Format : int {
  morvel = VEXO_FORMAT_MORVEL,
  halvek = VEXO_FORMAT_HALVEK,
  qel = VEXO_FORMAT_QEL,
  f2000 = VEXO_FORMAT_F2000,
};

/**
 * @brief A failed operation: the library's result code, its explanation,
 *        and where in which file it arose.
 *
 * what() is "<explanation> (<file>, line <n>: \"<last line>\")"; the parts
 * that are not known are left out.
 */
class Error : public std::runtime_error {
 public:
  /**
   * @param[in] code    a VEXO_ERROR_T value (or another result code).
   * @param[in] message the full message, as what() shows it.
   * @param[in] file    the file's name, may be empty.
   * @param[in] line    the line (ASCII) or byte offset (morvel), -1 when unknown.
   */
  Error(int code, const std::string &message, std::string file = {}, long line = -1)
      : std::runtime_error(message), code_(code), file_(std::move(file)), line_(line) {}
  /** @return the result code. */
  int code() const noexcept { return code_; }
  /** @return the name of the file the error arose on, or "". */
  const std::string &file() const noexcept { return file_; }
  /** @return the line (or byte offset) of the file, or -1. */
  long line() const noexcept { return line_; }

 private:
  int code_;
  std::string file_;
  long line_;
};

/**
 * @brief A file that could not be opened. code() is VEXO_UNKNOWN_FORMAT
 *        when the stream opened but its content was not recognised, else
 *        VEXO_LIBRARY_ERROR; sys_errno() is the system's reason, 0 if none.
 */
class OpenError : public Error {
 public:
  OpenError(int code, const std::string &message, std::string file, int sys_errno)
      : Error(code, message, std::move(file)), errno_(sys_errno) {}
  /** @return the errno value of a file that does not exist or may not be read, else 0. */
  int sys_errno() const noexcept { return errno_; }

 private:
  int errno_;
};

/**
 * @brief The library's description of a result code (vexo_strerror), e.g.
 *        "unknown file format"; "unknown result code" for a value that no
 *        code has.
 */
inline std::string explain(int code) { return vexo_strerror(code); }

/* ------------------------------------------------------------------ Header */

/**
 * @brief Owner of a detector header (an `array` on the heap, about 1.3 MB).
 *
 * Copies are deep (vexo_cp_array); a moved-from Header holds no record and
 * may only be destroyed or assigned to.
 */
class Header {
 public:
  /** An initialised, empty header. @throws std::bad_alloc */
  Header() : ar_(static_cast<array *>(std::malloc(sizeof(array)))) {
    if (!ar_) throw std::bad_alloc();
    vexo_init_array(ar_);
  }
  Header(const Header &other) : Header() { vexo_cp_array(ar_, other.ar_); }
  Header(Header &&other) noexcept : ar_(std::exchange(other.ar_, nullptr)) {}
  Header &operator=(const Header &other) {
    if (this != &other) {
      Header copy(other);
      std::swap(ar_, copy.ar_);
    }
    return *this;
  }
  Header &operator=(Header &&other) noexcept {
    std::swap(ar_, other.ar_);
    return *this;
  }
  ~Header() {
    if (ar_) {
      vexo_free_array(ar_);
      std::free(ar_);
    }
  }

  /** @return the record, owned by this object. */
  array *get() noexcept { return ar_; }
  /** @return the record, owned by this object. */
  const array *get() const noexcept { return ar_; }
  const array *operator->() const noexcept { return ar_; }
  array *operator->() noexcept { return ar_; }

  /** @return the trigger definitions. */
  std::span<const array_hdef_t> trigger_defs() const noexcept { return defs(ar_->def_trig, ar_->n_trigger); }
  /** @return the fit definitions. */
  std::span<const array_hdef_t> fit_defs() const noexcept { return defs(ar_->def_fit, ar_->n_fit); }
  /** @return the user-block definitions. */
  std::span<const array_hdef_t> user_defs() const noexcept { return defs(ar_->def_user, ar_->n_user); }
  /** @return the status-block definitions. */
  std::span<const array_hdef_t> status_defs() const noexcept { return defs(ar_->def_stat, ar_->n_stat); }
  /** @return the Monte Carlo block definitions. */
  std::span<const array_hdef_t> mcinfo_defs() const noexcept { return defs(ar_->def_mcinfo, ar_->n_mcinfo); }

 private:
  static std::span<const array_hdef_t> defs(const array_hdef_t *p, int n) noexcept {
    return p && n > 0 ? std::span<const array_hdef_t>(p, static_cast<std::size_t>(n))
                      : std::span<const array_hdef_t>();
  }
  array *ar_;
};

/* ------------------------------------------------------------------- Event */

namespace detail {
template <class T>
std::span<T> view(T *p, int n) noexcept {
  return p && n > 0 ? std::span<T>(p, static_cast<std::size_t>(n)) : std::span<T>();
}
}  // namespace detail

/**
 * @brief Owner of one event record (`mevt`).
 *
 * Copies are deep (vexo_cp_mevt); moves hand the lists over and leave an
 * initialised, empty event behind. The spans stay valid until the event is
 * changed, read into or destroyed.
 */
class Event {
 public:
  /** An initialised, empty event. */
  Event() noexcept { vexo_init_mevt(&ev_); }
  /** @throws std::bad_alloc when a list could not be copied. */
  Event(const Event &other) {
    vexo_init_mevt(&ev_);
    if (vexo_cp_mevt(&ev_, &other.ev_) != 0) {
      vexo_free_mevt(&ev_);
      throw std::bad_alloc();
    }
  }
  Event(Event &&other) noexcept : ev_(other.ev_) { vexo_init_mevt(&other.ev_); }
  Event &operator=(const Event &other) {
    if (this != &other) {
      Event copy(other);
      std::swap(ev_, copy.ev_);
    }
    return *this;
  }
  Event &operator=(Event &&other) noexcept {
    std::swap(ev_, other.ev_);
    return *this;
  }
  ~Event() { vexo_free_mevt(&ev_); }

  /** @return the record, owned by this object. */
  mevt *get() noexcept { return &ev_; }
  /** @return the record, owned by this object. */
  const mevt *get() const noexcept { return &ev_; }
  const mevt *operator->() const noexcept { return &ev_; }
  mevt *operator->() noexcept { return &ev_; }

  /** @return the event number. */
  int number() const noexcept { return ev_.enr; }
  /** @return the run number. */
  int run() const noexcept { return ev_.nrun; }

  std::span<const mhit> hits() const noexcept { return detail::view<const mhit>(ev_.h, ev_.nhits); }
  std::span<mhit> hits() noexcept { return detail::view(ev_.h, ev_.nhits); }
  /** @return the generated tracks. */
  std::span<const mtrack> tracks() const noexcept { return detail::view<const mtrack>(ev_.gen, ev_.ntrack); }
  /** @return the reconstructed tracks; fit_results()[i] belongs to fits()[i]. */
  std::span<const mtrack> fits() const noexcept { return detail::view<const mtrack>(ev_.rec, ev_.nfit); }
  std::span<const mevt_special_t> fit_results() const noexcept {
    return detail::view<const mevt_special_t>(ev_.fresult, ev_.nfit);
  }
  std::span<const waveform> waveforms() const noexcept { return detail::view<const waveform>(ev_.wf, ev_.nwf); }
  std::span<const mevt_special_t> triggers() const noexcept {
    return detail::view<const mevt_special_t>(ev_.ptrig, ev_.ntrig);
  }
  std::span<const mevt_special_t> status() const noexcept {
    return detail::view<const mevt_special_t>(ev_.status, ev_.nstat);
  }
  std::span<const mevt_special_t> user() const noexcept { return detail::view<const mevt_special_t>(ev_.user, ev_.nuser); }
  std::span<const mevt_special_t> mcinfo() const noexcept {
    return detail::view<const mevt_special_t>(ev_.mcinfo, ev_.nmcinfo);
  }
  std::span<const mevt_uses_t> fit_uses() const noexcept { return detail::view<const mevt_uses_t>(ev_.fit_uses, ev_.nfit_uses); }
  std::span<const mevt_uses_t> trig_uses() const noexcept {
    return detail::view<const mevt_uses_t>(ev_.trig_uses, ev_.ntrig_uses);
  }

  /** @return the samples of a waveform. */
  static std::span<const float> samples(const waveform &wf) noexcept { return detail::view<const float>(wf.digi, wf.ndigi); }
  /** @return the values in use of a block. */
  static std::span<const float> values(const mevt_special_t &b) noexcept {
    const int n = b.nval < 0 ? 0 : (b.nval > VEXO_MAXVAL ? VEXO_MAXVAL : b.nval);
    return std::span<const float>(b.val, static_cast<std::size_t>(n));
  }

 private:
  mevt ev_;
};

/* -------------------------------------------------------------------- File */

/**
 * @brief Owner of an open event file (`mcfile`).
 *
 * Opened for reading, the file's header is read at once and kept
 * (header()); events are then read with read() or through begin()/end().
 * Opened for writing, write() takes a header and events. The destructor
 * closes without reporting; call close() to learn of a lost output.
 */
class File {
 public:
  /** Open mode. */
  enum class Mode { read, write };

  class iterator;
  /** The end of the events. */
  struct sentinel {};

  /**
   * @brief Open a file and, for reading, read its header.
   * @param[in] name   file name, host:path, "-" or "" for a standard stream.
   * @param[in] mode   Mode::read or Mode::write.
   * @param[in] format for writing the format to write; for reading
   *                   Format::morvel reads the binary format, any other
   *                   value lets the file's first line decide.
   * @throws OpenError when the file cannot be opened; Error when the header
   *         cannot be read.
   */
  explicit File(std::string name, Mode mode = Mode::read, Format format = Format::f2000) : name_(std::move(name)) {
    const std::string c_name = name_ == "-" ? std::string() : name_;
    errno = 0;
    fp_ = vexo_mcopen(c_name.c_str(), mode == Mode::read ? "r" : "w", static_cast<int>(format));
    if (!fp_) throw open_error(mode);
    if (mode == Mode::read) {
      const int rc = vexo_rarr(fp_, header_.get());
      if (rc != VEXO_IO_OK) {
        Error e = error(rc);
        vexo_mcclose(fp_);
        fp_ = nullptr;
        throw e;
      }
    }
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  File(File &&other) noexcept
      : name_(std::move(other.name_)), fp_(std::exchange(other.fp_, nullptr)), header_(std::move(other.header_)),
        header_written_(other.header_written_), current_(std::move(other.current_)) {}
  ~File() {
    if (fp_) vexo_mcclose(fp_);
  }

  /**
   * @brief Close the file (for F2000 output after writing the footer).
   * @throws Error with code VEXO_WRITE_ERROR when the output was not
   *         written completely (disk full, failing compressor, ...).
   */
  void close() {
    if (!fp_) return;
    const bool writing = fp_->mode != 0;
    const int rc = vexo_mcclose(std::exchange(fp_, nullptr));
    if (rc != 0 && writing)
      throw Error(VEXO_WRITE_ERROR, explain(VEXO_WRITE_ERROR) + " (" + shown_name() + ")", name_);
  }

  /** @return true while the file is open. */
  bool is_open() const noexcept { return fp_ != nullptr; }
  /** @return the name the file was opened with. */
  const std::string &name() const noexcept { return name_; }
  /** @return the open handle; nullptr after close(). */
  mcfile *get() noexcept { return fp_; }
  const mcfile *get() const noexcept { return fp_; }
  /** @return the format code of the file. */
  Format format() const { return static_cast<Format>(handle().format); }
  /** @return the library's name of the format, e.g. "ovanta-f2000". */
  std::string format_name() const { return vexo_which_format(&handle()); }
  /** @return the major and minor version of the format. */
  std::pair<int, int> version() const { return {handle().fmajor, handle().fminor}; }
  /** @return the header read at opening (reading) or empty (writing). */
  const Header &header() const noexcept { return header_; }
  Header &header() noexcept { return header_; }

  /**
   * @brief Read the next event into @p ev (its lists are reused).
   * @return true for an event, false at the end of the file.
   * @throws Error for a read that failed.
   */
  bool read(Event &ev) {
    const int rc = vexo_revt(&handle(), header_.get(), ev.get());
    if (rc == VEXO_IO_OK) return true;
    if (rc == VEXO_EOF) return false;
    throw error(rc);
  }

  /**
   * @brief Write a header. @throws Error when it was refused.
   */
  void write(const Header &h) {
    check_write(vexo_warr(&handle(), h.get()));
    if (&h != &header_) header_ = h;
    header_written_ = true;
  }

  /**
   * @brief Write an event; the first event written without a header before
   *        it writes the file's header() (empty unless set) first.
   * @throws Error when it was refused.
   */
  void write(const Event &ev) {
    if (!header_written_) {
      check_write(vexo_warr(&handle(), header_.get()));
      header_written_ = true;
    }
    check_write(vexo_wevt(&handle(), ev.get(), header_.get()));
  }

  /**
   * @brief The error of a result code on this file, with its name and the
   *        last line read or written.
   */
  Error error(int code) const {
    std::string msg = explain(code) + " (" + shown_name();
    long line = -1;
    if (fp_) {
      // The F2000 reader keeps the line that failed to parse, which may lie
      // before the last line of its block; other formats stop at the last.
      const bool parsed = fp_->format == VEXO_FORMAT_F2000 && fp_->info.f2000.errline > 0 &&
                          fp_->info.f2000.parse_line[0] != '\0';
      const char *text = parsed ? fp_->info.f2000.parse_line : fp_->last_line;
      line = parsed ? fp_->info.f2000.errline : fp_->fpos;
      msg += ", line " + std::to_string(line);
      const std::size_t n = strnlen(text, VEXO_MAXLINE);
      std::string_view last(text, n);
      while (!last.empty() && std::strchr(" \t\r\n", last.back())) last.remove_suffix(1);
      if (!last.empty() && fp_->format != VEXO_FORMAT_MORVEL) msg += ": \"" + std::string(last) + "\"";
    }
    msg += ")";
    return Error(code, msg, name_, line);
  }

  /** @return an iterator at the first event not yet read. */
  iterator begin();
  sentinel end() noexcept { return {}; }

 private:
  const mcfile &handle() const {
    if (!fp_) throw Error(VEXO_LIBRARY_ERROR, "file is closed (" + shown_name() + ")", name_);
    return *fp_;
  }
  mcfile &handle() {
    if (!fp_) throw Error(VEXO_LIBRARY_ERROR, "file is closed (" + shown_name() + ")", name_);
    return *fp_;
  }
  std::string shown_name() const { return name_.empty() || name_ == "-" ? "<standard stream>" : name_; }
  void check_write(int rc) {
    if (rc != VEXO_IO_OK) throw error(rc);
  }
  OpenError open_error(Mode mode) const {
    const int sys = errno;
    // A plain local file tells why it failed; compressed and remote names
    // only fail later, in their child process.
    if (mode == Mode::read && !name_.empty() && name_ != "-") {
      FILE *probe = std::fopen(name_.c_str(), "rb");
      if (!probe) {
        const int why = errno;
        if (why == ENOENT || why == EACCES || why == EISDIR)
          return OpenError(VEXO_LIBRARY_ERROR, std::string(std::strerror(why)) + " (" + shown_name() + ")", name_, why);
      } else {
        std::fclose(probe);
        return OpenError(VEXO_UNKNOWN_FORMAT,
                         "cannot open: empty file or " + explain(VEXO_UNKNOWN_FORMAT) + " (" + shown_name() + ")", name_, 0);
      }
    }
    return OpenError(VEXO_LIBRARY_ERROR,
                     std::string("cannot open for ") + (mode == Mode::read ? "reading" : "writing") +
                         (sys ? std::string(": ") + std::strerror(sys) : std::string()) + " (" + shown_name() + ")",
                     name_, sys);
  }

  std::string name_;
  mcfile *fp_ = nullptr;
  Header header_;
  bool header_written_ = false;
  Event current_;  // the record the iterator reads into
  friend class iterator;
};

/**
 * @brief Input iterator over the remaining events of a File. Every step
 *        reads into the same record, so a reference stays valid only until
 *        the next increment. A failed read throws Error from operator++
 *        (or from begin()).
 */
class File::iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Event;
  using difference_type = std::ptrdiff_t;
  using pointer = const Event *;
  using reference = const Event &;

  iterator() = default;
  explicit iterator(File *f) : file_(f) { ++*this; }
  reference operator*() const noexcept { return file_->current_; }
  pointer operator->() const noexcept { return &file_->current_; }
  iterator &operator++() {
    if (file_ && !file_->read(file_->current_)) file_ = nullptr;
    return *this;
  }
  void operator++(int) { ++*this; }
  friend bool operator==(const iterator &it, sentinel) noexcept { return it.file_ == nullptr; }

 private:
  File *file_ = nullptr;
};

inline File::iterator File::begin() { return iterator(this); }

}  // namespace vexo

#endif
