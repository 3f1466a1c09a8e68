! The file slots: names as literals and as blank-padded variables, a missing
! file, routines without an open file, reading past the last event, closing
! a slot that is empty, reopening an occupied slot, and texts written into a
! CHARACTER variable.
program files
  use, intrinsic :: iso_c_binding
  implicit none
  include 'vexo.fi'
  character(len=200) :: name
  character(len=8) :: pname
  character(len=2) :: short
  character(len=1000) :: line, last
  integer :: res, nfail, u, ios, nlines

  nfail = 0

  ! Nothing open yet: every file routine says so.
  call fvexo_revt(res)
  call expect('revt without a read file', res, -1)
  call fvexo_skipevt(res)
  call expect('skipevt without a read file', res, -1)
  call fvexo_rarr(res)
  call expect('rarr without a read file', res, -1)
  call fvexo_warr(res)
  call expect('warr without a write file', res, -1)
  call fvexo_wevt(res)
  call expect('wevt without a write file', res, -1)
  call fvexo_add_history('no file to hold this', res)
  call expect('add_history without a write file', res, -1)
  call fvexo_mcclose(0, res)
  call expect('closing the empty read slot', res, 1)
  call fvexo_mcclose(1, res)
  call expect('closing the empty write slot', res, 1)
  call fvexo_mcclose(2, res)
  call expect('closing slot 2', res, 1)

  call fvexo_mcopen('no-such-file.f2k', 0, vexo_format_f2000, res)
  call expect('opening a missing file', res, 1)
  call fvexo_revt(res)
  call expect('revt after a failed open', res, -1)

  ! A blank-padded variable name.
  name = 'edit-in.f2k'
  call fvexo_mcopen(name, 0, vexo_format_f2000, res)
  call expect('opening a padded name', res, 0)
  call fvexo_rarr(res)
  call expect('rarr', res, 0)
  call fvexo_skipevt(res)
  call expect('skip event 1', res, 0)
  call fvexo_revt(res)
  call expect('read event 2', res, 0)
  call expect('event 2 number', fevt%enr, 2)
  call fvexo_revt(res)
  call expect('reading past the last event', res, vexo_eof)
  call fvexo_revt(res)
  call expect('reading past the end again', res, vexo_eof)

  ! Opening the occupied read slot again starts the file anew.
  call fvexo_mcopen('edit-in.f2k', 0, vexo_format_f2000, res)
  call expect('reopening the read slot', res, 0)
  call fvexo_rarr(res)
  call fvexo_revt(res)
  call expect('first event after reopening', fevt%enr, 1)

  ! Write a copy through a padded name, then open another write file: the
  ! first one must be complete, footer included.
  name = 'copy.f2k'
  call fvexo_mcopen(name, 1, vexo_format_f2000, res)
  call expect('opening the copy', res, 0)
  call fvexo_warr(res)
  call expect('warr', res, 0)
  call fvexo_wevt(res)
  call expect('wevt', res, 0)
  call fvexo_mcopen('second.f2k', 1, vexo_format_f2000, res)
  call expect('opening a second write file', res, 0)
  open(newunit=u, file='copy.f2k', status='old', action='read')
  nlines = 0
  last = ''
  do
    read(u, '(a)', iostat=ios) line
    if (ios /= 0) exit
    nlines = nlines + 1
    last = line
  end do
  close(u)
  if (last /= 'END') then
    print *, 'copy.f2k ends with "', trim(last), '" after ', nlines, ' lines'
    nfail = nfail + 1
  end if
  call fvexo_mcclose(1, res)
  call expect('closing the second write file', res, 0)
  call fvexo_mcclose(0, res)
  call expect('closing the read file', res, 0)

  ! Particle names: NUL-terminated, blank after, cut to the variable.
  call fvexo_ovanta_spartid(6, pname)
  if (pname /= 'mu-' // char(0)) then
    print *, 'particle 6: "', pname, '"'
    nfail = nfail + 1
  end if
  short = 'xx'
  call fvexo_ovanta_spartid(6, short)
  if (short /= 'm' // char(0)) then
    print *, 'particle 6 into 2 characters: "', short, '"'
    nfail = nfail + 1
  end if

  if (nfail /= 0) then
    print *, nfail, ' failures'
    stop 1
  end if
  print *, 'file slots behave'

contains

  subroutine expect(what, got, want)
    character(len=*), intent(in) :: what
    integer, intent(in) :: got, want
    if (got /= want) then
      print *, what, ': got ', got, ' expected ', want
      nfail = nfail + 1
    end if
  end subroutine expect

end program files
