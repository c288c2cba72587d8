/*
 * MSVC's C runtime defines _fltused, which code compiled for MSVC's ABI
 * references once it uses floating point. MinGW's runtime, which stands in
 * for MSVC's in the host built here for that ABI, has no such symbol.
 */
int _fltused = 0;
