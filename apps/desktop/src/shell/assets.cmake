# The embedded page: ui/dist turned into a constant table at build time.
# The page's file names carry content hashes, so ui/dist/index.html changes
# whenever any of the files changes; depending on it alone is enough.

set(TAVRINS_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
set(TAVRINS_ASSETS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)

if(NOT EXISTS ${TAVRINS_UI_DIST}/index.html)
  message(WARNING "ui/dist/index.html is missing: run `npm ci && npm run build` in ui/ before building")
endif()

# The generator leaves an unchanged source untouched, so that a rebuilt page
# with the same bytes compiles and links nothing; the stamp tells the build
# the step has run.
add_custom_command(
  OUTPUT ${TAVRINS_ASSETS_SOURCE}.stamp
  BYPRODUCTS ${TAVRINS_ASSETS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND embed_assets ${TAVRINS_UI_DIST} ${TAVRINS_ASSETS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E touch ${TAVRINS_ASSETS_SOURCE}.stamp
  DEPENDS embed_assets ${TAVRINS_UI_DIST}/index.html
  COMMENT "Embedding the page from ui/dist"
  VERBATIM)

add_library(tavrins_assets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/asset_table.cpp
  ${TAVRINS_ASSETS_SOURCE}.stamp
  ${TAVRINS_ASSETS_SOURCE})
target_include_directories(tavrins_assets PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tavrins_assets PRIVATE tavrins_platform PkgConfig::BROTLI)

tavrins_test(asset_table_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/shell/asset_table_test.cpp
  LIBS tavrins_assets PkgConfig::BROTLI OpenSSL::Crypto)
