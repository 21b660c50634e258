# Settings every target of the project shares: language level, warnings, Qt strictness.
add_library(orvane_settings INTERFACE)

target_compile_features(orvane_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_definitions(orvane_settings INTERFACE
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    QT_DISABLE_DEPRECATED_UP_TO=0x060400
    ORVANE_VERSION_TEXT="${PROJECT_VERSION}"
)

if(MSVC)
    # cl and clang-cl. /utf-8: the sources hold Chinese text in UTF-8, and without it the
    # compiler reads them in the system's code page and the strings come out garbled.
    # /wd5030: cl does not know [[gnu::used]], which keeps the version record for GCC and Clang.
    # Only for C++: the version resource's compiler (rc) refuses options it does not know.
    target_compile_options(orvane_settings INTERFACE
        $<$<COMPILE_LANGUAGE:CXX>:/W4 /permissive- /utf-8 /wd5030>)
else()
    target_compile_options(orvane_settings INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
        -Wformat=2 -Wimplicit-fallthrough
    )
endif()

if(WIN32)
    # <windows.h> would otherwise define min and max as macros over std::min and std::max.
    target_compile_definitions(orvane_settings INTERFACE NOMINMAX)
endif()

if(ORVANE_WERROR)
    if(MSVC)
        target_compile_options(orvane_settings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:/WX>)
    else()
        target_compile_options(orvane_settings INTERFACE -Werror)
    endif()
endif()

if(ORVANE_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "ORVANE_SANITIZE needs the GCC or Clang driver (-fsanitize=address,undefined)")
    endif()
    target_compile_options(orvane_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(orvane_settings INTERFACE -fsanitize=address,undefined)
endif()
