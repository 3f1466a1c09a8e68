! Copy an event file through the Fortran binding and count its events and
! hits:  count_events_f [input [output]]   (default: examples/small.f2k,
! written to standard output).
program count_events
  use, intrinsic :: iso_c_binding
  use, intrinsic :: iso_fortran_env, only: error_unit
  implicit none
  include 'vexo.fi'
  character(len=200) :: input, output
  integer :: res, nevents, nhits

  input = 'examples/small.f2k'
  output = ''
  if (command_argument_count() >= 1) call get_command_argument(1, input)
  if (command_argument_count() >= 2) call get_command_argument(2, output)

  ! Blank-padded names are fine; a blank name is the standard stream.
  call fvexo_mcopen(input, 0, vexo_format_f2000, res)
  if (res /= 0) stop 'cannot open the input'
  call fvexo_mcopen(output, 1, vexo_format_f2000, res)
  if (res /= 0) stop 'cannot open the output'

  call fvexo_rarr(res)
  if (res /= vexo_io_ok) stop 'cannot read the header'
  call fvexo_add_history('count_events_f', res)
  call fvexo_warr(res)

  nevents = 0
  nhits = 0
  do
    call fvexo_revt(res)
    if (res /= vexo_io_ok) exit
    nevents = nevents + 1
    nhits = nhits + fevt%nhits
    call fvexo_wevt(res)
    if (res /= vexo_io_ok) stop 'cannot write an event'
  end do
  if (res /= vexo_eof) stop 'cannot read an event'

  call fvexo_mcclose(0, res)
  call fvexo_mcclose(1, res)
  write(error_unit, '(i0, a, i0, a)') nevents, ' events, ', nhits, ' hits'
end program count_events
