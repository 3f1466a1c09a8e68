/**
 * @file model.h
 * @brief Events, headers and definitions in memory: life cycle, editing, hit order.
 *
 * Every record kind has init (set initial values, free nothing), free
 * (release owned memory: counts 0, pointers NULL), clear (free, then init)
 * and copy (deep copy). Clearing an event or a header raises its running
 * identifier (event_id, array_id) by one. Insert and delete operations return
 * 0 on success and 1 on bad arguments (and then change nothing); lookups
 * return a 0-based index or -1.
 */
#ifndef VEXO_MODEL_H
#define VEXO_MODEL_H

#include "records.h"

VEXO_BEGIN_DECLS

/* ================================================================= event */

/** @brief Set every field of a fresh event to its initial value; frees nothing.
 *  @param[out] ev the event */
VEXO_API void vexo_init_mevt(mevt *ev);

/** @brief Release everything the event owns (hits, waveforms, tracks, fits,
 *  blocks, uses pairs, comment, tmp); counts become 0, pointers NULL, the
 *  scalar fields stay.
 *  @param[in,out] ev the event (NULL is ignored) */
VEXO_API void vexo_free_mevt(mevt *ev);

/** @brief Free, re-initialise, and raise event_id by one.
 *  @param[in,out] ev the event (NULL is ignored) */
VEXO_API void vexo_clear_mevt(mevt *ev);

/** @brief Deep copy of an event; tmp is not copied (NULL in the copy).
 *  @param[in,out] out an initialised event; it is cleared first
 *  @param[in] in the source
 *  @return 0 (also when out and in are the same event: nothing to do), or -1
 *          when an allocation failed (that array is left empty and the copy
 *          goes on) or a pointer is NULL */
VEXO_API int vexo_cp_mevt(mevt *out, const mevt *in);

/** @brief Number of distinct channels (0 to 16383) among the hits. */
VEXO_API int vexo_count_nch(const mevt *ev);

/** @brief Number of distinct strings (1 to 16384) among the hits. */
VEXO_API int vexo_count_nstr(const mevt *ev);

/** @brief Set every hit's str from the header (0 when the header has no
 *  geometry or the channel is outside it).
 *  @param[in,out] ev the event
 *  @param[in] ar the header (NULL counts as a header without geometry)
 *  @return ev->nstr unchanged (recount with vexo_count_nstr), or
 *          VEXO_INCONSISTENT_GEOMETRY when ev->nch >= 16384 (nothing touched) */
VEXO_API int vexo_fill_mhit_str(mevt *ev, const array *ar);

/** @brief Index of the first hit whose id equals hitid, or -1. */
VEXO_API int vexo_mevt_ihit(const mevt *ev, int hitid);

/* ------------------------------------------------------------------ hits */

/** @brief Set a fresh hit to its initial values; frees nothing. */
VEXO_API void vexo_init_mhit(mhit *h);
/** @brief Release the hit's user blocks, tmp and comment (nuser 0, NULLs). */
VEXO_API void vexo_free_mhit(mhit *h);
/** @brief Free, then init. */
VEXO_API void vexo_clear_mhit(mhit *h);
/** @brief Deep copy of a hit (user blocks, comment; tmp NULL). The old
 *  contents of out are not freed: pass an initialised or freed hit. Refused
 *  when a pointer is NULL or both are the same hit. On allocation failure
 *  the copy has nuser 0 resp. no comment. */
VEXO_API void vexo_cp_mhit(mhit *out, const mhit *in);
/** @brief Set both TDC status fields to 0. */
VEXO_API void vexo_init_mhit_stat(mhit_stat_t *s);
/** @brief Fold hit in_2 into in_1 (amplitudes and times over threshold
 *  summed, earliest time, larger TDC status, product of weights); in_2's
 *  amp, tot, t, mt and ma become 0.
 *  @param[in,out] in_1 the hit that stays
 *  @param[in,out] in_2 the hit folded in (removing it is the caller's step)
 *  @param[in] ch preferred channel, -1 for none */
VEXO_API void vexo_merge_hits(mhit *in_1, mhit *in_2, int ch);

/* ---------------------------------------------------------------- tracks */

/** @brief Set a fresh track to its initial values; frees nothing. */
VEXO_API void vexo_init_mtrack(mtrack *t);
/** @brief Release the track's user blocks, tmp and comment, then re-init it. */
VEXO_API void vexo_free_mtrack(mtrack *t);
/** @brief Free, then init. */
VEXO_API void vexo_clear_mtrack(mtrack *t);
/** @brief Deep copy of a track, as vexo_cp_mhit. */
VEXO_API void vexo_cp_mtrack(mtrack *out, const mtrack *in);
/** @brief Set px, py, pz from costh and phi. */
VEXO_API void vexo_tau_tr(mtrack *tr);
/** @brief Normalise px, py, pz and set costh and phi from them (a zero
 *  vector gives costh 0 and phi pi). */
VEXO_API void vexo_tauinv_tr(mtrack *tr);

/* ------------------------------------------------------------- waveforms */

/** @brief Set a fresh waveform to its initial values; frees nothing. */
VEXO_API void vexo_init_WF(waveform *wf);
/** @brief Release the samples (digi NULL, ndigi 0). */
VEXO_API void vexo_free_WF(waveform *wf);
/** @brief Free, then init. */
VEXO_API void vexo_clear_WF(waveform *wf);
/** @brief Deep copy of a waveform; on allocation failure ndigi becomes 0.
 *  The old samples of ou are not freed. */
VEXO_API void vexo_cp_WF(waveform *ou, const waveform *in);

/* -------------------------------------------------------- blocks of values */

/** @brief id -1, nval 0, the first n values -1.0 where n = ntoken, or 1000
 *  when ntoken is negative or above 999; the rest untouched. */
VEXO_API void vexo_init_mevt_special(mevt_special_t *s, int ntoken);
/** @brief Nothing to release: a block owns nothing. */
VEXO_API void vexo_free_mevt_special(mevt_special_t *s);
/** @brief Free, then init with ntoken. */
VEXO_API void vexo_clear_mevt_special(mevt_special_t *s, int ntoken);
/** @brief Copy id and the first nval values (nval limited to 0..1000). */
VEXO_API void vexo_cp_mevt_special(mevt_special_t *out, const mevt_special_t *in);

/* ------------------------------------------------------------ uses pairs */

/** @brief Both fields -1. */
VEXO_API void vexo_init_mevt_uses(mevt_uses_t *u);
/** @brief Nothing to release. */
VEXO_API void vexo_free_mevt_uses(mevt_uses_t *u);
/** @brief Init. */
VEXO_API void vexo_clear_mevt_uses(mevt_uses_t *u);
/** @brief Copy nuses pairs from in to out (both hold at least nuses pairs). */
VEXO_API void vexo_cp_mevt_nuses(mevt_uses_t *out, const mevt_uses_t *in, int nuses);

/* ================================================================ header */

/** @brief Set every field of a fresh header (all 16384 entries of every
 *  table) to its initial value; frees nothing. */
VEXO_API void vexo_init_array(array *ar);
/** @brief Release the five definition lists, comment and tmp; tables and
 *  scalars stay. */
VEXO_API void vexo_free_array(array *ar);
/** @brief Free, init, and raise array_id by one. */
VEXO_API void vexo_clear_array(array *ar);
/** @brief Deep copy of a header (tmp NULL). out is not freed first: pass an
 *  initialised or freed header. */
VEXO_API void vexo_cp_array(array *out, const array *in);
/** @brief Compare two headers.
 *  @return bit set of differences: 0x1 id/location, 0x2 geometry, 0x4 module
 *  settings, 0x8 calibrations, 0x10 triggers, 0x20 user, 0x40 fits, 0x80
 *  status, 0x100 MC information definitions; 0 = same */
VEXO_API int vexo_comp_array(const array *a1, const array *a2);
/** @brief Copy channel in_i of in to channel out_i of out (tables and cal).
 *  Indices outside 0..16383 are ignored. */
VEXO_API void vexo_channel_cp(array *out, int out_i, const array *in, int in_i);

/** @brief A tag and an identifier that no trigger definition of ar bears.
 *  @param[out] tag room for 64 characters
 *  @param[in] ar the header
 *  @param[in] tag_root the wanted tag
 *  @return the new identifier */
VEXO_API int vexo_unique_trigger_id(char *tag, const array *ar, const char *tag_root);
/** @brief As vexo_unique_trigger_id for the status definitions. */
VEXO_API int vexo_unique_status_id(char *tag, const array *ar, const char *tag_root);
/** @brief As vexo_unique_trigger_id for the user definitions. */
VEXO_API int vexo_unique_user_id(char *tag, const array *ar, const char *tag_root);

/** @brief Insert a copy of trig into the trigger list at itrig. @return 0 or 1 */
VEXO_API int vexo_array_add_trigger_def(array *ar, const array_hdef_t *trig, int itrig);
/** @brief Delete trigger definition itrig. @return 0 or 1 */
VEXO_API int vexo_del_trig_def(array *ar, int itrig);
/** @brief Insert a copy of user into the user list at iuse. @return 0 or 1 */
VEXO_API int vexo_array_add_user_def(array *ar, const array_hdef_t *user, int iuse);
/** @brief Delete user definition iuse. @return 0 or 1 */
VEXO_API int vexo_array_del_user_def(array *ar, int iuse);
/** @brief Insert a copy of fit into the fit list at ifit. @return 0 or 1 */
VEXO_API int vexo_array_add_fit_def(array *ar, const array_hdef_t *fit, int ifit);
/** @brief Delete fit definition ifit. @return 0 or 1 */
VEXO_API int vexo_array_del_fit_def(array *ar, int ifit);
/** @brief Insert a copy of stat into the status list at istat. @return 0 or 1 */
VEXO_API int vexo_array_add_stat_def(array *ar, const array_hdef_t *stat, int istat);
/** @brief Delete status definition istat. @return 0 or 1 */
VEXO_API int vexo_array_del_stat_def(array *ar, int istat);

/* ---------------------------------------------------- calibration records */

/** @brief Initial calibration: gains 1, everything else 0. */
VEXO_API void vexo_init_array_calib(array_calib_t *c);
/** @brief Init (the record owns nothing). */
VEXO_API void vexo_clear_array_calib(array_calib_t *c);
/** @brief Nothing to release. */
VEXO_API void vexo_free_array_calib(array_calib_t *c);
/** @brief All five presence flags 0. */
VEXO_API void vexo_init_array_calib_stat(array_calib_stat_t *cs);
/** @brief Init. */
VEXO_API void vexo_clear_array_calib_stat(array_calib_stat_t *cs);
/** @brief Nothing to release. */
VEXO_API void vexo_free_array_calib_stat(array_calib_stat_t *cs);
/** @brief utc_src "?", secs and nsecs 0. */
VEXO_API void vexo_init_array_calib_utc(array_calib_utc_t *cu);
/** @brief Init. */
VEXO_API void vexo_clear_array_calib_utc(array_calib_utc_t *cu);
/** @brief Nothing to release. */
VEXO_API void vexo_free_array_calib_utc(array_calib_utc_t *cu);

/* -------------------------------------------------------- compact header */

/** @brief Set a fresh compact header to its initial values; frees nothing. */
VEXO_API void vexo_init_mhead(mhead_t *a);
/** @brief Release modules, the five lists, comment and tmp. */
VEXO_API void vexo_free_mhead(mhead_t *a);
/** @brief Free, init, and raise array_id by one. */
VEXO_API void vexo_clear_mhead(mhead_t *a);
/** @brief Set a fresh module to its initial values; frees nothing. */
VEXO_API void vexo_init_mom(mom_def_t *om);
/** @brief Release the module's channels (n_ch 0, ch NULL). */
VEXO_API void vexo_free_mom(mom_def_t *om);
/** @brief Free, then init. */
VEXO_API void vexo_clear_mom(mom_def_t *om);
/** @brief Set a fresh module channel to its initial values. */
VEXO_API void vexo_init_mch(mch_def_t *ch);
/** @brief Nothing to release. */
VEXO_API void vexo_free_mch(mch_def_t *ch);
/** @brief Init. */
VEXO_API void vexo_clear_mch(mch_def_t *ch);

/* ===================================================== header definitions */

/** @brief The standard fit-result definition: id 0, tag "vexo-jk", the eight
 *  words "id", "rchi2", "prob", "sigth", "covmin", "covmax", "cutflag", "chi2". */
VEXO_API extern const array_hdef_t vexo_jk_fit_def;

/** @brief id -1, tag "unknown", no words, no parameters. */
VEXO_API void vexo_init_array_hdef(array_hdef_t *def);
/** @brief Nothing to release: a definition owns nothing. */
VEXO_API void vexo_free_array_hdef(array_hdef_t *def);
/** @brief Free, then init. */
VEXO_API void vexo_clear_array_hdef(array_hdef_t *def);
/** @brief Copy the whole record. */
VEXO_API void vexo_cp_hdef(array_hdef_t *out, const array_hdef_t *in);
/** @brief @return 0 when id, tag, the words in use and the parameters in use
 *  are equal, else 1 */
VEXO_API int vexo_comp_array_hdef(const array_hdef_t *d1, const array_hdef_t *d2);
/** @brief @return index of the first of the nwords words equal to token, or -1 */
VEXO_API int vexo_token_in_hdef(const array_hdef_t *p, const char *token);

/** @brief Insert a copy of newdef at ipos (0..*count; *count appends).
 *  Its id and tag are taken as they are.
 *  @param[in,out] list the list, reallocated
 *  @param[in,out] count its count
 *  @return 0, or 1 on bad arguments (nothing changed) */
VEXO_API int vexo_add_array_hdef(array_hdef_t **list, int *count, const array_hdef_t *newdef,
                                 int ipos);
/** @brief Delete the definition at ipos; the list is freed (NULL) when it
 *  becomes empty. @return 0, or 1 on bad arguments */
VEXO_API int vexo_del_array_hdef(array_hdef_t **list, int *count, int ipos);
/** @brief @return position of the first definition tagged exactly tag, or -1 */
VEXO_API int vexo_get_hdef_tag(const array_hdef_t *hd, int ndef, const char *tag);
/** @brief @return position of the first definition with this id, or -1 */
VEXO_API int vexo_get_hdef_id(const array_hdef_t *hd, int ndef, int id);
/** @brief @return the smallest identifier from ndef on that no definition bears */
VEXO_API int vexo_unique_hdef_id(const array_hdef_t *p, int ndef);
/** @brief Write into tag (room for 64 characters) tag_root, or tag_root
 *  followed by 1, 2, ... (cut to fit 63 characters), whichever first no
 *  definition bears. @return 0 */
VEXO_API int vexo_unique_hdef_tag(char *tag, const array_hdef_t *p, int ndef, const char *tag_root);

/** @brief Copy vexo_jk_fit_def into jk_def and set its id. */
VEXO_API void vexo_jk_to_fitdef(array_hdef_t *jk_def, int id);
/** @brief Prepare a jk fit-result block: id, nval 8, the eight values -1.0. */
VEXO_API void vexo_init_fit_jk(mevt_special_t *r, int id);
/** @brief @return 1 when fit definition idef of ar exists and is tagged "vexo-jk" */
VEXO_API int vexo_is_fitdef_jk(const array *ar, int idef);
/** @brief @return 1 when rd is tagged "vexo-jk" and res holds 8 values */
VEXO_API int vexo_is_this_jk(const array_hdef_t *rd, const mevt_special_t *res);
/** @brief @return 1 when fit result ifit of ev is a jk result of ar's fit list */
VEXO_API int vexo_is_fresult_jk(const array *ar, const mevt *ev, int ifit);

/* ========================================================= event editing */

/* Generic list operations: insert a copy of the element at ipos (0..*count;
 * *count appends), delete the element at ipos (0..*count-1) releasing what
 * it owns. The array is exactly *count long and NULL when empty.
 * Return 0, or 1 on bad arguments or failed allocation (nothing changed). */

/** @brief Insert a copy of h into a hit list. @return 0 or 1 */
VEXO_API int vexo_add_mevt_mhit(mhit **list, int *count, const mhit *h, int ipos);
/** @brief Delete a hit from a hit list. @return 0 or 1 */
VEXO_API int vexo_del_mevt_mhit(mhit **list, int *count, int ipos);
/** @brief Insert a copy of tr into a track list. @return 0 or 1 */
VEXO_API int vexo_add_mevt_mtrack(mtrack **list, int *count, const mtrack *tr, int ipos);
/** @brief Delete a track from a track list. @return 0 or 1 */
VEXO_API int vexo_del_mevt_mtrack(mtrack **list, int *count, int ipos);
/** @brief Insert a copy of s into a list of blocks. @return 0 or 1 */
VEXO_API int vexo_add_mevt_special(mevt_special_t **list, int *count, const mevt_special_t *s,
                                   int ipos);
/** @brief Delete a block from a list of blocks. @return 0 or 1 */
VEXO_API int vexo_del_mevt_special(mevt_special_t **list, int *count, int ipos);
/** @brief Insert a copy of u into a list of uses pairs. @return 0 or 1 */
VEXO_API int vexo_add_mevt_uses(mevt_uses_t **list, int *count, const mevt_uses_t *u, int ipos);
/** @brief Delete a pair from a list of uses pairs. @return 0 or 1 */
VEXO_API int vexo_del_mevt_uses(mevt_uses_t **list, int *count, int ipos);

/** @brief Insert a copy of hit h at position ihit of ev->h. @return 0 or 1 */
VEXO_API int vexo_add_mhit(mevt *ev, const mhit *h, int ihit);
/** @brief Delete hit ihit (uses pairs are not touched). @return 0 or 1 */
VEXO_API int vexo_del_mhit(mevt *ev, int ihit);
/** @brief Insert a copy of waveform wf at iwf. @return 0 or 1 */
VEXO_API int vexo_add_WF(mevt *ev, const waveform *wf, int iwf);
/** @brief Delete waveform iwf and its samples. @return 0 or 1 */
VEXO_API int vexo_del_WF(mevt *ev, int iwf);
/** @brief Insert a copy of generated track tr at itrack. @return 0 or 1 */
VEXO_API int vexo_add_gen(mevt *ev, const mtrack *tr, int itrack);
/** @brief Delete generated track itrack (references by tag are not touched).
 *  @return 0 or 1 */
VEXO_API int vexo_del_gen(mevt *ev, int itrack);
/** @brief Insert reconstructed track ft and its result fr at ifit of rec and
 *  fresult together. @return 0 or 1 (then nothing changed) */
VEXO_API int vexo_add_fit(mevt *ev, const mtrack *ft, const mevt_special_t *fr, int ifit);
/** @brief Delete fit ifit from rec and fresult. @return 0 or 1 */
VEXO_API int vexo_del_fit(mevt *ev, int ifit);
/** @brief Insert a copy of user block us at iu. @return 0 or 1 */
VEXO_API int vexo_add_user(mevt *ev, const mevt_special_t *us, int iu);
/** @brief Delete user block iu. @return 0 or 1 */
VEXO_API int vexo_del_user(mevt *ev, int iu);
/** @brief Insert a copy of status block st at is. @return 0 or 1 */
VEXO_API int vexo_add_status(mevt *ev, const mevt_special_t *st, int is);
/** @brief Delete status block is. @return 0 or 1 */
VEXO_API int vexo_del_status(mevt *ev, int is);
/** @brief Insert a copy of MC information block mci at imci. @return 0 or 1 */
VEXO_API int vexo_add_mcinfo(mevt *ev, const mevt_special_t *mci, int imci);
/** @brief Delete MC information block imci. @return 0 or 1 */
VEXO_API int vexo_del_mcinfo(mevt *ev, int imci);
/** @brief Set bit tr->id of ev->trigger and bit idef of ev->trigid (bit 31
 *  for 32 and above), then insert a copy of tr at itr of ptrig.
 *  @return 0, or 1 when tr->id or idef is negative or the insertion failed
 *  (the bits stay set then) */
VEXO_API int vexo_add_trigger(mevt *ev, const mevt_special_t *tr, int itr, int idef);
/** @brief Clear the trigger bits of block itr (bit 31 is never cleared) and
 *  of definition idef, then delete the block. @return 0 or 1 */
VEXO_API int vexo_del_trigger(mevt *ev, int itr, int idef);
/** @brief Insert a copy of pair tu at ituse of trig_uses. @return 0 or 1 */
VEXO_API int vexo_add_trig_uses(mevt *ev, const mevt_uses_t *tu, int ituse);
/** @brief Delete pair ituse of trig_uses. @return 0 or 1 */
VEXO_API int vexo_del_trig_uses(mevt *ev, int ituse);
/** @brief Insert a copy of pair fu at ifuse of fit_uses. @return 0 or 1 */
VEXO_API int vexo_add_fit_uses(mevt *ev, const mevt_uses_t *fu, int ifuse);
/** @brief Delete pair ifuse of fit_uses. @return 0 or 1 */
VEXO_API int vexo_del_fit_uses(mevt *ev, int ifuse);

/** @brief Delete every fit_uses pair whose useid is fitid (order kept).
 *  @return OR of the single deletions' results; 0 when nothing matched */
VEXO_API int vexo_del_ifit_uses(mevt *e, int fitid);
/** @brief Delete every trig_uses pair whose useid is trigid. @return as above */
VEXO_API int vexo_del_itrig_uses(mevt *e, int trigid);
/** @brief Delete every pair of fit_uses, then of trig_uses, whose hitid is
 *  hitid. @return as above */
VEXO_API int vexo_del_ihit_uses(mevt *e, int hitid);
/** @brief Append a pair (hit id, ifit) to fit_uses for every hit. @return 0 */
VEXO_API int vexo_create_fit_uses(mevt *e, int ifit);
/** @brief Append a pair (hit id, itrig) to trig_uses for every hit. @return 0 */
VEXO_API int vexo_create_trig_uses(mevt *e, int itrig);
/** @brief Sort nuse pairs in place by useid, then hitid, ascending. */
VEXO_API void vexo_sort_uses(mevt_uses_t *use, int nuse);
/** @brief Number of distinct channels (0..a->nch-1) of the hits fit ifit
 *  used. Sorts e->fit_uses. */
VEXO_API int vexo_count_fit_nch_uses(mevt *e, const array *a, int ifit);
/** @brief @return the smallest hit id from nhits on that no hit bears */
VEXO_API int vexo_unique_mhit_id(const mevt *ev);
/** @brief @return the smallest tag from ntrack + 2 on that no generated track bears */
VEXO_API int vexo_unique_gen_id(const mevt *ev);
/** @brief Give negative and repeated hit ids new unique values; when any
 *  changed, both uses arrays are emptied. @return the number of changes */
VEXO_API int vexo_repair_mhit_id(mevt *ev);
/** @brief Give negative and repeated generated-track tags new unique values;
 *  when any changed, every parent, mt and ma becomes -1.
 *  @return the number of changes */
VEXO_API int vexo_repair_gen_id(mevt *ev);

/* =========================================================== hit ordering */

/** @brief Sort the hits in place and record the order in ev->sort_status.
 *  Time and channel order keep hits that compare equal (same time and
 *  channel) in the order they had.
 *  @param[in,out] ev the event
 *  @param[in] ar the header, used by VEXO_CZ_SORT only (may be NULL)
 *  @param[in] method a VEXO_SORT_T value; VEXO_NO_SORT does nothing
 *  @return 0, or 1 for a method outside 0..5 (nothing done) */
VEXO_API int vexo_sort_hits(mevt *ev, const array *ar, int method);
/** @brief Add x to t_offset and to the time of every hit with ch >= 0 and of
 *  every reconstructed and generated track. */
VEXO_API void vexo_add_timeoffset(mevt *e, float x);

VEXO_END_DECLS

#endif
