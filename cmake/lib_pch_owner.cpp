// Owns the precompiled header that the suite's libraries reuse; it defines nothing.
