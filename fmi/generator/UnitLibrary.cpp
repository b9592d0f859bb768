// The unit's shared library holds no code of its own: the exports come from
// gb_fmi, the model from the model libraries linked with it.
