# The warnings every C and C++ target of every build is compiled with. A
# clean build prints none, so that a new one stands out in the log.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wshadow>")
