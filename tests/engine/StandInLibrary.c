/* A shared library that stands in for one of FFmpeg's under its soname and
   offers none of its functions. */
int cadenzo_stand_in_library(void) {
    return 0;
}
