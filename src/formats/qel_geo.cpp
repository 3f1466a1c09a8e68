// The geometry file of the qel format: the detector header of a qel file.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/qel_internal.h"
#include "io/handle_internal.h"
#include "vexo/model.h"
#include "vexo/qel.h"

namespace vexo::detail {

std::string qel_geo_name(const char *geofile) {
  if (geofile != nullptr) return geofile;
  const char *env = std::getenv("VEXO_QEL_GEO_FILE");
  if (env != nullptr && env[0] != '\0') return env;
  return "ovanta.geo";
}

namespace {

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file has a free layout: a value comes from the next line that scans
// for it, whatever comes between (blank lines, stray text).
bool next_value(std::FILE *f, std::string &line, int want, const char *fmt, ...)
    __attribute__((format(scanf, 4, 5)));
bool next_value(std::FILE *f, std::string &line, int want, const char *fmt, ...) {
  while (read_whole_line(f, line)) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsscanf(line.c_str(), fmt, ap);
    va_end(ap);
    if (n == want) return true;
  }
  return false;
}

void add_trigger(array *ar, array_hdef_t *def, int id, const char *tag, const char *par) {
  vexo_init_array_hdef(def);
  def->id = id;
  std::snprintf(def->tag, VEXO_MAXTAG, "%s", tag);
  def->nwords = 0;
  def->npars = 1;
  std::snprintf(def->pars[0], VEXO_MAXTAG, "%s", par);
  vexo_array_add_trigger_def(ar, def, ar->n_trigger);
}

int read_geometry(const std::string &name, array *ar) {
  // The caller reuses its header from file to file: release the previous
  // file's definition lists before starting afresh.
  vexo_free_array(ar);
  vexo_init_array(ar);
  File f(std::fopen(name.c_str(), "r"));
  if (!f) return kQelGeoOpen;
  std::string line;
  float depth = 0;
  int nstr = 0;
  if (!next_value(f.get(), line, 1, "%f", &depth)) return VEXO_EOF;
  if (!next_value(f.get(), line, 1, "%i", &nstr)) return VEXO_EOF;
  if (nstr < 0) return VEXO_INCONSISTENT_GEOMETRY;
  int nch = 0;
  for (int s = 1; s <= nstr; ++s) {
    float x = 0, y = 0;
    int nom = 0;
    if (!next_value(f.get(), line, 2, "%f %f", &x, &y)) return VEXO_EOF;
    if (!next_value(f.get(), line, 1, "%i", &nom)) return VEXO_EOF;
    if (nom < 0) return VEXO_INCONSISTENT_GEOMETRY;
    if (nom > VEXO_MAXCHANNEL - nch) return VEXO_TOO_MANY_CHANNELS;
    for (int k = 0; k < nom; ++k) {
      float z = 0;
      if (!next_value(f.get(), line, 1, "%f", &z)) return VEXO_EOF;
      std::vector<char> kind(line.size() + 1, '\0');
      bool got_kind = false;
      while (read_whole_line(f.get(), line)) {
        kind.assign(line.size() + 1, '\0');
        if (std::sscanf(line.c_str(), "%s", kind.data()) == 1) {
          got_kind = true;
          break;
        }
      }
      if (!got_kind) return VEXO_EOF;
      const int i = nch++;
      ar->x[i] = x;
      ar->y[i] = y;
      ar->z[i] = z;
      ar->str[i] = s;
      ar->clust[i] = k;
      ar->type[i] = 2020021;
      if (std::strcmp(kind.data(), "up.pmt") == 0) {
        ar->costh[i] = 1.0f;
        ar->sensit[i] = 1.0f;
      } else if (std::strcmp(kind.data(), "down.pmt") == 0) {
        ar->costh[i] = -1.0f;
        ar->sensit[i] = 1.0f;
      } else {
        ar->costh[i] = 0.0f;
        ar->sensit[i] = 0.0f;
      }
    }
  }
  ar->depth = depth;
  ar->nstr = nstr;
  ar->nch = nch;
  ar->id = 2006;
  ar->longitude = -90.0f;
  ar->lattitude = 0.0f;
  ar->is_calib.geo = 1;
  auto def = std::make_unique<array_hdef_t>();
  add_trigger(ar, def.get(), 1, "ovanta-a", "type=external");
  add_trigger(ar, def.get(), 2, "ovanta-b", "type=majority");
  add_trigger(ar, def.get(), 3, "spase-1", "type=external");
  add_trigger(ar, def.get(), 4, "spase-2", "type=external");
  add_trigger(ar, def.get(), 5, "gasp", "type=external");
  vexo_jk_to_fitdef(def.get(), 1);
  vexo_array_add_fit_def(ar, def.get(), 0);
  return 0;
}

int write_geometry(const std::string &name, const array *geo) {
  File f(std::fopen(name.c_str(), "w"));
  if (!f) return kQelGeoCreate;
  const int nch = geo->nch < 0 ? 0 : (geo->nch > VEXO_MAXCHANNEL ? VEXO_MAXCHANNEL : geo->nch);
  // Every string up to nstr gets its block, an empty one when it has no
  // channels: the reader takes the blocks by count, so a missing block would
  // shift all later strings. More strings than channels can exist are not
  // written.
  const int nstr = geo->nstr < 0 ? 0 : (geo->nstr > VEXO_MAXCHANNEL ? VEXO_MAXCHANNEL : geo->nstr);
  std::vector<std::vector<int>> strings(static_cast<std::size_t>(nstr) + 1);
  for (int i = 0; i < nch; ++i)
    if (geo->str[i] >= 1 && geo->str[i] <= nstr) strings[geo->str[i]].push_back(i);
  std::FILE *out = f.get();
  std::fprintf(out, "%.0f\t\t! Depth of detector center\n", static_cast<double>(geo->depth));
  std::fprintf(out, "%i\t\t! Number of strings\n", nstr);
  for (int s = 1; s <= nstr; ++s) {
    const std::vector<int> &chans = strings[s];
    double mx = 0, my = 0;
    for (int i : chans) {
      mx += geo->x[i];
      my += geo->y[i];
    }
    if (!chans.empty()) {
      mx /= static_cast<double>(chans.size());
      my /= static_cast<double>(chans.size());
    }
    std::fprintf(out, "\n%.3f %.3f\t! x, y of string %i\n", mx, my, s);
    std::fprintf(out, "%i\t\t! Nr of OMs\n\n", static_cast<int>(chans.size()));
    int k = 0;
    for (int i : chans) {
      std::fprintf(out, "%.3f\t\t! z of OM %i\n", static_cast<double>(geo->z[i]), ++k);
      const char *kind = geo->costh[i] < -0.5f  ? "down.pmt\n"
                         : geo->costh[i] > 0.5f ? "up.pmt\n"
                                                : "unknown.pmt\n";
      std::fputs(kind, out);
    }
  }
  // A write refused on the way (a full disk) leaves the stream in error
  // even when the last flush succeeds.
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(f.release()) != 0 || failed) return kQelGeoCreate;
  return 0;
}

}  // namespace

}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" int vexo_rarr_qel(const char *geofile, array *ar) {
  if (ar == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    return read_geometry(qel_geo_name(geofile), ar);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}

extern "C" int vexo_warr_qel(const char *geofile, const array *geo) {
  if (geo == nullptr) return VEXO_LIBRARY_ERROR;
  try {
    const std::string name = qel_geo_name(geofile);
    if (std::FILE *probe = std::fopen(name.c_str(), "r")) {
      std::fclose(probe);
      // An existing geometry file is never rewritten; it must describe the
      // same detector as the header, or the events would be misplaced.
      array *old = static_cast<array *>(std::calloc(1, sizeof(array)));
      if (old == nullptr) return VEXO_LIBRARY_ERROR;
      int r = read_geometry(name, old);
      int diff = r == 0 ? vexo_comp_array(old, geo) : 0;
      vexo_free_array(old);
      std::free(old);
      if (r != 0) return r;
      return (diff & 0x2) != 0 ? kQelGeoRefused : 0;
    }
    return write_geometry(name, geo);
  } catch (...) {
    return VEXO_LIBRARY_ERROR;
  }
}
