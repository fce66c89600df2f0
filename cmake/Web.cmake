# The web page: the same program, machine and services compiled to
# WebAssembly with Emscripten, shown by the page's own front end (src/web).
# Included from CMakeLists.txt when configured with emcmake:
#
#   emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-web -j8      # the page in build-web/page/
#
# The key wait of the virtual PC yields to the browser with Asyncify: the
# program waits for keys deep inside nested service code (menus, prompts,
# error boxes inside a copy), and only a suspended call stack lets that code
# stay as it is.

# The pure parts of the terminal folder: key scripts, code page 437,
# snapshots and pictures (no ncurses, no host files).
set(WEB_TERMINAL_SOURCES
    ${PROJECT_SOURCE_DIR}/src/terminal/Cp437.cpp
    ${PROJECT_SOURCE_DIR}/src/terminal/Headless.cpp
    ${PROJECT_SOURCE_DIR}/src/terminal/KeyScript.cpp
    ${PROJECT_SOURCE_DIR}/src/terminal/ScreenPicture.cpp)
add_library(qb_terminal_core STATIC ${WEB_TERMINAL_SOURCES})
target_link_libraries(qb_terminal_core PUBLIC qb_machine)

# The run on the machine (with the resident command prompt) from app/; the
# command line and the terminal stay out.
add_library(qb_run STATIC ${PROJECT_SOURCE_DIR}/src/app/ProgramRun.cpp
                          ${PROJECT_SOURCE_DIR}/src/app/CommandPrompt.cpp)
target_link_libraries(qb_run PUBLIC qb_program qb_machine)

quenbrix_sources(WEB_SOURCES web)
add_executable(quenbrix_web ${WEB_SOURCES})
target_link_libraries(quenbrix_web PRIVATE qb_run qb_terminal_core qb_program qb_machine)
# Emscripten's JavaScript optimiser, run at the link, needs Debian's node
# modules, which a node installed elsewhere does not look for.
if(EXISTS /usr/share/nodejs)
  set_target_properties(quenbrix_web PROPERTIES
                        CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()
set_target_properties(quenbrix_web PROPERTIES OUTPUT_NAME quenbrix SUFFIX .js
                      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/web/asyncify-exports.js
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/page)

# Headers of the host the machine includes that Emscripten does not have.
target_include_directories(qb_machine SYSTEM PRIVATE ${PROJECT_SOURCE_DIR}/src/web/shim)

# WebAssembly's 128-bit vectors (every current browser has them) carry the
# SSE2 code of the search as they are.
string(APPEND CMAKE_CXX_FLAGS " -msimd128 -msse2")

# Exceptions carry the program's own exits (ReturnToMenu, the end of a run).
string(APPEND CMAKE_CXX_FLAGS " -fexceptions")
target_link_options(quenbrix_web PRIVATE
  -fexceptions
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=33554432
  -sENVIRONMENT=web -sINVOKE_RUN=0 -sFORCE_FILESYSTEM
  -sMODULARIZE -sEXPORT_NAME=createQuenbrix
  --post-js ${PROJECT_SOURCE_DIR}/src/web/asyncify-exports.js
  "-sEXPORTED_FUNCTIONS=_main,_free,_qb_clear_images,_qb_add_image,_qb_set_mono,_qb_set_script,_qb_type,_qb_end_run,_qb_snapshots,_qb_glyph"
  "-sEXPORTED_RUNTIME_METHODS=callMain,FS,UTF8ToString,allocateUTF8")

# The page's own files beside quenbrix.js and quenbrix.wasm.
set(WEB_PAGE_FILES index.html page.js page.css)
set(WEB_PAGE_OUTPUTS)
foreach(file ${WEB_PAGE_FILES})
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/page/${file}
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/src/web/${file}
                             ${PROJECT_BINARY_DIR}/page/${file}
                     DEPENDS ${PROJECT_SOURCE_DIR}/src/web/${file})
  list(APPEND WEB_PAGE_OUTPUTS ${PROJECT_BINARY_DIR}/page/${file})
endforeach()
add_custom_target(quenbrix_page ALL DEPENDS ${WEB_PAGE_OUTPUTS})
