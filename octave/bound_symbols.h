/* Which definition a loaded shared object's reference to a function was
 * bound to: the address in its relocated GOT entry. Used to check that a
 * reader talks to the host runtime it is meant to. */
#ifndef OCTAVE_BOUND_SYMBOLS_H
#define OCTAVE_BOUND_SYMBOLS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The address the object opened as handle (by dlopen, with RTLD_NOW) uses for
 * the function name, or null when it does not import that name. */
void* boundSymbolAddress(void* handle, const char* name);

#ifdef __cplusplus
}
#endif

#endif
