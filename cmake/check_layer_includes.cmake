# Fails when a file of layer LAYER includes a header of a layer outside
# ALLOWED (its own and the layers below it that it uses); writes STAMP when
# all is well. The files are FILES, and every source, header, table and C
# file under DIR, subfolders included. Run as a build step by qm4_layer in
# CMakeLists.txt with DIR the layer's folder.
cmake_minimum_required(VERSION 3.20)
set(failed FALSE)
if(DIR)
  file(GLOB_RECURSE walked ${DIR}/*.cpp ${DIR}/*.h ${DIR}/*.def ${DIR}/*.c ${DIR}/*.inc)
  list(APPEND FILES ${walked})
endif()
foreach(file ${FILES})
  if(NOT file)
    continue()
  endif()
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" layer "${line}")
    if(NOT layer IN_LIST ALLOWED)
      message(SEND_ERROR "${file}: the ${LAYER} layer may not include ${layer}: ${line}")
      set(failed TRUE)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "includes that run the wrong way between layers")
endif()
file(WRITE ${STAMP} "")
