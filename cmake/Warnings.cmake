# The warnings every C and C++ target of every build is compiled with. A
# clean build prints none, so that a new one stands out in the log; CI builds
# with BMPTRACE_WARNINGS_AS_ERRORS, with gcc and with clang, so that none gets in.
option(BMPTRACE_WARNINGS_AS_ERRORS "Fail the build on any compiler warning" OFF)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wshadow>")
if(BMPTRACE_WARNINGS_AS_ERRORS)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Werror>")
endif()
