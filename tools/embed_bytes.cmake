# Writes files into a C++ source byte for byte: their CR LF line ends (and
# the checksums that cover them) belong to them, so no text conversion may
# touch them, and a raw string literal would come out with LF only.
# Called by tavrins_embed_bytes (the top-level CMakeLists.txt) with
#   -DOUTPUT=<file.cpp> -DINPUTS=<a|b|...> -DHEADER=<include> -DNAMESPACE=<ns>
#   -DFUNCTION=<name> [-DINDEXED=ON]
# One input gives `std::string_view FUNCTION()`; INDEXED gives
# `std::string_view FUNCTION(std::size_t index)`, empty past the last one.
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(names "")
foreach(input IN LISTS INPUTS)
  get_filename_component(name ${input} NAME)
  list(APPEND names ${name})
endforeach()
list(JOIN names ", " names)
set(body "// Generated from ${names}; do not edit.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
set(index 0)
foreach(input IN LISTS INPUTS)
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "constexpr char kBytes${index}[] = {${bytes}};\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "}  // namespace\n\n")
if(INDEXED)
  string(APPEND body "std::string_view ${FUNCTION}(std::size_t index) {\n    switch (index) {\n")
  set(index 0)
  foreach(input IN LISTS INPUTS)
    string(APPEND body "        case ${index}: return {kBytes${index}, sizeof kBytes${index}};\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND body "        default: return {};\n    }\n}\n")
else()
  string(APPEND body "std::string_view ${FUNCTION}() { return {kBytes0, sizeof kBytes0}; }\n")
endif()
string(APPEND body "\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUTPUT} "${body}")
