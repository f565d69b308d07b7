# The browser build (emcmake cmake -DQM4_WEB=ON, run by `make web`): the
# interpreter's own layers compiled to WebAssembly, with the host parts
# replaced by the web backend (src/platform/web) and the file formats that
# need host libraries (PNG, GIF) by the browser's, then wrapped with the page
# (src/platform/web/page.html) into one self-contained HTML file, the
# template that `qm4 --html` fills with a program.
set(QM4_SRC ${CMAKE_SOURCE_DIR}/src)
file(GLOB QM4_WEB_SOURCES CONFIGURE_DEPENDS
  ${QM4_SRC}/platform/web/*.cpp ${QM4_SRC}/platform/clock.cpp
  ${QM4_SRC}/platform/files.cpp ${QM4_SRC}/platform/input_file_posix.cpp
  ${QM4_SRC}/runtime/*.cpp
  ${QM4_SRC}/window/*.cpp ${QM4_SRC}/window/web/*.cpp
  ${QM4_SRC}/sound/*.cpp
  ${QM4_SRC}/desktop/*.cpp
  ${QM4_SRC}/native/*.cpp
  ${QM4_SRC}/exec/*.cpp
  ${QM4_SRC}/compiler/*.cpp
  ${QM4_SRC}/translator/web/*.cpp
  ${QM4_SRC}/shell/*.cpp)
# Host libraries the browser does not have: their work is the page's.
list(REMOVE_ITEM QM4_WEB_SOURCES ${QM4_SRC}/window/snapshot.cpp ${QM4_SRC}/window/gif.cpp)

add_executable(qm4web ${QM4_WEB_SOURCES} ${QM4_GENERATED}/native/face_builtins.cpp ${QM4_LANGUAGE_DOC})
add_dependencies(qm4web qm4_generated)
target_include_directories(qm4web PRIVATE ${QM4_SRC} ${QM4_GENERATED})
target_compile_options(qm4web PRIVATE -O2)
target_compile_definitions(qm4web PRIVATE QM4_NO_FLOAT_FROM_CHARS=1)
# The page is one file opened from file:// as well: no threads (they need
# SharedArrayBuffer), the WebAssembly inside the script, and Asyncify so that
# a running program gives the browser its turns from inside the executor.
# Asyncify prepares every function from which a turn may come, and every call
# in it of another such function, to be left and resumed; a call through a
# pointer counts as one that may lead to a turn. These functions never give a
# turn, though a call through a pointer in each would count as one: the
# executor's loop (it leaves off and returns before every turn and every call
# of a built-in, and prepared it tested Asyncify's state at every dispatch;
# its name begins with its type), reporting a run error (its handler is the
# compiler's, which does nothing, or the message is printed), the C library's
# writing (the page's streams take the bytes at once), the arena, the
# compiler before the run (compileAndRun itself runs the program) and the C++
# library's strings, maps and allocation.
set(QM4_WEB_NO_TURNS
  "void qm4::exec::(anonymous namespace)::runLoop*" "qm4::runError*" "qm4::printElapsed*" "qm4::Arena::*"
  iprintf fiprintf vfiprintf snprintf vsnprintf printf_core __vfprintf_internal pop_arg fmt_fp out pad
  puts fputs fputc fwrite fflush __fwritex __overflow __towrite
  "qm4::compiler::compileText*" "qm4::compiler::compileExpr*" "qm4::compiler::compileCondJump*"
  "qm4::compiler::compileMessage*" "qm4::compiler::tokenize*" "qm4::compiler::internToken*"
  "qm4::compiler::matchPhrase*" "qm4::compiler::emit*" "qm4::compiler::defineLabel*"
  "qm4::compiler::newLabel*" "qm4::compiler::tmpAlloc*" "qm4::compiler::builtinCalls*"
  "qm4::compiler::builtinPattern*" "qm4::compiler::firstStatementTemplateId*"
  "qm4::compiler::statementKeywords*" "qm4::compiler::blocks::*"
  "qm4::compiler::(anonymous namespace)::*"
  "operator new*" "std::__2::basic_string*" "std::__2::__tree*" "std::__2::pair*"
  "std::__2::__vector_base*" "std::__2::vector*")
list(JOIN QM4_WEB_NO_TURNS "','" QM4_WEB_NO_TURNS)
target_link_options(qm4web PRIVATE -O2 -sASYNCIFY=1 "-sASYNCIFY_REMOVE=['${QM4_WEB_NO_TURNS}']" -sASYNCIFY_STACK_SIZE=262144
  -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=1048576
  -sEXIT_RUNTIME=1 -sINVOKE_RUN=0 -sMODULARIZE=0 -sENVIRONMENT=web
  "-sEXPORTED_RUNTIME_METHODS=['FS','callMain','HEAPU8','HEAPU32']"
  "-sASYNCIFY_IMPORTS=['qm4_js_yield','qm4_js_sleep']" -sMINIFY_HTML=0)
set_target_properties(qm4web PROPERTIES OUTPUT_NAME qm4 SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Debian's emscripten runs its JavaScript tools with the node on PATH, which
# must find Debian's node modules.
set_property(TARGET qm4web PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")

# The page: page.html with its script and the interpreter inlined, once as
# the template (no program) and once as the playground (the examples in its
# editor).
set(QM4_WEB_PAGE ${QM4_SRC}/platform/web/page.html)
set(QM4_WEB_SCRIPT ${QM4_SRC}/platform/web/page.js)
set(QM4_WEB_SYNTH ${QM4_SRC}/platform/web/synth.js)
file(GLOB QM4_WEB_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.qm4)
set(QM4_WEB_OUT ${QM4_WEB_OUTPUT_DIR})
add_custom_command(OUTPUT ${QM4_WEB_OUT}/qm4-page.html ${QM4_WEB_OUT}/index.html
  COMMAND python3 ${QM4_SRC}/platform/web/make_page.py --page ${QM4_WEB_PAGE}
          --script ${QM4_WEB_SYNTH} --script ${QM4_WEB_SCRIPT}
          --interpreter ${CMAKE_BINARY_DIR}/qm4.js --out ${QM4_WEB_OUT} ${QM4_WEB_EXAMPLES}
  DEPENDS qm4web ${QM4_WEB_PAGE} ${QM4_WEB_SCRIPT} ${QM4_WEB_SYNTH}
          ${QM4_SRC}/platform/web/make_page.py ${QM4_WEB_EXAMPLES}
  COMMENT "Writing the web pages into ${QM4_WEB_OUT}" VERBATIM)
add_custom_target(qm4pages ALL DEPENDS ${QM4_WEB_OUT}/qm4-page.html ${QM4_WEB_OUT}/index.html)
