// What the file writer's functions are marked with to be seen outside the
// shared library that holds them (libmat), whatever its other symbols' visibility.
#ifndef FILE_WRITER_FILE_WRITER_API_H
#define FILE_WRITER_FILE_WRITER_API_H

#if defined(__GNUC__)
#define FILE_WRITER_API __attribute__((visibility("default")))
#else
#define FILE_WRITER_API
#endif

#endif
