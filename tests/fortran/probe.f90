! Reference editing by the Fortran run-time library, for the comparison tests.
!
! Reads requests from standard input and writes one answer line per value or
! field to standard output. Reals travel as their bit patterns in hex, so no
! decimal conversion happens outside the edit being probed. Kind is "f"
! (default real) or "d" (double precision).
!
! Output edits come in batches: a header line, then n lines of one value each.
!   G w d s kind n   then n lines of bits in hex  -> n lines "[text]", s P, Gw.d
!   E w d s kind n   then n lines of bits in hex  -> n lines "[text]", s P, Ew.d
!   F w d kind n     then n lines of bits in hex  -> n lines "[text]", Fw.d
!   I w n            then n lines of one integer  -> n lines "[text]", Iw (64 bits)
! Input fields, one request per line; the field is the text after the first
! "|", padded with blanks (or cut) to w columns:
!   RI w |field          -> "OK value" or "ERR", read with (Iw) into 32 bits
!   RF w d kind|field    -> "OK hex" or "ERR", read with (Fw.d)
!   RG w d kind|field    -> "OK hex" or "ERR", read with (Gw.d)
! A request or a value that cannot be understood gets "BAD".
!
! Standard output should be a regular file: the run-time library writes to a
! pipe unbuffered, a record at a time.
program probe
  use, intrinsic :: iso_fortran_env, only: int32, int64, real32, real64
  implicit none
  character(len=1024) :: line, field
  character(len=64) :: fmt
  character(len=8) :: op, kind
  integer :: ios, w, d, s, n, bar, k
  integer(int32) :: i4
  integer(int64) :: i8
  real(real32) :: x4
  real(real64) :: x8

  do
    read (*, '(A)', iostat=ios) line
    if (ios /= 0) exit
    bar = index(line, '|')
    if (bar > 0) then
      field = line(bar + 1:)
      line(bar:) = ' '
    else
      field = ' '
    end if
    read (line, *, iostat=ios) op
    if (ios /= 0) op = '?'

    select case (trim(op))
    case ('G', 'E', 'F')
      if (op == 'F') then
        s = 0
        read (line, *, iostat=ios) op, w, d, kind, n
      else
        read (line, *, iostat=ios) op, w, d, s, kind, n
      end if
      if (ios /= 0) then
        call bad()
        cycle
      end if
      write (fmt, '(A,I0,A,A,I0,A,I0,A)') '(A,', s, 'P,', trim(op), w, '.', d, ',A)'
      do k = 1, n
        if (kind == 'f') then
          read (*, '(Z8)', iostat=ios) i4
          if (ios == 0) write (*, fmt) '[', transfer(i4, x4), ']'
        else
          read (*, '(Z16)', iostat=ios) i8
          if (ios == 0) write (*, fmt) '[', transfer(i8, x8), ']'
        end if
        if (ios /= 0) call bad()
      end do
    case ('I')
      read (line, *, iostat=ios) op, w, n
      if (ios /= 0) then
        call bad()
        cycle
      end if
      write (fmt, '(A,I0,A)') '(A,I', w, ',A)'
      do k = 1, n
        read (*, '(I25)', iostat=ios) i8
        if (ios == 0) then
          write (*, fmt) '[', i8, ']'
        else
          call bad()
        end if
      end do
    case ('RI')
      read (line, *, iostat=ios) op, w
      if (ios /= 0 .or. w < 1 .or. w > len(field)) then
        call bad()
        cycle
      end if
      write (fmt, '(A,I0,A)') '(I', w, ')'
      read (field(1:w), fmt, iostat=ios) i4
      if (ios == 0) then
        write (*, '(A,I0)') 'OK ', i4
      else
        write (*, '(A)') 'ERR'
      end if
    case ('RF', 'RG')
      read (line, *, iostat=ios) op, w, d, kind
      if (ios /= 0 .or. w < 1 .or. w > len(field)) then
        call bad()
        cycle
      end if
      write (fmt, '(A,A,I0,A,I0,A)') '(', op(2:2), w, '.', d, ')'
      if (kind == 'f') then
        read (field(1:w), fmt, iostat=ios) x4
        if (ios == 0) write (*, '(A,Z8.8)') 'OK ', transfer(x4, i4)
      else
        read (field(1:w), fmt, iostat=ios) x8
        if (ios == 0) write (*, '(A,Z16.16)') 'OK ', transfer(x8, i8)
      end if
      if (ios /= 0) write (*, '(A)') 'ERR'
    case default
      call bad()
    end select
  end do

contains

  subroutine bad()
    write (*, '(A)') 'BAD'
  end subroutine bad

end program probe
