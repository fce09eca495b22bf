// Every text the hand-off raises as a fatal error, in one table. Both
// readers raise the same texts for the same conditions, and recread says
// the same (without the line feed that ends a fatal message). The readers'
// own texts are beside this file: binary_messages.h, text_messages.h.
#ifndef HOST_BOUNDARY_MESSAGES_H
#define HOST_BOUNDARY_MESSAGES_H

namespace host_messages {

// The host cannot make the result matrix.
inline constexpr char cannotCreateMatrix[] = "Unable to create mxArray.\n";
// The MAT-file's variable cannot be stored, or the file cannot be finished.
inline constexpr char cannotStoreVariable[] = "Error using matPutVariable on line\n";
inline constexpr char cannotCloseFile[] = "Error closing file\n";

// A result beyond what a host matrix can take: %lld the rows or columns asked for.
inline constexpr char tooManyRows[] = "Result of %lld rows is too large: a host matrix holds at most 2147483647 rows.\n";
inline constexpr char tooManyColumns[] =
      "Result of %lld columns is too large: a host matrix holds at most 2147483647 columns.\n";

// Working memory that cannot be had, or that would not fit beside the host
// matrix in the memory the process can have: rows x columns doubles; or
// %llu bytes of compact samples for a result of rows x columns doubles.
inline constexpr char cannotAllocateWorkingDoubles[] = "Unable to allocate the working buffer of %lld x %lld doubles.\n";
inline constexpr char cannotAllocateWorkingBytes[] =
      "Unable to allocate the working buffer of %llu bytes for a result of %lld x %lld doubles.\n";

}  // namespace host_messages

#endif
