# Provides the library kivo_ui_files: the interface's built files, Brotli-compressed, in a table
# keyed by URL path (see src/embedded/ui_files.hpp), plus the helpers that serve them. The window
# and the test bridge both link it.
#
# With KIVO_EMBED_UI on and an interface project present (package.json), the build runs the
# interface build (`npm run build`, packages installed by scripts/setup.sh) into this build
# folder's ui-dist/, then tools/embed_files.cpp compresses every output file into the table. The
# interface build runs again whenever a file under ui/ or the interface's configuration changes.
# Otherwise the table is empty and the window shows nothing.
add_executable(kivo_embed_files ${CMAKE_SOURCE_DIR}/tools/embed_files.cpp
  ${CMAKE_SOURCE_DIR}/src/embedded/content_type.cpp)
target_include_directories(kivo_embed_files PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kivo_embed_files PRIVATE PkgConfig::BROTLI)

set(KIVO_UI_TABLE ${CMAKE_BINARY_DIR}/generated/ui_files_table.cpp)
set(KIVO_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
if(KIVO_EMBED_UI AND EXISTS ${CMAKE_SOURCE_DIR}/package.json)
  find_program(NPM_PROGRAM npm REQUIRED)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/node_modules)
    message(WARNING "node_modules is missing: run scripts/setup.sh (npm ci) before building the interface")
  endif()
  file(GLOB_RECURSE KIVO_UI_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
  file(GLOB KIVO_UI_CONFIG CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/package.json ${CMAKE_SOURCE_DIR}/package-lock.json
    ${CMAKE_SOURCE_DIR}/vite.config.* ${CMAKE_SOURCE_DIR}/tsconfig*.json)
  add_custom_command(
    OUTPUT ${KIVO_UI_TABLE}
    COMMAND ${NPM_PROGRAM} run --silent build -- --outDir ${KIVO_UI_DIST} --emptyOutDir
    COMMAND kivo_embed_files ${KIVO_UI_TABLE} ${KIVO_UI_DIST}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS kivo_embed_files ${KIVO_UI_INPUTS} ${KIVO_UI_CONFIG}
    COMMENT "Building the interface and embedding its files"
    VERBATIM)
else()
  add_custom_command(
    OUTPUT ${KIVO_UI_TABLE}
    COMMAND kivo_embed_files ${KIVO_UI_TABLE}
    DEPENDS kivo_embed_files
    COMMENT "Writing an empty interface table"
    VERBATIM)
endif()

add_library(kivo_ui_files STATIC ${KIVO_UI_TABLE}
  ${CMAKE_SOURCE_DIR}/src/embedded/ui_files.cpp ${CMAKE_SOURCE_DIR}/src/embedded/content_type.cpp)
target_include_directories(kivo_ui_files PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kivo_ui_files PUBLIC kivo_core PkgConfig::BROTLI)
