// Stamps the program's four-part version into the executable as an ELF note (name "Quarn",
// type 1, four 16-bit parts, most significant first), which GetFileVersion reads back from
// the file. Compiled straight into each executable, so that the linker always keeps it.
#include "app/FileVersionNote.h"

#if !defined(QUARN_VERSION_MAJOR) || !defined(QUARN_VERSION_MINOR) || \
    !defined(QUARN_VERSION_PATCH) || !defined(QUARN_VERSION_TWEAK)
#error "the build sets the four version parts"
#endif

#define QUARN_STRINGIFY2(X) #X
#define QUARN_STRINGIFY(X) QUARN_STRINGIFY2(X)

static_assert(QUARN_VERSION_MAJOR <= 0xFFFF && QUARN_VERSION_MINOR <= 0xFFFF &&
              QUARN_VERSION_PATCH <= 0xFFFF && QUARN_VERSION_TWEAK <= 0xFFFF);

asm(".pushsection .note.quarn.version, \"a\", @note\n"
    ".balign 4\n"
    ".long 6\n"  // name size, with the terminating zero
    ".long 8\n"  // description size
    ".long " QUARN_STRINGIFY(QUARN_VERSION_NOTE_TYPE) "\n"
    ".asciz \"Quarn\"\n"
    ".balign 4\n"
    ".short " QUARN_STRINGIFY(QUARN_VERSION_MAJOR) ", " QUARN_STRINGIFY(QUARN_VERSION_MINOR) ", "
    QUARN_STRINGIFY(QUARN_VERSION_PATCH) ", " QUARN_STRINGIFY(QUARN_VERSION_TWEAK) "\n"
    ".balign 4\n"
    ".popsection\n");
