/* The target's description the unwinder needs: i386, whose DWARF
   register numbers are the unwinder's columns. */
#define DWARF_REG_TO_UNWIND_COLUMN(REGNO) (REGNO)
#define alloca __builtin_alloca
