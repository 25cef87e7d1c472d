/* Included first in every source of the Windows build (see
   mingw-w64-x86_64.cmake). Windows executables have no run-time choice among
   clones of a function made for several processors: the clone attribute is
   dropped and the one portable version is built, with the same arithmetic and
   so the same results. */
#define target_clones(...)
