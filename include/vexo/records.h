/**
 * @file records.h
 * @brief The in-memory records of vexo: events, detector headers, header
 *        definitions and the open-file handle, with their enumerations.
 *
 * Field names, order and widths are part of the interface (other languages
 * mirror them): int and unsigned are 32 bits, float is IEEE single precision.
 */
#ifndef VEXO_RECORDS_H
#define VEXO_RECORDS_H

#include <stdio.h>
#include <time.h>

#include "defs.h"

VEXO_BEGIN_DECLS

/** Size of every per-channel table of a header; channels are 0 to 16383. */
#define VEXO_MAXCHANNEL 16384
/** Most values a block of values (mevt_special_t) holds. */
#define VEXO_MAXVAL 1000
/** Most words and parameters of a header definition. */
#define VEXO_MAXDEF 1000
/** Room of a tag, word or parameter text, terminator included. */
#define VEXO_MAXTAG 64
/** Room of a line buffer of the handle, terminator included. */
#define VEXO_MAXLINE 10000

/** "Not set" marker of times and positions. */
#define VEXO_NOT_SET (-1000000.0f)

/** Result codes of every read and write operation. Values never change. */
typedef enum {
  VEXO_IO_OK = 0,
  VEXO_EOF = -1,
  VEXO_ILF = -10,
  VEXO_UNKNOWN_FORMAT = -11,
  VEXO_UNKNOWN_FORMAT_VERSION = -12,
  VEXO_INCONSISTENT_GEOMETRY = -13,
  VEXO_LINE_NOT_PARSED = -14,
  VEXO_TOO_MANY_CHANNELS = -15,
  VEXO_HEADERTAG_NOTFOUND = -16,
  VEXO_EVENT_NOT_RECOGNIZED = -17,
  VEXO_EE_NOT_RECOGNIZED = -18,
  VEXO_LINE_EMPTY = -19,
  VEXO_LIBRARY_ERROR = -20,
  VEXO_WRITE_ERROR = -21 /**< the stream refused data: disk full, broken pipe, ... */
} VEXO_ERROR_T;

/** The order of an event's hits. */
typedef enum {
  VEXO_NO_SORT = 0,
  VEXO_CH_SORT = 1,
  VEXO_TM_SORT = 2,
  VEXO_CZ_SORT = 3,
  VEXO_ID_SORT = 4,
  VEXO_MT_SORT = 5
} VEXO_SORT_T;

/* ------------------------------------------------------------------ event */

/** One block of values: fit result, user, status, trigger or MC block. */
typedef struct {
  int id;                 /**< position of its definition in the header list */
  int nval;               /**< values in use, 0 to 1000 */
  float val[VEXO_MAXVAL]; /**< the values, in the order of the definition's words */
} mevt_special_t;

/** A hit-uses pair: hit `hitid` was used by fit or trigger `useid`. */
typedef struct {
  int hitid;
  int useid;
} mevt_uses_t;

/** TDC status of a hit. */
typedef struct {
  int n_tdc_edges;
  int tdc_flag;
} mhit_stat_t;

/** One hit. */
typedef struct {
  int ch;                /**< 0-based channel */
  int str;               /**< 1-based string; 0 = not known */
  float t;               /**< time */
  float amp;             /**< amplitude; negative = not available */
  float tot;             /**< time over threshold; negative = not available */
  int mt;                /**< tag of the track responsible for the time; -1 none */
  int ma;                /**< tag of the track responsible for the amplitude */
  int id;                /**< identifier, unique within the event */
  float weight;
  mhit_stat_t hstat;
  int nuser;
  mevt_special_t *user;  /**< nuser blocks, owned */
  char *comment;         /**< owned text or NULL */
  void *tmp;             /**< owned scratch block, never copied */
} mhit;

/** One generated or reconstructed track. */
typedef struct {
  int id;                /**< particle type */
  float e;
  float x, y, z;
  float t;
  float costh;           /**< cosine of the zenith of the origin direction */
  float phi;             /**< azimuth of the origin direction, [0, 2pi) */
  float px, py, pz;      /**< unit vector of the direction of travel */
  float length;          /**< -1 = not known */
  int nmuon;
  int parent;            /**< tag of the parent track; -1 none */
  int tag;               /**< identifier within the event */
  float weight;
  int nuser;
  mevt_special_t *user;
  char *comment;
  void *tmp;
} mtrack;

/** One digitised waveform. */
typedef struct {
  int id;
  int om;
  int ch;
  int pa;
  int ndigi;
  float t_start;
  float t_bin;
  float baseline;
  float *digi;           /**< ndigi samples, owned */
} waveform;

/** One event. */
typedef struct {
  int nrun;
  int enr;
  int mjd;
  int secs;
  int nsecs;
  float t_offset;
  float weight;
  int ee;
  int nch;
  int nstr;
  int nhits;
  int nwf;
  int ntrack;
  int nfit;
  int nuser;
  int nstat;
  int ntrig;
  int nmcinfo;
  int ntrig_uses;
  int nfit_uses;
  VEXO_SORT_T sort_status;
  unsigned event_id;
  unsigned trigger;
  unsigned trigid;
  mhit *h;
  waveform *wf;
  mtrack *gen;
  mtrack *rec;
  mevt_special_t *fresult;
  mevt_special_t *user;
  mevt_special_t *status;
  mevt_special_t *ptrig;
  mevt_special_t *mcinfo;
  mevt_uses_t *trig_uses;
  mevt_uses_t *fit_uses;
  char *comment;
  void *tmp;
} mevt;

/* ----------------------------------------------------------------- header */

/** One header definition (trigger, fit, user, status or MC block). */
typedef struct {
  int id;
  char tag[VEXO_MAXTAG];
  int nwords;
  int npars;
  char words[VEXO_MAXDEF][VEXO_MAXTAG];
  char pars[VEXO_MAXDEF][VEXO_MAXTAG];
} array_hdef_t;

/** Calibration of one channel. */
typedef struct {
  float beta_t;
  float t_0;
  float alpha_t;
  float ped;
  float beta_a;
  float kappa;
  float ped_tot;
  float beta_tot;
  float kappa_tot;
  int flag;
} array_calib_t;

/** Which calibrations a header holds. */
typedef struct {
  int geo;
  int adc;
  int tdc;
  int tot;
  int utc;
} array_calib_stat_t;

/** UTC clock calibration. */
typedef struct {
  char utc_src[VEXO_MAXTAG];
  int secs;
  int nsecs;
} array_calib_utc_t;

/** The detector header. About 1.3 MB: keep one or two and reuse them. */
typedef struct {
  int id;
  int nch;
  int nstr;
  float longitude;
  float lattitude;
  float depth;
  int nrun;
  int str[VEXO_MAXCHANNEL];
  int clust[VEXO_MAXCHANNEL];
  float x[VEXO_MAXCHANNEL];
  float y[VEXO_MAXCHANNEL];
  float z[VEXO_MAXCHANNEL];
  float costh[VEXO_MAXCHANNEL];
  int type[VEXO_MAXCHANNEL];
  int serial[VEXO_MAXCHANNEL];
  float thresh[VEXO_MAXCHANNEL];
  float sensit[VEXO_MAXCHANNEL];
  int n_trigger;
  int n_user;
  int n_fit;
  int n_stat;
  int n_mcinfo;
  time_t tbegin;
  time_t tend;
  array_calib_stat_t is_calib;
  array_calib_t cal[VEXO_MAXCHANNEL];
  array_calib_utc_t cal_utc;
  array_hdef_t *def_trig;
  array_hdef_t *def_user;
  array_hdef_t *def_fit;
  array_hdef_t *def_stat;
  array_hdef_t *def_mcinfo;
  unsigned array_id;
  char *comment;
  void *tmp;
} array;

/** One channel of a module in the compact header. */
typedef struct {
  int id;
  int type;
  float thresh;
  array_calib_t cal;
} mch_def_t;

/** One optical module of the compact header. */
typedef struct {
  int id;
  int type;
  int serial;
  int str;
  int clust;
  int x, y, z;
  int costh;
  int sensit;
  int n_ch;
  mch_def_t *ch;
} mom_def_t;

/** Compact header form; declared and managed, filled by no reader. */
typedef struct {
  unsigned array_id;
  int id;
  float longitude;
  float lattitude;
  float depth;
  int nstr;
  int n_om;
  int n_trigger;
  int n_user;
  int n_fit;
  int n_stat;
  int n_mcinfo;
  mom_def_t *om;
  array_calib_stat_t is_calib;
  array_calib_utc_t cal_utc;
  array_hdef_t *def_trig;
  array_hdef_t *def_user;
  array_hdef_t *def_fit;
  array_hdef_t *def_stat;
  array_hdef_t *def_mcinfo;
  char *comment;
  void *tmp;
} mhead_t;

/* ------------------------------------------------------------ file handle */

/** Format codes of mcfile.format; 3 is not assigned. */
#define VEXO_FORMAT_MORVEL 0
#define VEXO_FORMAT_HALVEK 1
#define VEXO_FORMAT_QEL 2
#define VEXO_FORMAT_F2000 4

/** The F2000 block buffer; its layout is the F2000 reader's business. */
typedef struct vexo_f2k_buffer_s vexo_f2k_buffer_t;

typedef struct {
  char parse_line[VEXO_MAXLINE]; /**< first buffered line that failed to parse */
  int unread;                    /**< 1 = last_line was pushed back */
  int errline;                   /**< file line of parse_line */
  int nolex;                     /**< 1 while an event is skipped */
  vexo_f2k_buffer_t *f2k_buffer; /**< block buffer, owned by the handle */
} f2000_fp_t;

typedef struct {
  int mc_id;
  char mc_vers[VEXO_MAXLINE];
  int igtrack;
  int igen;
  int igeo;
  int daswrun;
  time_t time;
  int nrun;
} halvek_fp_t;

typedef struct {
  int mc_id;
  char mc_vers[VEXO_MAXLINE];
} qel_fp_t;

typedef struct {
  int mc;
  int swap;
  int fortran_recs;
  int nw_rec_arr;
  int nw_rec_evt;
  int rec_vers;
  int min_vers;
  int enr;
  int mc_id;
  char mc_vers[VEXO_MAXLINE];
  int igtrack;
  int igen;
  time_t time;
  int nrun;
} morvel_fp_t;

/** Per-format state of a handle: only the member of its format counts. */
typedef union {
  f2000_fp_t f2000;
  halvek_fp_t halvek;
  qel_fp_t qel;
  morvel_fp_t morvel;
} vexo_special_format_info_t;

/** One open file. Created by vexo_mcopen, released by vexo_mcclose. */
typedef struct {
  FILE *fp;        /**< the stream: file, pipe or standard stream */
  int mode;        /**< 0 reading, 1 writing */
  int format;      /**< VEXO_FORMAT_* */
  int fpos;        /**< ASCII: lines consumed; morvel: byte offset */
  int fmajor;
  int fminor;
  int zipped;      /**< 1 when fp is a pipe */
  int errline;     /**< code of the last failed header or event read */
  char last_line[VEXO_MAXLINE];
  int sloppy;      /**< 1 = skip to the next event after a failed read */
  char *creator;   /**< history text, owned, NULL when empty */
  char *comment;   /**< comment text, owned, NULL when empty */
  vexo_special_format_info_t info;
} mcfile;

VEXO_END_DECLS

#endif
