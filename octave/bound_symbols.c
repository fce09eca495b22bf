/*
 * Looks up an imported name in a loaded object's relocation tables and reads the address the
 * loader stored for it. The dynamic section is walked first to collect the symbol, string and
 * relocation tables, then findIn searches the PLT relocations and, failing that, the general ones.
 * Nothing is modified or owned here; the pointers refer to the mapped object and hold only while
 * it stays loaded. _GNU_SOURCE has to precede the includes, because dlfcn.h declares dlinfo only
 * with it.
 */
#define _GNU_SOURCE
#include "bound_symbols.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stddef.h>
#include <string.h>

#if defined(__x86_64__)
#define JUMP_SLOT R_X86_64_JUMP_SLOT
#define GLOBAL_DATA R_X86_64_GLOB_DAT
#elif defined(__aarch64__)
#define JUMP_SLOT R_AARCH64_JUMP_SLOT
#define GLOBAL_DATA R_AARCH64_GLOB_DAT
#endif

/* The loader adjusts most dynamic entries to run-time addresses; where it
 * does not, they are still offsets from the load address. */
static ElfW(Addr) runTimeAddress(const struct link_map* map, ElfW(Addr) value) {
    /* With a load address of 0x7f0000000000, an entry of 0x3c8 gets the load address added, while
       0x7f00000003c8 is already absolute and is kept. */
    return value < map->l_addr ? value + map->l_addr : value;
}

static void* findIn(const struct link_map* map, const ElfW(Rela)* relocations, size_t bytes,
                    const ElfW(Sym)* symbols, const char* strings, const char* name) {
    size_t count = bytes / sizeof(ElfW(Rela));
    for (size_t i = 0; i < count; ++i) {
        unsigned long type = ELF64_R_TYPE(relocations[i].r_info);
        /* For these two types the slot holds the plain address of the symbol; other types may
           store something else there. */
        if (type != JUMP_SLOT && type != GLOBAL_DATA) continue;
        const ElfW(Sym)* symbol = &symbols[ELF64_R_SYM(relocations[i].r_info)];
        if (strcmp(strings + symbol->st_name, name) != 0) continue;
        void* const* slot = (void* const*)(map->l_addr + relocations[i].r_offset);
        /* This is the final target only if binding is complete; under lazy binding a jump slot can
           still lead to the resolver. */
        return *slot;
    }
    return NULL;
}

void* boundSymbolAddress(void* handle, const char* name) {
#if defined(JUMP_SLOT)
    struct link_map* map = NULL;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == NULL) return NULL;
    const ElfW(Sym)* symbols = NULL;
    const char* strings = NULL;
    const ElfW(Rela)* plt = NULL;
    const ElfW(Rela)* data = NULL;
    size_t pltBytes = 0;
    size_t dataBytes = 0;
    /* Entries may come in any order, so addresses and sizes are all gathered before a table is
       searched. */
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
            case DT_SYMTAB: symbols = (const ElfW(Sym)*)runTimeAddress(map, entry->d_un.d_ptr); break;
            case DT_STRTAB: strings = (const char*)runTimeAddress(map, entry->d_un.d_ptr); break;
            case DT_JMPREL: plt = (const ElfW(Rela)*)runTimeAddress(map, entry->d_un.d_ptr); break;
            case DT_PLTRELSZ: pltBytes = entry->d_un.d_val; break;
            case DT_RELA: data = (const ElfW(Rela)*)runTimeAddress(map, entry->d_un.d_ptr); break;
            case DT_RELASZ: dataBytes = entry->d_un.d_val; break;
            default: break;
        }
    }
    if (symbols == NULL || strings == NULL) return NULL;
    void* found = plt != NULL ? findIn(map, plt, pltBytes, symbols, strings, name) : NULL;
    /* A function whose address is taken, or that is called without a PLT stub, has its slot among
       these relocations instead. */
    if (found == NULL && data != NULL) found = findIn(map, data, dataBytes, symbols, strings, name);
    return found;
#else
    (void)handle;
    (void)name;
    return NULL;
#endif
}
