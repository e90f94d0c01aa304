add_library(bw_warnings INTERFACE)
target_compile_options(bw_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Woverloaded-virtual -Wimplicit-fallthrough)
target_compile_definitions(bw_warnings INTERFACE
    QT_NO_URL_CAST_FROM_STRING QT_NO_CAST_FROM_BYTEARRAY)
