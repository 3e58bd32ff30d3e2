/* The shared library is made of the component archives; a linker needs one object of its own. */
typedef int zq_dbg_translation_unit_is_not_empty;
