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

target_compile_options(orvane_settings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wformat=2 -Wimplicit-fallthrough
)

if(ORVANE_WERROR)
    target_compile_options(orvane_settings INTERFACE -Werror)
endif()

if(ORVANE_SANITIZE)
    target_compile_options(orvane_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(orvane_settings INTERFACE -fsanitize=address,undefined)
endif()
