# The signature digest: the first 58 hex digits (upper case) of the SHA-256 over one line
# "<path> <SHA-256 of the file>\n" per module source (platform, framework, include,
# badblock, nand; paths relative to the source tree, in sorted order). Included by the top
# CMakeLists (adds the build step) and run with -P by that step (writes ModuleDigest.h).
if(CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS ${LIST} inputs)
  set(all "")
  foreach(rel ${inputs})
    file(SHA256 ${ROOT}/${rel} sum)
    string(APPEND all "${rel} ${sum}\n")
  endforeach()
  string(SHA256 digest "${all}")
  string(SUBSTRING ${digest} 0 58 digest)
  string(TOUPPER ${digest} digest)
  set(text "#pragma once\n#define LM_MODULE_DIGEST \"${digest}\"\n")
  if(EXISTS ${OUT})
    file(READ ${OUT} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${OUT} "${text}")
  endif()
  return()
endif()

file(GLOB_RECURSE NANDALG_DIGEST_INPUTS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h
  ${PROJECT_SOURCE_DIR}/framework/*.cpp ${PROJECT_SOURCE_DIR}/framework/*.h
  ${PROJECT_SOURCE_DIR}/include/*
  ${PROJECT_SOURCE_DIR}/badblock/*.cpp ${PROJECT_SOURCE_DIR}/badblock/*.h
  ${PROJECT_SOURCE_DIR}/nand/*.cpp ${PROJECT_SOURCE_DIR}/nand/*.h)
list(SORT NANDALG_DIGEST_INPUTS)
set(NANDALG_DIGEST_DIR ${PROJECT_BINARY_DIR}/generated/framework)
string(REPLACE ";" "\n" NANDALG_DIGEST_LIST "${NANDALG_DIGEST_INPUTS}")
file(WRITE ${NANDALG_DIGEST_DIR}/ModuleDigestInputs.txt "${NANDALG_DIGEST_LIST}\n")
list(TRANSFORM NANDALG_DIGEST_INPUTS PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE NANDALG_DIGEST_DEPENDS)
add_custom_command(
  OUTPUT ${NANDALG_DIGEST_DIR}/ModuleDigest.h
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
          -DLIST=${NANDALG_DIGEST_DIR}/ModuleDigestInputs.txt
          -DOUT=${NANDALG_DIGEST_DIR}/ModuleDigest.h
          -P ${PROJECT_SOURCE_DIR}/framework/ModuleDigest.cmake
  DEPENDS ${NANDALG_DIGEST_DEPENDS} ${PROJECT_SOURCE_DIR}/framework/ModuleDigest.cmake
  COMMENT "Module signature digest"
  VERBATIM)
target_sources(nandalg PRIVATE ${NANDALG_DIGEST_DIR}/ModuleDigest.h)
target_include_directories(nandalg PRIVATE ${PROJECT_BINARY_DIR}/generated)
