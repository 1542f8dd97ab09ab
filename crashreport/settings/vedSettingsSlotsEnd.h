// Ends one expansion of the slot lists of vedSettingsSlots.h (included after
// each; no include guard).
#undef GET_B
#undef SET_B
#undef GET_I
#undef SET_I
#undef GET_T
#undef SET_T
#undef OTHER
