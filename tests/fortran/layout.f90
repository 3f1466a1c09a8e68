! Every field of the COMMON blocks as vexo.fi declares it, compared with
! offsetof and sizeof of the C records (layout_c.c). Also checks that the
! blocks are the library's own storage: what the library writes, the
! program sees.
program layout
  use, intrinsic :: iso_c_binding
  implicit none
  include 'vexo.fi'
  integer :: nfail
  integer(c_int) :: before

  call check_field('mevt_special_t', 'id', loc(fspec%id) - loc(fspec), &
                   int(c_sizeof(fspec%id), 8))
  call check_field('mevt_special_t', 'nval', loc(fspec%nval) - loc(fspec), &
                   int(c_sizeof(fspec%nval), 8))
  call check_field('mevt_special_t', 'val', loc(fspec%val) - loc(fspec), &
                   int(c_sizeof(fspec%val), 8))
  call check_field('mtrack', 'id', loc(fgen%id) - loc(fgen), &
                   int(c_sizeof(fgen%id), 8))
  call check_field('mtrack', 'e', loc(fgen%e) - loc(fgen), &
                   int(c_sizeof(fgen%e), 8))
  call check_field('mtrack', 'x', loc(fgen%x) - loc(fgen), &
                   int(c_sizeof(fgen%x), 8))
  call check_field('mtrack', 'y', loc(fgen%y) - loc(fgen), &
                   int(c_sizeof(fgen%y), 8))
  call check_field('mtrack', 'z', loc(fgen%z) - loc(fgen), &
                   int(c_sizeof(fgen%z), 8))
  call check_field('mtrack', 't', loc(fgen%t) - loc(fgen), &
                   int(c_sizeof(fgen%t), 8))
  call check_field('mtrack', 'costh', loc(fgen%costh) - loc(fgen), &
                   int(c_sizeof(fgen%costh), 8))
  call check_field('mtrack', 'phi', loc(fgen%phi) - loc(fgen), &
                   int(c_sizeof(fgen%phi), 8))
  call check_field('mtrack', 'px', loc(fgen%px) - loc(fgen), &
                   int(c_sizeof(fgen%px), 8))
  call check_field('mtrack', 'py', loc(fgen%py) - loc(fgen), &
                   int(c_sizeof(fgen%py), 8))
  call check_field('mtrack', 'pz', loc(fgen%pz) - loc(fgen), &
                   int(c_sizeof(fgen%pz), 8))
  call check_field('mtrack', 'length', loc(fgen%length) - loc(fgen), &
                   int(c_sizeof(fgen%length), 8))
  call check_field('mtrack', 'nmuon', loc(fgen%nmuon) - loc(fgen), &
                   int(c_sizeof(fgen%nmuon), 8))
  call check_field('mtrack', 'parent', loc(fgen%parent) - loc(fgen), &
                   int(c_sizeof(fgen%parent), 8))
  call check_field('mtrack', 'tag', loc(fgen%tag) - loc(fgen), &
                   int(c_sizeof(fgen%tag), 8))
  call check_field('mtrack', 'weight', loc(fgen%weight) - loc(fgen), &
                   int(c_sizeof(fgen%weight), 8))
  call check_field('mtrack', 'nuser', loc(fgen%nuser) - loc(fgen), &
                   int(c_sizeof(fgen%nuser), 8))
  call check_field('mtrack', 'user', loc(fgen%user) - loc(fgen), &
                   int(c_sizeof(fgen%user), 8))
  call check_field('mtrack', 'comment', loc(fgen%comment) - loc(fgen), &
                   int(c_sizeof(fgen%comment), 8))
  call check_field('mtrack', 'tmp', loc(fgen%tmp) - loc(fgen), &
                   int(c_sizeof(fgen%tmp), 8))
  call check_field('waveform', 'id', loc(fwf%id) - loc(fwf), &
                   int(c_sizeof(fwf%id), 8))
  call check_field('waveform', 'om', loc(fwf%om) - loc(fwf), &
                   int(c_sizeof(fwf%om), 8))
  call check_field('waveform', 'ch', loc(fwf%ch) - loc(fwf), &
                   int(c_sizeof(fwf%ch), 8))
  call check_field('waveform', 'pa', loc(fwf%pa) - loc(fwf), &
                   int(c_sizeof(fwf%pa), 8))
  call check_field('waveform', 'ndigi', loc(fwf%ndigi) - loc(fwf), &
                   int(c_sizeof(fwf%ndigi), 8))
  call check_field('waveform', 't_start', loc(fwf%t_start) - loc(fwf), &
                   int(c_sizeof(fwf%t_start), 8))
  call check_field('waveform', 't_bin', loc(fwf%t_bin) - loc(fwf), &
                   int(c_sizeof(fwf%t_bin), 8))
  call check_field('waveform', 'baseline', loc(fwf%baseline) - loc(fwf), &
                   int(c_sizeof(fwf%baseline), 8))
  call check_field('waveform', 'digi', loc(fwf%digi) - loc(fwf), &
                   int(c_sizeof(fwf%digi), 8))
  call check_field('mevt', 'nrun', loc(fevt%nrun) - loc(fevt), &
                   int(c_sizeof(fevt%nrun), 8))
  call check_field('mevt', 'enr', loc(fevt%enr) - loc(fevt), &
                   int(c_sizeof(fevt%enr), 8))
  call check_field('mevt', 'mjd', loc(fevt%mjd) - loc(fevt), &
                   int(c_sizeof(fevt%mjd), 8))
  call check_field('mevt', 'secs', loc(fevt%secs) - loc(fevt), &
                   int(c_sizeof(fevt%secs), 8))
  call check_field('mevt', 'nsecs', loc(fevt%nsecs) - loc(fevt), &
                   int(c_sizeof(fevt%nsecs), 8))
  call check_field('mevt', 't_offset', loc(fevt%t_offset) - loc(fevt), &
                   int(c_sizeof(fevt%t_offset), 8))
  call check_field('mevt', 'weight', loc(fevt%weight) - loc(fevt), &
                   int(c_sizeof(fevt%weight), 8))
  call check_field('mevt', 'ee', loc(fevt%ee) - loc(fevt), &
                   int(c_sizeof(fevt%ee), 8))
  call check_field('mevt', 'nch', loc(fevt%nch) - loc(fevt), &
                   int(c_sizeof(fevt%nch), 8))
  call check_field('mevt', 'nstr', loc(fevt%nstr) - loc(fevt), &
                   int(c_sizeof(fevt%nstr), 8))
  call check_field('mevt', 'nhits', loc(fevt%nhits) - loc(fevt), &
                   int(c_sizeof(fevt%nhits), 8))
  call check_field('mevt', 'nwf', loc(fevt%nwf) - loc(fevt), &
                   int(c_sizeof(fevt%nwf), 8))
  call check_field('mevt', 'ntrack', loc(fevt%ntrack) - loc(fevt), &
                   int(c_sizeof(fevt%ntrack), 8))
  call check_field('mevt', 'nfit', loc(fevt%nfit) - loc(fevt), &
                   int(c_sizeof(fevt%nfit), 8))
  call check_field('mevt', 'nuser', loc(fevt%nuser) - loc(fevt), &
                   int(c_sizeof(fevt%nuser), 8))
  call check_field('mevt', 'nstat', loc(fevt%nstat) - loc(fevt), &
                   int(c_sizeof(fevt%nstat), 8))
  call check_field('mevt', 'ntrig', loc(fevt%ntrig) - loc(fevt), &
                   int(c_sizeof(fevt%ntrig), 8))
  call check_field('mevt', 'nmcinfo', loc(fevt%nmcinfo) - loc(fevt), &
                   int(c_sizeof(fevt%nmcinfo), 8))
  call check_field('mevt', 'ntrig_uses', loc(fevt%ntrig_uses) - loc(fevt), &
                   int(c_sizeof(fevt%ntrig_uses), 8))
  call check_field('mevt', 'nfit_uses', loc(fevt%nfit_uses) - loc(fevt), &
                   int(c_sizeof(fevt%nfit_uses), 8))
  call check_field('mevt', 'sort_status', loc(fevt%sort_status) - loc(fevt), &
                   int(c_sizeof(fevt%sort_status), 8))
  call check_field('mevt', 'event_id', loc(fevt%event_id) - loc(fevt), &
                   int(c_sizeof(fevt%event_id), 8))
  call check_field('mevt', 'trigger', loc(fevt%trigger) - loc(fevt), &
                   int(c_sizeof(fevt%trigger), 8))
  call check_field('mevt', 'trigid', loc(fevt%trigid) - loc(fevt), &
                   int(c_sizeof(fevt%trigid), 8))
  call check_field('mevt', 'h', loc(fevt%h) - loc(fevt), &
                   int(c_sizeof(fevt%h), 8))
  call check_field('mevt', 'wf', loc(fevt%wf) - loc(fevt), &
                   int(c_sizeof(fevt%wf), 8))
  call check_field('mevt', 'gen', loc(fevt%gen) - loc(fevt), &
                   int(c_sizeof(fevt%gen), 8))
  call check_field('mevt', 'rec', loc(fevt%rec) - loc(fevt), &
                   int(c_sizeof(fevt%rec), 8))
  call check_field('mevt', 'fresult', loc(fevt%fresult) - loc(fevt), &
                   int(c_sizeof(fevt%fresult), 8))
  call check_field('mevt', 'user', loc(fevt%user) - loc(fevt), &
                   int(c_sizeof(fevt%user), 8))
  call check_field('mevt', 'status', loc(fevt%status) - loc(fevt), &
                   int(c_sizeof(fevt%status), 8))
  call check_field('mevt', 'ptrig', loc(fevt%ptrig) - loc(fevt), &
                   int(c_sizeof(fevt%ptrig), 8))
  call check_field('mevt', 'mcinfo', loc(fevt%mcinfo) - loc(fevt), &
                   int(c_sizeof(fevt%mcinfo), 8))
  call check_field('mevt', 'trig_uses', loc(fevt%trig_uses) - loc(fevt), &
                   int(c_sizeof(fevt%trig_uses), 8))
  call check_field('mevt', 'fit_uses', loc(fevt%fit_uses) - loc(fevt), &
                   int(c_sizeof(fevt%fit_uses), 8))
  call check_field('mevt', 'comment', loc(fevt%comment) - loc(fevt), &
                   int(c_sizeof(fevt%comment), 8))
  call check_field('mevt', 'tmp', loc(fevt%tmp) - loc(fevt), &
                   int(c_sizeof(fevt%tmp), 8))
  call check_field('vexo_fmhit_t', 'ch', loc(fhit%ch) - loc(fhit), &
                   int(c_sizeof(fhit%ch), 8))
  call check_field('vexo_fmhit_t', 'str', loc(fhit%str) - loc(fhit), &
                   int(c_sizeof(fhit%str), 8))
  call check_field('vexo_fmhit_t', 't', loc(fhit%t) - loc(fhit), &
                   int(c_sizeof(fhit%t), 8))
  call check_field('vexo_fmhit_t', 'amp', loc(fhit%amp) - loc(fhit), &
                   int(c_sizeof(fhit%amp), 8))
  call check_field('vexo_fmhit_t', 'tot', loc(fhit%tot) - loc(fhit), &
                   int(c_sizeof(fhit%tot), 8))
  call check_field('vexo_fmhit_t', 'mt', loc(fhit%mt) - loc(fhit), &
                   int(c_sizeof(fhit%mt), 8))
  call check_field('vexo_fmhit_t', 'ma', loc(fhit%ma) - loc(fhit), &
                   int(c_sizeof(fhit%ma), 8))
  call check_field('vexo_fmhit_t', 'id', loc(fhit%id) - loc(fhit), &
                   int(c_sizeof(fhit%id), 8))
  call check_field('vexo_fmhit_t', 'weight', loc(fhit%weight) - loc(fhit), &
                   int(c_sizeof(fhit%weight), 8))
  call check_field('vexo_fmhit_t', 'n_tdc_edges', loc(fhit%n_tdc_edges) - loc(fhit), &
                   int(c_sizeof(fhit%n_tdc_edges), 8))
  call check_field('vexo_fmhit_t', 'tdc_flag', loc(fhit%tdc_flag) - loc(fhit), &
                   int(c_sizeof(fhit%tdc_flag), 8))
  call check_field('array_hdef_t', 'id', loc(fhdef%id) - loc(fhdef), &
                   int(c_sizeof(fhdef%id), 8))
  call check_field('array_hdef_t', 'tag', loc(fhdef%tag) - loc(fhdef), &
                   int(c_sizeof(fhdef%tag), 8))
  call check_field('array_hdef_t', 'nwords', loc(fhdef%nwords) - loc(fhdef), &
                   int(c_sizeof(fhdef%nwords), 8))
  call check_field('array_hdef_t', 'npars', loc(fhdef%npars) - loc(fhdef), &
                   int(c_sizeof(fhdef%npars), 8))
  call check_field('array_hdef_t', 'words', loc(fhdef%words) - loc(fhdef), &
                   int(c_sizeof(fhdef%words), 8))
  call check_field('array_hdef_t', 'pars', loc(fhdef%pars) - loc(fhdef), &
                   int(c_sizeof(fhdef%pars), 8))
  call check_field('array_calib_t', 'beta_t', loc(farr%cal(1)%beta_t) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%beta_t), 8))
  call check_field('array_calib_t', 't_0', loc(farr%cal(1)%t_0) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%t_0), 8))
  call check_field('array_calib_t', 'alpha_t', loc(farr%cal(1)%alpha_t) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%alpha_t), 8))
  call check_field('array_calib_t', 'ped', loc(farr%cal(1)%ped) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%ped), 8))
  call check_field('array_calib_t', 'beta_a', loc(farr%cal(1)%beta_a) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%beta_a), 8))
  call check_field('array_calib_t', 'kappa', loc(farr%cal(1)%kappa) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%kappa), 8))
  call check_field('array_calib_t', 'ped_tot', loc(farr%cal(1)%ped_tot) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%ped_tot), 8))
  call check_field('array_calib_t', 'beta_tot', loc(farr%cal(1)%beta_tot) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%beta_tot), 8))
  call check_field('array_calib_t', 'kappa_tot', loc(farr%cal(1)%kappa_tot) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%kappa_tot), 8))
  call check_field('array_calib_t', 'flag', loc(farr%cal(1)%flag) - loc(farr%cal(1)), &
                   int(c_sizeof(farr%cal(1)%flag), 8))
  call check_field('array_calib_stat_t', 'geo', loc(farr%is_calib%geo) - loc(farr%is_calib), &
                   int(c_sizeof(farr%is_calib%geo), 8))
  call check_field('array_calib_stat_t', 'adc', loc(farr%is_calib%adc) - loc(farr%is_calib), &
                   int(c_sizeof(farr%is_calib%adc), 8))
  call check_field('array_calib_stat_t', 'tdc', loc(farr%is_calib%tdc) - loc(farr%is_calib), &
                   int(c_sizeof(farr%is_calib%tdc), 8))
  call check_field('array_calib_stat_t', 'tot', loc(farr%is_calib%tot) - loc(farr%is_calib), &
                   int(c_sizeof(farr%is_calib%tot), 8))
  call check_field('array_calib_stat_t', 'utc', loc(farr%is_calib%utc) - loc(farr%is_calib), &
                   int(c_sizeof(farr%is_calib%utc), 8))
  call check_field('array_calib_utc_t', 'utc_src', loc(farr%cal_utc%utc_src) - loc(farr%cal_utc), &
                   int(c_sizeof(farr%cal_utc%utc_src), 8))
  call check_field('array_calib_utc_t', 'secs', loc(farr%cal_utc%secs) - loc(farr%cal_utc), &
                   int(c_sizeof(farr%cal_utc%secs), 8))
  call check_field('array_calib_utc_t', 'nsecs', loc(farr%cal_utc%nsecs) - loc(farr%cal_utc), &
                   int(c_sizeof(farr%cal_utc%nsecs), 8))
  call check_field('array', 'id', loc(farr%id) - loc(farr), &
                   int(c_sizeof(farr%id), 8))
  call check_field('array', 'nch', loc(farr%nch) - loc(farr), &
                   int(c_sizeof(farr%nch), 8))
  call check_field('array', 'nstr', loc(farr%nstr) - loc(farr), &
                   int(c_sizeof(farr%nstr), 8))
  call check_field('array', 'longitude', loc(farr%longitude) - loc(farr), &
                   int(c_sizeof(farr%longitude), 8))
  call check_field('array', 'lattitude', loc(farr%lattitude) - loc(farr), &
                   int(c_sizeof(farr%lattitude), 8))
  call check_field('array', 'depth', loc(farr%depth) - loc(farr), &
                   int(c_sizeof(farr%depth), 8))
  call check_field('array', 'nrun', loc(farr%nrun) - loc(farr), &
                   int(c_sizeof(farr%nrun), 8))
  call check_field('array', 'str', loc(farr%str) - loc(farr), &
                   int(c_sizeof(farr%str), 8))
  call check_field('array', 'clust', loc(farr%clust) - loc(farr), &
                   int(c_sizeof(farr%clust), 8))
  call check_field('array', 'x', loc(farr%x) - loc(farr), &
                   int(c_sizeof(farr%x), 8))
  call check_field('array', 'y', loc(farr%y) - loc(farr), &
                   int(c_sizeof(farr%y), 8))
  call check_field('array', 'z', loc(farr%z) - loc(farr), &
                   int(c_sizeof(farr%z), 8))
  call check_field('array', 'costh', loc(farr%costh) - loc(farr), &
                   int(c_sizeof(farr%costh), 8))
  call check_field('array', 'type', loc(farr%type) - loc(farr), &
                   int(c_sizeof(farr%type), 8))
  call check_field('array', 'serial', loc(farr%serial) - loc(farr), &
                   int(c_sizeof(farr%serial), 8))
  call check_field('array', 'thresh', loc(farr%thresh) - loc(farr), &
                   int(c_sizeof(farr%thresh), 8))
  call check_field('array', 'sensit', loc(farr%sensit) - loc(farr), &
                   int(c_sizeof(farr%sensit), 8))
  call check_field('array', 'n_trigger', loc(farr%n_trigger) - loc(farr), &
                   int(c_sizeof(farr%n_trigger), 8))
  call check_field('array', 'n_user', loc(farr%n_user) - loc(farr), &
                   int(c_sizeof(farr%n_user), 8))
  call check_field('array', 'n_fit', loc(farr%n_fit) - loc(farr), &
                   int(c_sizeof(farr%n_fit), 8))
  call check_field('array', 'n_stat', loc(farr%n_stat) - loc(farr), &
                   int(c_sizeof(farr%n_stat), 8))
  call check_field('array', 'n_mcinfo', loc(farr%n_mcinfo) - loc(farr), &
                   int(c_sizeof(farr%n_mcinfo), 8))
  call check_field('array', 'tbegin', loc(farr%tbegin) - loc(farr), &
                   int(c_sizeof(farr%tbegin), 8))
  call check_field('array', 'tend', loc(farr%tend) - loc(farr), &
                   int(c_sizeof(farr%tend), 8))
  call check_field('array', 'is_calib', loc(farr%is_calib) - loc(farr), &
                   int(c_sizeof(farr%is_calib), 8))
  call check_field('array', 'cal', loc(farr%cal) - loc(farr), &
                   int(c_sizeof(farr%cal), 8))
  call check_field('array', 'cal_utc', loc(farr%cal_utc) - loc(farr), &
                   int(c_sizeof(farr%cal_utc), 8))
  call check_field('array', 'def_trig', loc(farr%def_trig) - loc(farr), &
                   int(c_sizeof(farr%def_trig), 8))
  call check_field('array', 'def_user', loc(farr%def_user) - loc(farr), &
                   int(c_sizeof(farr%def_user), 8))
  call check_field('array', 'def_fit', loc(farr%def_fit) - loc(farr), &
                   int(c_sizeof(farr%def_fit), 8))
  call check_field('array', 'def_stat', loc(farr%def_stat) - loc(farr), &
                   int(c_sizeof(farr%def_stat), 8))
  call check_field('array', 'def_mcinfo', loc(farr%def_mcinfo) - loc(farr), &
                   int(c_sizeof(farr%def_mcinfo), 8))
  call check_field('array', 'array_id', loc(farr%array_id) - loc(farr), &
                   int(c_sizeof(farr%array_id), 8))
  call check_field('array', 'comment', loc(farr%comment) - loc(farr), &
                   int(c_sizeof(farr%comment), 8))
  call check_field('array', 'tmp', loc(farr%tmp) - loc(farr), &
                   int(c_sizeof(farr%tmp), 8))

  call check_record('mevt_special_t', int(c_sizeof(fspec), 8))
  call check_record('mtrack', int(c_sizeof(fgen), 8))
  call check_record('waveform', int(c_sizeof(fwf), 8))
  call check_record('mevt', int(c_sizeof(fevt), 8))
  call check_record('vexo_fmhit_t', int(c_sizeof(fhit), 8))
  call check_record('array_hdef_t', int(c_sizeof(fhdef), 8))
  call check_record('array_calib_t', int(c_sizeof(farr%cal(1)), 8))
  call check_record('array_calib_stat_t', int(c_sizeof(farr%is_calib), 8))
  call check_record('array_calib_utc_t', int(c_sizeof(farr%cal_utc), 8))
  call check_record('array', int(c_sizeof(farr), 8))

  call layout_failures(nfail)

  ! The library's address of its event block is the program's block.
  if (fvexo_return_eventpointer() /= loc(fevt)) then
    print *, 'fmevt_ of the library is not the COMMON block of the program'
    nfail = nfail + 1
  end if
  ! Values the library writes show in the blocks.
  before = fevt%event_id
  fwf%baseline = 5.0
  call fvexo_init_dummy()
  if (fwf%baseline /= -1000000.0 .or. fevt%event_id == before .or. fevt%nhits /= 0) then
    print *, 'fvexo_init_dummy left the blocks unchanged:', fwf%baseline, fevt%event_id
    nfail = nfail + 1
  end if

  if (nfail /= 0) then
    print *, nfail, ' layout failures'
    stop 1
  end if
  print *, 'layout of every block agrees with C'
end program layout
