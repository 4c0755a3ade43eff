// KELVOR_API marks what libkelvor exports. The library is built with hidden visibility, so that
// only its documented interface is part of its ABI; everything else (the field-model library and
// the engine it is built on, its own details) stays inside the shared object.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define KELVOR_API __attribute__((visibility("default")))
#else
#define KELVOR_API
#endif
