// engine_stb_warnings.h - quiets the warnings stb's implementations raise under
// -Wall -Wextra, around their one inclusion each: StbWarningsOff before, StbWarningsOn after.
#pragma once

#if defined(__GNUC__)
#define StbWarningsOff                                                                                                 \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wunused-function\"")                            \
        _Pragma("GCC diagnostic ignored \"-Wunused-parameter\"") _Pragma("GCC diagnostic ignored \"-Wsign-compare\"") \
            _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")                                         \
                _Pragma("GCC diagnostic ignored \"-Wimplicit-fallthrough\"")
#define StbWarningsOn _Pragma("GCC diagnostic pop")
#else
#define StbWarningsOff
#define StbWarningsOn
#endif
