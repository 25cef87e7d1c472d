/* Included first in every source of a build that cannot choose among clones
   of a function made for several processors when it is loaded: the Windows
   build (mingw-w64-x86_64.cmake), whose executables have no such choice, and
   the thread-sanitized build (TALVERN_SANITIZE_THREAD), whose loader would
   run the choice before the sanitizer is ready. The clone attribute is
   dropped and the one portable version is built, with the same arithmetic
   and so the same results. */
#define target_clones(...)
