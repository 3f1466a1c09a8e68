! Read an F2000 file, look at the first event through the blocks, edit it
! (delete a hit, add a hit and a generated track, change a user block,
! comment it), write both events and compare the written file line by line
! with the expected one.
program read_edit_write
  use, intrinsic :: iso_c_binding
  implicit none
  include 'vexo.fi'
  integer :: res, nfail, i, n
  real(c_double) :: dist, xyz(3), perp(3), x, y, z

  nfail = 0
  call fvexo_mcopen('edit-in.f2k', 0, vexo_format_f2000, res)
  call expect_int('open input', res, 0)
  call fvexo_mcopen('edited.f2k', 1, vexo_format_f2000, res)
  call expect_int('open output', res, 0)

  call fvexo_rarr(res)
  call expect_int('rarr', res, 0)
  call expect_int('channels', farr%nch, 6)
  call expect_int('trigger definitions', farr%n_trigger, 1)
  call expect_int('user definitions', farr%n_user, 1)
  ! The input's history is carried over by fvexo_warr, after this line.
  call fvexo_add_history('fortran test: edited   ', res)
  call expect_int('add_history', res, 0)
  call fvexo_warr(res)
  call expect_int('warr', res, 0)

  ! -------------------------------------------------------- first event
  call fvexo_revt(res)
  call expect_int('revt 1', res, 0)
  call expect_int('enr', fevt%enr, 1)
  call expect_int('nhits', fevt%nhits, 3)
  ! Channels count from 1 in the arrays, as in the file.
  call expect_int('channel of hit 1', fhit%ch(1), 3)
  call expect_int('channel of hit 3', fhit%ch(3), 6)
  call expect_real('time of hit 2', fhit%t(2), 112.5)
  call expect_real('amplitude of hit 3', fhit%amp(3), 4.0)
  call expect_int('track of hit 1', fhit%mt(1), 1)
  call expect_int('generated tracks', fevt%ntrack, 1)
  call expect_int('shown track tag', fgen%tag, 1)
  call expect_real('shown track x', fgen%x, 10.0)
  call expect_int('waveforms', fevt%nwf, 1)
  call expect_int('samples', fwf%ndigi, 3)
  call expect_real('sample 3', fdigi(3), 3.5)
  call expect_int('waveform module', fwf%om, 4)
  call expect_int('fits', fevt%nfit, 1)
  call expect_real('fit x', frec%x, 8.0)

  ! The muon made all three hits: it is the leading muon, and track-like.
  call expect_int('leading muon', fvexo_get_leading_muon(), 1)
  call expect_int('muon is track-like', fvexo_is_track_like(), 1)
  call expect_int('muon is point-like', fvexo_is_point_like(), 0)
  call expect_int('muon is secondary', fvexo_is_secondary(), 0)
  ! A point 3 m from the vertex, perpendicular to the direction of travel,
  ! is 3 m from the track line, closest at the vertex.
  perp = [real(fgen%py, c_double), real(-fgen%px, c_double), 0.0_c_double]
  perp = 3.0_c_double * perp / norm2(perp)
  x = fgen%x + perp(1)
  y = fgen%y + perp(2)
  z = fgen%z + perp(3)
  res = fvexo_track_closest(dist, xyz, x, y, z)
  call expect_real('distance from the track', real(dist), 3.0)
  call expect_real('closest x', real(xyz(1)), fgen%x)
  call expect_real('closest y', real(xyz(2)), fgen%y)
  call expect_real('closest z', real(xyz(3)), fgen%z)

  call fvexo_fill_rec(1, res)
  call expect_int('fill_rec 1', res, 0)
  call expect_int('fit result values', fres%nval, 2)
  call expect_real('fit result nhit', fres%val(1), 3.0)
  ! The result block is shown only: this change must not reach the file.
  fres%val(1) = 99.0

  call fvexo_fill_user(1, res)
  call expect_int('fill_user 1', res, 0)
  call expect_int('user values', fspec%nval, 2)
  call expect_real('user value 2', fspec%val(2), 2.5)
  fspec%val(2) = 7.25

  ! Delete hit 2 from the arrays.
  n = fevt%nhits
  do i = 2, n - 1
    fhit%ch(i) = fhit%ch(i + 1)
    fhit%str(i) = fhit%str(i + 1)
    fhit%t(i) = fhit%t(i + 1)
    fhit%amp(i) = fhit%amp(i + 1)
    fhit%tot(i) = fhit%tot(i + 1)
    fhit%mt(i) = fhit%mt(i + 1)
    fhit%ma(i) = fhit%ma(i + 1)
    fhit%id(i) = fhit%id(i + 1)
    fhit%weight(i) = fhit%weight(i + 1)
    fhit%n_tdc_edges(i) = fhit%n_tdc_edges(i + 1)
    fhit%tdc_flag(i) = fhit%tdc_flag(i + 1)
  end do
  ! Add a hit on channel 5 in its place at the end.
  fhit%ch(n) = 5
  fhit%str(n) = 2
  fhit%t(n) = 300.0
  fhit%amp(n) = 0.75
  fhit%tot(n) = 12.0
  fhit%mt(n) = -1
  fhit%ma(n) = -1
  fhit%id(n) = 9
  fhit%weight(n) = 1.0
  fhit%n_tdc_edges(n) = fhit%n_tdc_edges(1)
  fhit%tdc_flag(n) = fhit%tdc_flag(1)

  ! A second generated track: an electron, parent 1.
  call fvexo_new_gen(2, res)
  call expect_int('new_gen 2', res, 0)
  call expect_int('tracks after new_gen', fevt%ntrack, 2)
  fgen%id = 3
  fgen%tag = 2
  fgen%parent = 1
  fgen%x = 1.0
  fgen%y = 2.0
  fgen%z = 3.0
  fgen%costh = 0.0
  fgen%phi = 0.0
  fgen%length = 0.0
  fgen%e = 350000.0
  fgen%t = 12.0
  call expect_int('electron is point-like', fvexo_is_point_like(), 1)
  call expect_int('electron is track-like', fvexo_is_track_like(), 0)
  call fvexo_add_evcomment(' edited by the Fortran test   ', res)

  call fvexo_wevt(res)
  call expect_int('wevt 1', res, 0)

  ! ------------------------------------------------------- second event
  call fvexo_revt(res)
  call expect_int('revt 2', res, 0)
  call expect_int('enr', fevt%enr, 2)
  call expect_int('nhits', fevt%nhits, 2)
  call expect_int('leading muon without tracks', fvexo_get_leading_muon(), -1)
  call expect_int('track-like without tracks', fvexo_is_track_like(), -1)
  call fvexo_wevt(res)
  call expect_int('wevt 2', res, 0)

  call fvexo_revt(res)
  call expect_int('revt past the end', res, vexo_eof)

  call fvexo_mcclose(0, res)
  call expect_int('close input', res, 0)
  call fvexo_mcclose(1, res)
  call expect_int('close output', res, 0)

  call compare_files('edited.f2k', 'edit-expected.f2k')

  if (nfail /= 0) then
    print *, nfail, ' failures'
    stop 1
  end if
  print *, 'read, edit and write agree'

contains

  subroutine expect_int(what, got, want)
    character(len=*), intent(in) :: what
    integer, intent(in) :: got, want
    if (got /= want) then
      print *, what, ': got ', got, ' expected ', want
      nfail = nfail + 1
    end if
  end subroutine expect_int

  subroutine expect_real(what, got, want)
    character(len=*), intent(in) :: what
    real, intent(in) :: got, want
    if (abs(got - want) > 1e-5 * max(1.0, abs(want))) then
      print *, what, ': got ', got, ' expected ', want
      nfail = nfail + 1
    end if
  end subroutine expect_real

  subroutine compare_files(written, expected)
    character(len=*), intent(in) :: written, expected
    character(len=1000) :: a, b
    integer :: ua, ub, ea, eb, line
    open(newunit=ua, file=written, status='old', action='read')
    open(newunit=ub, file=expected, status='old', action='read')
    line = 0
    do
      read(ua, '(a)', iostat=ea) a
      read(ub, '(a)', iostat=eb) b
      line = line + 1
      if (ea /= 0 .or. eb /= 0) exit
      if (a /= b) then
        print *, written, ' line ', line, ':'
        print *, '  got      "', trim(a), '"'
        print *, '  expected "', trim(b), '"'
        nfail = nfail + 1
      end if
    end do
    if (ea == 0 .neqv. eb == 0) then
      print *, written, ': the files differ in length at line ', line
      nfail = nfail + 1
    end if
    close(ua)
    close(ub)
  end subroutine compare_files

end program read_edit_write
