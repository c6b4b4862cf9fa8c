# Provides the library kivo_ui_files: the interface's built files, Brotli-compressed, in a table
# keyed by URL path (see src/embedded/ui_files.hpp). The window and the test bridge both link it.
# Until the interface build is wired in, the table is empty.
set(KIVO_UI_TABLE ${CMAKE_BINARY_DIR}/generated/ui_files_table.cpp)
file(WRITE ${KIVO_UI_TABLE} "#include \"embedded/ui_files.hpp\"\nnamespace kivo {\nstd::span<const EmbeddedFile> embedded_ui_files() { return {}; }\n}\n")
add_library(kivo_ui_files STATIC ${KIVO_UI_TABLE})
target_include_directories(kivo_ui_files PUBLIC ${CMAKE_SOURCE_DIR}/src)
