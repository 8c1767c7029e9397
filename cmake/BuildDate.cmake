# BuildDate.h in the build tree: the build date and time that the module reports, in the
# form of __DATE__ and __TIME__. With SOURCE_DATE_EPOCH set, that time (UTC), so that two
# builds of one source report the same; else the compiler's.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  string(TIMESTAMP NANDALG_BUILD_MONTH "%b" UTC)
  string(TIMESTAMP NANDALG_BUILD_DAY "%d" UTC)
  string(TIMESTAMP NANDALG_BUILD_YEAR "%Y" UTC)
  string(TIMESTAMP NANDALG_BUILD_CLOCK "%H:%M:%S" UTC)
  string(REGEX REPLACE "^0" " " NANDALG_BUILD_DAY "${NANDALG_BUILD_DAY}")
  set(NANDALG_BUILD_DATE "\"${NANDALG_BUILD_MONTH} ${NANDALG_BUILD_DAY} ${NANDALG_BUILD_YEAR}\"")
  set(NANDALG_BUILD_TIME "\"${NANDALG_BUILD_CLOCK}\"")
else()
  set(NANDALG_BUILD_DATE __DATE__)
  set(NANDALG_BUILD_TIME __TIME__)
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/framework/BuildDate.h
     CONTENT "#pragma once\n#define LM_BUILD_DATE @NANDALG_BUILD_DATE@\n#define LM_BUILD_TIME @NANDALG_BUILD_TIME@\n"
     @ONLY)
