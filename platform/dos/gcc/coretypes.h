/* Nothing: the DOS runtime needs none of what GCC's build puts here. */
